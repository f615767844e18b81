# The fast loops of the large-terrain work beside plain models of the same
# work, on random inputs. An engine test: QImage needs no application.
orvanta_add_test(test_fast_paths ENGINE SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_fast_paths.cpp LIBS orvanta-forms)
