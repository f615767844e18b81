orvanta_add_test(test_terrain_renderer SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_terrain_renderer.cpp LIBS orvanta-view3d)
orvanta_add_test(test_cli_render SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_cli_render.cpp LIBS orvanta-view3d)
add_dependencies(test_cli_render orvanta-batch)
# The desktop program's 3D view: on a virtual display of its own with
# Mesa's llvmpipe (support/with_xvfb.sh runs the program, and lists its
# tests, there), and on the offscreen platform, which has no OpenGL.
orvanta_add_test(test_view3d_window SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_view3d_window.cpp LIBS orvanta-view3d
                 LAUNCHER ${CMAKE_CURRENT_LIST_DIR}/support/with_xvfb.sh)
add_dependencies(test_view3d_window orvanta-batch orvanta-render)
orvanta_add_test(test_view3d_offscreen SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_view3d_offscreen.cpp)
