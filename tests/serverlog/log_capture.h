// Test helper: the server log's debugger output of this test program, captured in a file and
// read back from where the current test began.
//
// The log runs one writer thread per process, started by the first startLogCapture, as the
// program starts it once. Each test sees only what was written since it began (or since its
// startLogCapture): lines of earlier tests are neither found nor counted. The children of death
// tests write into the same file, so the parent finds their lines too.
#ifndef TESTS_SERVERLOG_LOG_CAPTURE_H
#define TESTS_SERVERLOG_LOG_CAPTURE_H

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>

#include "serverlog/ServerLog.h"
#include "tests/support/test_run.h"
#include "tests/support/wait_until.h"

namespace logcapture {

inline const std::string& dir() {
  static const std::string d = testsupport::RunDir("serverlog_test");
  return d;
}

inline std::string debugFile() { return dir() + "/debugger.txt"; }

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Where the current test's part of the debugger output begins.
inline std::atomic<uint64_t>& mark() {
  static std::atomic<uint64_t> m{0};
  return m;
}

// The debugger output written since the current test began.
inline std::string debugOutput() {
  std::ifstream in(debugFile(), std::ios::binary);
  in.seekg(static_cast<std::streamoff>(mark().load()));
  std::stringstream ss;
  if (in) ss << in.rdbuf();
  return ss.str();
}

inline bool waitUntil(const std::function<bool()>& pred, int timeoutMs = 10000) {
  return testsupport::WaitUntil(pred, std::chrono::milliseconds(timeoutMs));
}

// Waits until the current test's debugger output holds the text; true when it does.
inline bool waitForLog(const std::string& text, int timeoutMs = 10000) {
  return waitUntil([&] { return debugOutput().find(text) != std::string::npos; }, timeoutMs);
}

inline size_t countOf(const std::string& hay, const std::string& needle) {
  size_t n = 0;
  for (size_t pos = hay.find(needle); pos != std::string::npos; pos = hay.find(needle, pos + needle.size())) ++n;
  return n;
}

// Logs a marker at CRITICAL (queued like every line but SYSE/FATAL) and waits until the writer
// thread has printed it, so that every line queued before it is out as well. The marker names
// this process, not the run: a death test's child counts its markers from 1 again and reads the
// file from its start, where the parent's marker of the same number would end its wait at once
// while its own marker is still on the way (and then lands in the middle of the child's next line).
inline bool drain() {
  static std::atomic<int> counter{0};
  std::string marker = "drain-marker-" + std::to_string(getpid()) + "-" + std::to_string(++counter) + "|";
  ServerLog::logLine(ServerLog::kCritical, "test", 0, "%s", marker.c_str());
  return waitForLog(marker);
}

// Moves the mark to the end of what is written now, after the lines queued so far are out.
inline void markTestStart() {
  drain();
  std::error_code ec;
  uint64_t size = std::filesystem::file_size(debugFile(), ec);
  mark() = ec ? 0 : size;
}

// Sets the mark at the start of every test once the capture runs.
class TestStartMarker : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo&) override { markTestStart(); }
};

// Points the debugger output at the capture file and starts the writer thread, once per process
// (never joined, as in the program); every call sets the level and starts the current test's
// part of the output. Call it before the test starts any thread that logs.
inline void startLogCapture(int level) {
  static std::once_flag once;
  std::call_once(once, [] {
    const std::string file = debugFile();
    const char* now = getenv("VONDREL_DEBUG_OUTPUT");
    if (now == nullptr || file != now) setenv("VONDREL_DEBUG_OUTPUT", file.c_str(), 1);
    ServerLog::settings.fileName = "";
    ServerLog::settings.pidText = "00042";
    std::thread(ServerLog::writerThread).detach();
    testing::UnitTest::GetInstance()->listeners().Append(new TestStartMarker);
  });
  ServerLog::settings.level = level;
  markTestStart();
}

// For fixtures whose members start threads: a first member that starts the capture before them.
struct Starter {
  explicit Starter(int level) { startLogCapture(level); }
};

}  // namespace logcapture

#endif
