# Import DEM Files and Export GeoTIFF in the main window.
find_package(GDAL 3.6 CONFIG REQUIRED)
orvanta_add_test(raster_window_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/raster_window_test.cpp LIBS zeveruveze GDAL::GDAL)
add_dependencies(raster_window_test orvanta-gdal)
