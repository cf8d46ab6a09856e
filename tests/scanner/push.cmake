# The server thread and the push, with the WebSocket server and real clients over loopback. The
# push module is built in directly so that these tests need no other stage of the pipeline.
find_package(ZLIB REQUIRED)
vondrel_test(scan_push_test
  SOURCES push_test.cpp push_text.h ${CMAKE_SOURCE_DIR}/scanner/scan_push.cpp
  LIBS websocketsrc appsrc ZLIB::ZLIB
  TIMEOUT 120)
target_compile_definitions(scan_push_test PRIVATE PUSH_CLIENT_SCRIPT="${CMAKE_CURRENT_SOURCE_DIR}/push_client.py")
vondrel_test(scan_push_race_test
  SOURCES push_race_test.cpp ${CMAKE_SOURCE_DIR}/scanner/scan_push.cpp
  LIBS websocketsrc appsrc
  LABELS tsan
  TIMEOUT 300)
vondrel_test(scan_push_settings_test SOURCES push_settings_test.cpp LIBS scanner)
# The push with a real browser (headless Chromium) and the real program on a file camera, on a
# private desktop. The program listens on the server's fixed port, so the test runs alone
# (RUN_SERIAL).
add_executable(scan_push_browser_test push_browser_test.cpp push_text.h)
target_link_libraries(scan_push_browser_test PRIVATE test_app_child vondrel_test_support GTest::gtest Threads::Threads)
target_compile_definitions(scan_push_browser_test PRIVATE
  PUSH_PAGE_DIR="${CMAKE_CURRENT_SOURCE_DIR}/browser"
  SCENEGEN_EXE="$<TARGET_FILE:vondrel_scenegen>")
add_dependencies(scan_push_browser_test vondrel_scenegen)
vondrel_warnings(scan_push_browser_test)
gtest_discover_tests(scan_push_browser_test
  WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
  DISCOVERY_MODE PRE_TEST
  PROPERTIES TIMEOUT 240 RUN_SERIAL TRUE)
