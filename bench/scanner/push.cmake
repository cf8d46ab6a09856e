# Push latency and rate to 5 loopback clients, without and with permessage-deflate.
vondrel_bench(push_bench
  SOURCES push_bench.cpp ${CMAKE_SOURCE_DIR}/scanner/scan_push.cpp
  LIBS websocketsrc appsrc vondrel_test_support)
