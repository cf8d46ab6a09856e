// Test helper: routes the server log's debugger output into a temporary file and reads it back.
// Call startLogCapture before the test starts any thread: it sets the environment.
#ifndef TESTS_SERVERLOG_LOG_CAPTURE_H
#define TESTS_SERVERLOG_LOG_CAPTURE_H

#include "tests/support/wait_until.h"
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "serverlog/ServerLog.h"

namespace logcapture {

inline std::string& dir() {
  static std::string d;
  return d;
}

inline std::string debugFile() { return dir() + "/debugger.txt"; }

// Makes a temporary folder, points the debugger output at a file in it, sets the log's level and
// starts its writer thread (once per process; never joined, as in the program).
// fileName is taken inside the temporary folder unless it starts with "/".
inline void startLogCapture(int level, const std::string& fileName = "") {
  char tmpl[] = "/tmp/serverlog_test_XXXXXX";
  dir() = mkdtemp(tmpl);
  setenv("VONDREL_DEBUG_OUTPUT", debugFile().c_str(), 1);
  ServerLog::settings.fileName = fileName.empty() || fileName[0] == '/' ? fileName : dir() + "/" + fileName;
  ServerLog::settings.pidText = "00042";
  std::thread(ServerLog::writerThread).detach();
  ServerLog::settings.level = level;
}

// For fixtures whose members start threads: a first member that starts the capture before them.
struct Starter {
  explicit Starter(int level) { startLogCapture(level); }
};

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline std::string debugOutput() { return readFile(debugFile()); }

inline bool waitUntil(const std::function<bool()>& pred, int timeoutMs = 10000) {
  return testsupport::WaitUntil(pred, std::chrono::milliseconds(timeoutMs));
}

// Waits until the debugger output holds the text; true when it does.
inline bool waitForLog(const std::string& text, int timeoutMs = 10000) {
  return waitUntil([&] { return debugOutput().find(text) != std::string::npos; }, timeoutMs);
}

inline size_t countOf(const std::string& hay, const std::string& needle) {
  size_t n = 0;
  for (size_t pos = hay.find(needle); pos != std::string::npos; pos = hay.find(needle, pos + needle.size())) ++n;
  return n;
}

// Logs a marker at CRITICAL (queued like every line but SYSE/FATAL) and waits until the writer
// thread has printed it, so that every line queued before it is out as well.
inline bool drain() {
  static int counter = 0;
  std::string marker = "drain-marker-" + std::to_string(++counter);
  ServerLog::logLine(ServerLog::kCritical, "test", 0, "%s", marker.c_str());
  return waitForLog(marker);
}

}  // namespace logcapture

#endif
