# The numeric field: its number texts (engine) and the controls themselves.
orvanta_add_test(test_number_text SOURCES test_number_text.cpp ENGINE)
orvanta_add_test(test_numedit SOURCES test_numedit.cpp)
