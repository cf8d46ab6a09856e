#include "tests/tqv/tqv_log_capture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/test_run.h"
#include "tqv/tqv_debug.h"

namespace fs = std::filesystem;

namespace tqv_test {
namespace {

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Names this program's log file before any test prints a line.
struct LogFileNamer {
  LogFileNamer() {
    std::snprintf(g_szDebugLogFile, sizeof(g_szDebugLogFile), "%s/tqv_test_log_%d.txt",
                  fs::temp_directory_path().c_str(), static_cast<int>(getpid()));
    path = g_szDebugLogFile;
  }
  ~LogFileNamer() {
    std::error_code ec;
    fs::remove(path, ec);
  }
  std::string path;
};
LogFileNamer g_namer;

uint64_t LogSize() {
  std::error_code ec;
  uint64_t n = fs::file_size(g_namer.path, ec);
  return ec ? 0 : n;
}

}  // namespace

// "YYYY-MM-DD hh:mm:ss [ss] tttttt LEVEL  file:function:line message"
static bool ParseLine(const std::string& line, LogLine* out) {
  const size_t kLevelAt = 24;  // after the date, the time and the sequence number
  if (line.size() < kLevelAt || line[4] != '-' || line[10] != ' ' || line[20] != '[' || line[23] != ']')
    return false;
  size_t tidEnd = line.find(' ', kLevelAt + 1);
  if (tidEnd == std::string::npos || line.size() < tidEnd + 8) return false;
  out->level = line.substr(tidEnd + 1, 6);
  size_t whereAt = tidEnd + 8;
  size_t whereEnd = line.find(' ', whereAt);
  if (whereEnd == std::string::npos) return false;
  std::string where = line.substr(whereAt, whereEnd - whereAt);
  size_t first = where.find(':');
  size_t last = where.rfind(':');
  if (first == std::string::npos || first == last) return false;
  out->function = where.substr(first + 1, last - first - 1);
  out->message = line.substr(whereEnd + 1);
  return true;
}

std::vector<LogLine> ParseLogLines(const std::string& text) {
  std::vector<LogLine> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    LogLine parsed;
    if (!ParseLine(line, &parsed)) parsed = {"", "", line};
    out.push_back(parsed);
    if (end == std::string::npos) break;
    start = end + 2;
  }
  return out;
}

LogCapture::LogCapture() : mark_(LogSize()) {}

std::vector<LogLine> LogCapture::Lines() const {
  std::string all = ReadFile(g_namer.path);
  return ParseLogLines(mark_ < all.size() ? all.substr(mark_) : std::string());
}

std::vector<LogLine> FatalLines(const std::function<void()>& body) {
  // A folder per call of the current test, named alike in the death test's child, which runs
  // the test again up to this call (and reads the folders of the earlier calls again).
  static int s_test = -1;
  static int s_count = 0;
  if (testsupport::TestStarts() != s_test) s_test = testsupport::TestStarts(), s_count = 0;
  fs::path dir = fs::path(testsupport::TestDir("tqv_fatal")) / std::to_string(++s_count);
  fs::create_directories(dir);
  EXPECT_DEATH(
      {
        if (chdir(dir.c_str()) != 0) std::_Exit(3);
        body();
        std::_Exit(0);  // surviving the body is a failure of the test
      },
      "");
  return ParseLogLines(ReadFile(dir / "assert.txt"));
}

}  // namespace tqv_test
