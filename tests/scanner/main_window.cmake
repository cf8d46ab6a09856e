# The main window in the test process on a private desktop (Xvfb, openbox, trayer) that the
# test program starts itself (test_ui_main).
add_executable(main_window_test main_window_test.cpp)
target_link_libraries(main_window_test PRIVATE scanner preview_test_support test_ui_main)
vondrel_warnings(main_window_test)
gtest_discover_tests(main_window_test
  WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
  DISCOVERY_MODE PRE_TEST
  PROPERTIES TIMEOUT 120 LABELS "tsan;gui")
