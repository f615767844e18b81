orvanta_add_test(test_region ENGINE SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_region.cpp)
orvanta_add_test(test_tile_name ENGINE SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_tile_name.cpp)
