orvanta_add_test(test_terrain ENGINE SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_terrain.cpp)
orvanta_add_test(test_shared_ops ENGINE SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_shared_ops.cpp)
