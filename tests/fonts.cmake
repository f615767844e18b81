# Every text of the main window, the import dialog and the About box at the
# desktop's font and at a larger one.
orvanta_add_test(test_fonts SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_fonts.cpp)
