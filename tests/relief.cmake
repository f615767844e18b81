orvanta_add_test(test_relief ENGINE SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_relief.cpp)
orvanta_add_test(test_view SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_view.cpp LIBS zeveruveze)
