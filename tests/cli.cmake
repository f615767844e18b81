# orvanta-batch: the built program run as a process on real files, and the
# engine pieces it shares with the main window.
orvanta_add_test(test_cli ENGINE SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_cli.cpp)
add_dependencies(test_cli orvanta-batch orvanta-sample-tile)
orvanta_add_test(test_project_load ENGINE SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_project_load.cpp)
orvanta_add_test(test_cli_grid ENGINE SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_cli_grid.cpp)
add_dependencies(test_cli_grid orvanta-batch orvanta-sample-tile orvanta-programs)
# The recipe over SSH installs the build (all of it built first) for the
# stand-in host and runs the README's commands as they stand there.
target_compile_definitions(test_cli_grid PRIVATE ORVANTA_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                                                 ORVANTA_CMAKE_COMMAND="${CMAKE_COMMAND}")
orvanta_add_test(test_cli_safety ENGINE SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_cli_safety.cpp)
add_dependencies(test_cli_safety orvanta-batch orvanta-sdk-standins)
target_compile_definitions(test_cli_safety PRIVATE ORVANTA_SDK_STANDIN_DIR="${CMAKE_BINARY_DIR}/standin-sdk")
# Its manners as a command-line program: messages, common options, JSON.
orvanta_add_test(test_cli_interface ENGINE SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_cli_interface.cpp)
add_dependencies(test_cli_interface orvanta-batch)
# Every export against every kind of target: files, links, FIFOs, device
# nodes, standard output, sockets.
orvanta_add_test(test_cli_outputs ENGINE SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_cli_outputs.cpp)
add_dependencies(test_cli_outputs orvanta-batch orvanta-sdk-standins)
target_compile_definitions(test_cli_outputs PRIVATE ORVANTA_SDK_STANDIN_DIR="${CMAKE_BINARY_DIR}/standin-sdk")
