# The tiles an area needs in each collection, and the coverage of cells by
# footprints.
orvanta_add_test(test_tile_scheme ENGINE SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_tile_scheme.cpp)
