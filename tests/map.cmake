orvanta_add_test(test_editor_exchange ENGINE SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_editor_exchange.cpp)
orvanta_add_test(test_map SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_map.cpp LIBS zeveruveze)
