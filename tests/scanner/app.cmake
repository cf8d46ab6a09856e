# The real program started as a child process in a copy of its folder: the helper of every test
# that runs it, with the paths of the program, its sounds and the demo camera.
add_library(test_app_child STATIC app_child.cpp app_child.h)
target_include_directories(test_app_child PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(test_app_child PUBLIC test_ui_desktop Threads::Threads)
target_compile_definitions(test_app_child PUBLIC
  VONDREL_APP_EXE="$<TARGET_FILE:vondrel_app>"
  VONDREL_APP_SOUND_DIR="$<TARGET_FILE_DIR:vondrel_app>/sound"
  VONDREL_DEMOCAM_DIR="${CMAKE_SOURCE_DIR}/data/democam")
add_dependencies(test_app_child vondrel_app vondrel_sounds)
vondrel_warnings(test_app_child)

# The main program as a child process in a temporary copy of its folder, on a private desktop. The run of the demo
# camera listens on the server's fixed port, so these tests run alone (RUN_SERIAL); for that
# property the program is registered here rather than through vondrel_test. Under the
# sanitizers the program runs instrumented, all its threads together: hence the tsan label.
add_executable(scan_app_test app_test.cpp app_close_test.cpp)
target_link_libraries(scan_app_test PRIVATE test_app_child test_x_recorder vondrel_test_support GTest::gtest Threads::Threads)
vondrel_warnings(scan_app_test)
gtest_discover_tests(scan_app_test
  WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
  DISCOVERY_MODE PRE_TEST
  PROPERTIES TIMEOUT 180 RUN_SERIAL TRUE LABELS tsan)
