# orvanta-batch import and export-geotiff as processes, on rasters the test
# makes with GDAL.
find_package(GDAL 3.6 CONFIG REQUIRED)
orvanta_add_test(test_raster_import ENGINE SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_raster_import.cpp LIBS GDAL::GDAL)
add_dependencies(test_raster_import orvanta-batch orvanta-gdal)
