# The project file: its text, reading rules and two-file save (engine), and
# Save Project / Load Project through the main window.
orvanta_add_test(project_file_test ENGINE SOURCES ${CMAKE_CURRENT_LIST_DIR}/project_file_test.cpp)
orvanta_add_test(project_window_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/project_window_test.cpp)
