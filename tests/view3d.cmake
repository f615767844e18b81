orvanta_add_test(test_terrain_renderer SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_terrain_renderer.cpp LIBS orvanta-view3d)
