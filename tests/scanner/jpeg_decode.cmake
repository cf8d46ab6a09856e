# Frame decoding: BMP headers, the decoding stage, the road from a file camera into the Y buffer.
vondrel_test(jpeg_decode_test SOURCES jpeg_decode_test.cpp LIBS scanner camera_test_support LABELS tsan TIMEOUT 120)
