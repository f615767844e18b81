# The numeric field: its number texts (engine) and the controls themselves.
orvanta_add_test(number_text_test SOURCES number_text_test.cpp ENGINE)
orvanta_add_test(numedit_test SOURCES numedit_test.cpp)
