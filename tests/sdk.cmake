# The terrain SDK export: the INF, DEM and BIL header writers, the BGL
# bounds repair, the tools' command lines and the build (engine), and the
# four commands of the main window run on stand-in SDK tools.

# Stand-ins for resample.exe, tmfcompress.exe and tmf2bgl.exe (see
# standins/sdk_tool.cpp), side by side in one folder as beside the program.
set(ORVANTA_SDK_STANDIN_DIR ${CMAKE_BINARY_DIR}/standin-sdk)
foreach(tool resample tmfcompress tmf2bgl)
  add_executable(orvanta-sdk-standin-${tool} ${CMAKE_CURRENT_LIST_DIR}/standins/sdk_tool.cpp)
  target_compile_definitions(orvanta-sdk-standin-${tool} PRIVATE SDK_TOOL="${tool}")
  set_target_properties(orvanta-sdk-standin-${tool} PROPERTIES
    OUTPUT_NAME ${tool}.exe RUNTIME_OUTPUT_DIRECTORY ${ORVANTA_SDK_STANDIN_DIR})
endforeach()
add_custom_target(orvanta-sdk-standins DEPENDS
  orvanta-sdk-standin-resample orvanta-sdk-standin-tmfcompress orvanta-sdk-standin-tmf2bgl)

orvanta_add_test(test_sdk_files ENGINE SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_sdk_files.cpp)
orvanta_add_test(test_sdk_bgl ENGINE SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_sdk_bgl.cpp)

# The window test feeds input through the window system's queue (Qt's
# platform interface, from its private headers), as a user's input comes.
orvanta_add_test(test_sdk_window SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_sdk_window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/support/queued_input.cpp LIBS Qt6::GuiPrivate)
add_dependencies(test_sdk_window orvanta-sdk-standins)
target_compile_definitions(test_sdk_window PRIVATE ORVANTA_SDK_STANDIN_DIR="${ORVANTA_SDK_STANDIN_DIR}")

# orvanta-batch's export-dem, export-inf, export-hdr and bgl, run as a process.
orvanta_add_test(test_cli_sdk ENGINE SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_cli_sdk.cpp)
add_dependencies(test_cli_sdk orvanta-batch orvanta-sdk-standins)
target_compile_definitions(test_cli_sdk PRIVATE ORVANTA_SDK_STANDIN_DIR="${ORVANTA_SDK_STANDIN_DIR}")
