# The PPM and BMP code of the engine.
orvanta_add_test(test_bitmap_codec SOURCES test_bitmap_codec.cpp ENGINE)

# The graphics library through its C routines. Built like an engine test (the
# plain GoogleTest main) so that no QGuiApplication exists: the library must
# decode pictures with QtGui alone.
orvanta_add_test(test_zeveruveze SOURCES test_zeveruveze.cpp LIBS zeveruveze Qt6::Gui ENGINE)
