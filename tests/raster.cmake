# orvanta-batch import and export-geotiff as processes, on rasters the test
# makes with GDAL.
find_package(GDAL 3.6 CONFIG REQUIRED)
orvanta_add_test(raster_import_test ENGINE SOURCES ${CMAKE_CURRENT_LIST_DIR}/raster_import_test.cpp LIBS GDAL::GDAL)
add_dependencies(raster_import_test orvanta-batch orvanta-gdal)
