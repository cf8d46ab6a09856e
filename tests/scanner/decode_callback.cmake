# The decoder kit's result callback of the scan pipeline.
vondrel_test(scan_decode_callback_test SOURCES scan_decode_callback_test.cpp LIBS scanner decoderkit scenegen)
