orvanta_add_test(test_settings_store ENGINE SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_settings_store.cpp)
orvanta_add_test(test_settings_window SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_settings_window.cpp)
