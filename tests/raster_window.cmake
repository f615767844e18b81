# Import DEM Files and Export GeoTIFF in the main window.
find_package(GDAL 3.6 CONFIG REQUIRED)
orvanta_add_test(test_raster_window SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_raster_window.cpp LIBS zeveruveze GDAL::GDAL)
add_dependencies(test_raster_window orvanta-gdal)
