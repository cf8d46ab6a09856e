vondrel_test(softkb_test SOURCES softkb_test.cpp LIBS scanner test_x_recorder LABELS tsan TIMEOUT 60)
