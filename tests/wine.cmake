# The SDK tools as Windows programs: the Wine engine pieces, the build run
# through a stand-in wine script (standins/wine) on the native stand-in
# tools, from both front ends, and an end-to-end build under a real Wine on
# 32-bit Windows stand-ins made with MinGW (skipped when either is absent).

orvanta_add_test(test_wine ENGINE SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_wine.cpp)

orvanta_add_test(test_wine_batch ENGINE SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_wine_batch.cpp)
add_dependencies(test_wine_batch orvanta-batch orvanta-sdk-standins)
set(wine_standin_defs
  ORVANTA_SDK_STANDIN_DIR="${ORVANTA_SDK_STANDIN_DIR}"
  ORVANTA_WINE_STANDIN="${CMAKE_CURRENT_LIST_DIR}/standins/wine")

orvanta_add_test(test_wine_window SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_wine_window.cpp)
add_dependencies(test_wine_window orvanta-sdk-standins)
target_compile_definitions(test_wine_window PRIVATE ${wine_standin_defs})

# The Windows stand-ins: resample.exe, tmfcompress.exe, tmf2bgl.exe.
find_program(ORVANTA_MINGW_CC i686-w64-mingw32-gcc)
set(ORVANTA_WINDOWS_STANDIN_DIR "")
if(ORVANTA_MINGW_CC)
  set(ORVANTA_WINDOWS_STANDIN_DIR ${CMAKE_BINARY_DIR}/standin-sdk-windows)
  set(windows_tools "")
  set(n 1)
  foreach(tool resample tmfcompress tmf2bgl)
    set(out ${ORVANTA_WINDOWS_STANDIN_DIR}/${tool}.exe)
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${ORVANTA_WINDOWS_STANDIN_DIR}
      COMMAND ${ORVANTA_MINGW_CC} -O2 -Wall -Wextra -DSDK_TOOL=${n} -o ${out}
              ${CMAKE_CURRENT_LIST_DIR}/standins/windows_sdk_tool.c
      DEPENDS ${CMAKE_CURRENT_LIST_DIR}/standins/windows_sdk_tool.c
      COMMENT "Building the Windows stand-in ${tool}.exe with MinGW")
    list(APPEND windows_tools ${out})
    math(EXPR n "${n} + 1")
  endforeach()
  add_custom_target(orvanta-sdk-standins-windows ALL DEPENDS ${windows_tools})
  add_dependencies(test_wine_batch orvanta-sdk-standins-windows)
endif()
target_compile_definitions(test_wine_batch PRIVATE ${wine_standin_defs}
  ORVANTA_WINDOWS_STANDIN_DIR="${ORVANTA_WINDOWS_STANDIN_DIR}")
