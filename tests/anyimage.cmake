# TAnyImage, the picture control: the proportional fit (engine) and the
# control itself, loading through the real graphics library and through
# stand-in libraries that record their calls or lack routines.
orvanta_add_test(test_fit_proportional SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_fit_proportional.cpp ENGINE)

# orvanta-picture-library-<variant>: see standins/picture_library.cpp.
function(orvanta_picture_library variant)
  set(target orvanta-picture-library-${variant})
  add_library(${target} MODULE ${CMAKE_CURRENT_LIST_DIR}/standins/picture_library.cpp)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_definitions(${target} PRIVATE ${ARGN})
  set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET hidden)
endfunction()
orvanta_picture_library(recorder PICTURE_VALID PICTURE_256)
orvanta_picture_library(no-valid PICTURE_256)
orvanta_picture_library(no-256 PICTURE_VALID)

orvanta_add_test(test_anyimage SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_anyimage.cpp LIBS zeveruveze)
add_dependencies(test_anyimage orvanta-picture-library-recorder orvanta-picture-library-no-valid
                 orvanta-picture-library-no-256)
target_compile_definitions(test_anyimage PRIVATE
  PICTURE_LIBRARY_RECORDER="$<TARGET_FILE:orvanta-picture-library-recorder>"
  PICTURE_LIBRARY_NO_VALID="$<TARGET_FILE:orvanta-picture-library-no-valid>"
  PICTURE_LIBRARY_NO_256="$<TARGET_FILE:orvanta-picture-library-no-256>")
