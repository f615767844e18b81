# condition as a process on vector files the test writes, its footprints
# against gdal_rasterize's burns of the same shapes.
orvanta_add_test(test_condition ENGINE SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_condition.cpp)
add_dependencies(test_condition orvanta-batch orvanta-gdal)
# Tools > Condition Terrain... on the offscreen platform, against the batch
# command's output.
orvanta_add_test(test_condition_window SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_condition_window.cpp)
add_dependencies(test_condition_window orvanta-batch orvanta-gdal)
