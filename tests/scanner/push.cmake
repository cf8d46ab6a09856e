# The server thread and the push, with the WebSocket server and real clients over loopback. The
# push module is built in directly so that these tests need no other stage of the pipeline.
find_package(ZLIB REQUIRED)
vondrel_test(scan_push_test
  SOURCES push_test.cpp ${CMAKE_SOURCE_DIR}/scanner/scan_push.cpp
  LIBS websocketsrc appsrc ZLIB::ZLIB
  TIMEOUT 120)
target_compile_definitions(scan_push_test PRIVATE PUSH_CLIENT_SCRIPT="${CMAKE_CURRENT_SOURCE_DIR}/push_client.py")
vondrel_test(scan_push_race_test
  SOURCES push_race_test.cpp ${CMAKE_SOURCE_DIR}/scanner/scan_push.cpp
  LIBS websocketsrc appsrc
  LABELS tsan
  TIMEOUT 300)
vondrel_test(scan_push_settings_test SOURCES push_settings_test.cpp LIBS scanner)
