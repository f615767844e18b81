orvanta_add_test(test_processing ENGINE SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_processing.cpp)
orvanta_add_test(test_processing_window SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_processing_window.cpp)
orvanta_add_test(cli_processing_test ENGINE SOURCES ${CMAKE_CURRENT_LIST_DIR}/cli_processing_test.cpp)
add_dependencies(cli_processing_test orvanta-batch)
