# Camera capture: the grabber callback, the capture start and the camera manager.
vondrel_test(capture_test SOURCES capture_test.cpp LIBS scanner camera_test_support LABELS tsan TIMEOUT 120)
