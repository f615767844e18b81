orvanta_add_test(test_history SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_history.cpp LIBS zeveruveze GDAL::GDAL)
add_dependencies(test_history orvanta-batch orvanta-gdal)
