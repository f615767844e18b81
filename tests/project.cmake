# The project file: its text, reading rules and two-file save (engine), and
# Save Project / Load Project through the main window.
orvanta_add_test(test_project_file ENGINE SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_project_file.cpp)
orvanta_add_test(test_project_window SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_project_window.cpp)
