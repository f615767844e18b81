# orvanta-batch: the built program run as a process on real files, and the
# engine pieces it shares with the main window.
orvanta_add_test(cli_test ENGINE SOURCES ${CMAKE_CURRENT_LIST_DIR}/cli_test.cpp)
add_dependencies(cli_test orvanta-batch orvanta-sample-tile)
orvanta_add_test(project_load_test ENGINE SOURCES ${CMAKE_CURRENT_LIST_DIR}/project_load_test.cpp)
orvanta_add_test(field_limits_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/field_limits_test.cpp)
orvanta_add_test(cli_grid_test ENGINE SOURCES ${CMAKE_CURRENT_LIST_DIR}/cli_grid_test.cpp)
add_dependencies(cli_grid_test orvanta-batch orvanta-sample-tile)
orvanta_add_test(cli_safety_test ENGINE SOURCES ${CMAKE_CURRENT_LIST_DIR}/cli_safety_test.cpp)
add_dependencies(cli_safety_test orvanta-batch orvanta-sdk-standins)
target_compile_definitions(cli_safety_test PRIVATE ORVANTA_SDK_STANDIN_DIR="${CMAKE_BINARY_DIR}/standin-sdk")
