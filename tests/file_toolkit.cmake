orvanta_add_test(test_file_toolkit ENGINE SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_file_toolkit.cpp)
