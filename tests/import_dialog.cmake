orvanta_add_test(test_import_dialog SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_import_dialog.cpp LIBS zeveruveze)
