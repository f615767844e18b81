# orvanta-batch import and export-geotiff as processes, on rasters the test
# makes with GDAL.
find_package(GDAL 3.6 CONFIG REQUIRED)
orvanta_add_test(test_raster_import ENGINE SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_raster_import.cpp LIBS GDAL::GDAL)
add_dependencies(test_raster_import orvanta-batch orvanta-gdal)
# Folders of tiles as sources, the tiles an area needs and the coverage of
# an import, on a tree of small made-up tiles.
orvanta_add_test(test_data_folder ENGINE SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_data_folder.cpp LIBS GDAL::GDAL)
add_dependencies(test_data_folder orvanta-batch orvanta-gdal)
target_compile_definitions(test_data_folder PRIVATE ORVANTA_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
