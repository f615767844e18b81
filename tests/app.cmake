orvanta_add_test(test_main_window SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_main_window.cpp)
orvanta_add_test(test_program SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_program.cpp)
add_dependencies(test_program orvanta)
orvanta_add_test(test_typed_value SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_typed_value.cpp)
