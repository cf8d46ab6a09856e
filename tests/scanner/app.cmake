# The main program as a child process in a temporary copy of its folder, on a private desktop. The run of the demo
# camera listens on the server's fixed port, so these tests run alone (RUN_SERIAL); for that
# property the program is registered here rather than through vondrel_test. Under the
# sanitizers the program runs instrumented, all its threads together: hence the tsan label.
add_executable(scan_app_test app_test.cpp app_close_test.cpp app_child.cpp app_child.h)
target_link_libraries(scan_app_test PRIVATE test_ui_desktop test_x_recorder vondrel_test_support GTest::gtest Threads::Threads)
target_include_directories(scan_app_test PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_definitions(scan_app_test PRIVATE
  VONDREL_APP_EXE="$<TARGET_FILE:vondrel_app>"
  VONDREL_APP_SOUND_DIR="$<TARGET_FILE_DIR:vondrel_app>/sound"
  VONDREL_DEMOCAM_DIR="${CMAKE_SOURCE_DIR}/data/democam")
add_dependencies(scan_app_test vondrel_app vondrel_sounds)
vondrel_warnings(scan_app_test)
gtest_discover_tests(scan_app_test
  WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
  DISCOVERY_MODE PRE_TEST
  PROPERTIES TIMEOUT 180 RUN_SERIAL TRUE LABELS tsan)
