orvanta_add_test(test_processing ENGINE SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_processing.cpp)
orvanta_add_test(test_processing_window SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_processing_window.cpp)
orvanta_add_test(test_cli_processing ENGINE SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_cli_processing.cpp LIBS Qt6::Gui)
add_dependencies(test_cli_processing orvanta-batch)
