orvanta_add_test(test_greyscale_import ENGINE SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_greyscale_import.cpp
                 LIBS zeveruveze Qt6::Gui)
orvanta_add_test(test_greyscale_window SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_greyscale_window.cpp LIBS zeveruveze)
orvanta_add_test(test_cli_greyscale ENGINE SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_cli_greyscale.cpp LIBS Qt6::Gui)
add_dependencies(test_cli_greyscale orvanta-batch)
