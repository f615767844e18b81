orvanta_add_test(file_toolkit_test ENGINE SOURCES ${CMAKE_CURRENT_LIST_DIR}/file_toolkit_test.cpp)
