# The PPM and BMP code of the engine.
orvanta_add_test(test_bitmap_codec SOURCES test_bitmap_codec.cpp ENGINE)
