orvanta_add_test(test_terrain_renderer SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_terrain_renderer.cpp LIBS orvanta-view3d)
orvanta_add_test(test_cli_render SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_cli_render.cpp LIBS orvanta-view3d)
add_dependencies(test_cli_render orvanta-batch)
