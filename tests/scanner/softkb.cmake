vondrel_test(softkb_test SOURCES softkb_test.cpp LIBS scanner test_x_recorder TIMEOUT 60)
