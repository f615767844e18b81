# The About box and its buttons: the version records and the loader's search
# (engine), the layout rules of the launch button (engine), and the buttons
# and the box as widgets.

# Stand-ins for the maker's libraries, built with and without a version
# record into a folder of their own that the widget test's run path names.
set(ORVANTA_ABOUT_LIBS ${CMAKE_CURRENT_BINARY_DIR}/about-libs)
# A second folder on that run path, empty after the build: the test puts a
# library there between two showings of the box.
set(ORVANTA_ABOUT_DROP ${CMAKE_CURRENT_BINARY_DIR}/about-drop)
file(MAKE_DIRECTORY ${ORVANTA_ABOUT_DROP})

function(orvanta_about_standin target output)
  add_library(${target} SHARED ${CMAKE_CURRENT_LIST_DIR}/standins/versioned_library.cpp)
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${output} LIBRARY_OUTPUT_DIRECTORY ${ORVANTA_ABOUT_LIBS})
  if(ARGN)
    orvanta_version_record(${target} VERSION ${ARGN})
  endif()
endfunction()
orvanta_about_standin(orvanta-about-png brannocpng 2.1.0.7)
orvanta_about_standin(orvanta-about-dds brannocdds 1.0.1.0)
orvanta_about_standin(orvanta-about-norecord zeveruveze24)
set(about_standins orvanta-about-png orvanta-about-dds orvanta-about-norecord)

# Our program with its symbols and section names stripped, as a package
# ships it: the record must survive.
add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/orvanta-stripped
  COMMAND ${CMAKE_STRIP} --strip-all -o ${CMAKE_CURRENT_BINARY_DIR}/orvanta-stripped $<TARGET_FILE:orvanta>
  DEPENDS orvanta)
add_custom_target(orvanta-program-stripped DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/orvanta-stripped)

orvanta_add_test(test_version_record ENGINE LIBS zeveruveze SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_version_record.cpp)
add_dependencies(test_version_record orvanta orvanta-program-stripped ${about_standins})
target_compile_definitions(test_version_record PRIVATE
  ORVANTA_PROGRAM="$<TARGET_FILE:orvanta>"
  ORVANTA_PROGRAM_STRIPPED="${CMAKE_CURRENT_BINARY_DIR}/orvanta-stripped"
  ZEVERUVEZE_LIBRARY="$<TARGET_FILE:zeveruveze>"
  STANDIN_LIBRARY_2_1_0_7="$<TARGET_FILE:orvanta-about-png>"
  STANDIN_LIBRARY_WITHOUT_RECORD="$<TARGET_FILE:orvanta-about-norecord>")

orvanta_add_test(test_exe_button_layout ENGINE SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_exe_button_layout.cpp)
orvanta_add_test(test_buttons SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_buttons.cpp)

# The box's test carries a record of its own, so the box shows a version for
# "the program" it runs in.
orvanta_add_test(test_about_box SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_about_box.cpp)
orvanta_version_record(test_about_box VERSION 3.0.0.12)
add_dependencies(test_about_box ${about_standins})
# Build trees use the install run path (the private library folder), so the
# two folders go after it.
set_target_properties(test_about_box PROPERTIES
  INSTALL_RPATH "${CMAKE_INSTALL_RPATH};${ORVANTA_ABOUT_LIBS};${ORVANTA_ABOUT_DROP}")
target_compile_definitions(test_about_box PRIVATE
  ABOUT_DROP_FOLDER="${ORVANTA_ABOUT_DROP}"
  STANDIN_LIBRARY_2_1_0_7="$<TARGET_FILE:orvanta-about-png>"
  ZEVERUVEZE_LIBRARY="$<TARGET_FILE:zeveruveze>")
