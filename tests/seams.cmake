# The platform seams: command-line splitting, the process launcher and the
# random source.

# The stand-in for outside programs (see standins/standin.cpp). Other tests
# reach it as $<TARGET_FILE:orvanta-standin>.
add_executable(orvanta-standin ${CMAKE_CURRENT_LIST_DIR}/standins/standin.cpp)

target_sources(orvanta-testsupport PRIVATE ${CMAKE_CURRENT_LIST_DIR}/support/recording_launcher.cpp)

orvanta_add_test(test_command_line ENGINE SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_command_line.cpp)
orvanta_add_test(test_random_source ENGINE SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_random_source.cpp)

orvanta_add_test(test_process_launcher SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_process_launcher.cpp)
add_dependencies(test_process_launcher orvanta-standin)
target_compile_definitions(test_process_launcher PRIVATE ORVANTA_STANDIN_PATH="$<TARGET_FILE:orvanta-standin>")
