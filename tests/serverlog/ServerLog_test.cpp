// The server log: level filter, line form, truncation, the immediate path, files and rolling.
// Lines through ServerLog go to the process's log, whose debugger output the capture reads back;
// files, rolling and the writer thread's end are driven on log cores of the test's own, each
// with its own settings, folder and clock.
#include "serverlog/ServerLog.h"

#include <dirent.h>
#include <signal.h>
#include <stdio.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <ctime>
#include <filesystem>
#include <regex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "serverlog/ServerLog_internal.h"
#include "tests/serverlog/log_capture.h"

using logcapture::countOf;
using logcapture::debugOutput;
using logcapture::readFile;
using logcapture::startLogCapture;
using logcapture::waitForLog;
using logcapture::waitUntil;

namespace {

// The clock of the tests: microseconds since 1970, moved by hand.
std::atomic<int64_t> g_fakeMicros{0};
void FakeClock(struct timeval* now) {
  int64_t us = g_fakeMicros.load();
  now->tv_sec = static_cast<time_t>(us / 1000000);
  now->tv_usec = static_cast<suseconds_t>(us % 1000000);
}
constexpr int64_t kSecond = 1000000;
// 2026-03-04, about noon: far from a change of day in every time zone's local time.
constexpr int64_t kStart = 1772625600LL * kSecond;

// "YYYY-MM-DD hh:mm:ss:mmm" of a time in microseconds, as local time.
std::string LocalText(int64_t us) {
  time_t seconds = static_cast<time_t>(us / kSecond);
  struct tm t;
  localtime_r(&seconds, &t);
  char buf[64];
  snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d:%03d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
           t.tm_hour, t.tm_min, t.tm_sec, static_cast<int>(us % kSecond / 1000));
  return buf;
}

// The .log files in a folder, sorted by name.
std::vector<std::string> LogFiles(const std::string& dir) {
  std::vector<std::string> files;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return files;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".log") == 0) files.push_back(dir + "/" + name);
  }
  closedir(d);
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

struct LevelCase {
  int configured;
  int line;
  bool passes;
  const char* text;  // level text the printed line starts with
};

TEST(ServerLogTest, LevelFilterAndLevelTexts) {
  startLogCapture(ServerLog::kTrace);
  const LevelCase cases[] = {
      {6, 7, true, "[CRITICAL]"}, {6, 4, false, "[ERROR]"},  {6, 2, false, "[INFO]"},
      {8, 7, true, "[CRITICAL]"}, {8, 4, false, "[ERROR]"},  {100, 7, true, "[CRITICAL]"},
      {9, 9, true, "[INFO]"},     {10, 9, false, "[INFO]"},  {0, 0, true, "[TRACE]"},
      {0, 1, true, "[DEBUG]"},    {2, 3, true, "[WARN]"},    {0, -1, false, "[INFO]"},
      {3, 4, true, "[ERROR]"},
  };
  int n = 0;
  for (const LevelCase& c : cases) {
    ServerLog::settings.level = c.configured;
    std::string marker = "case-" + std::to_string(n++);
    SCOPED_TRACE(marker);
    EXPECT_EQ(ServerLog::logLine(c.line, "src/level", 12, "%s", marker.c_str()), c.passes);
  }
  ServerLog::settings.level = 0;
  ASSERT_TRUE(logcapture::drain());
  std::string out = debugOutput();
  n = 0;
  for (const LevelCase& c : cases) {
    std::string marker = "case-" + std::to_string(n++);
    SCOPED_TRACE(marker);
    size_t at = out.find("[src/level:12]" + marker + "\n");
    if (!c.passes) {
      EXPECT_EQ(at, std::string::npos);
      continue;
    }
    ASSERT_NE(at, std::string::npos);
    size_t lineStart = out.rfind('\n', at);
    lineStart = lineStart == std::string::npos ? 0 : lineStart + 1;
    EXPECT_EQ(out.compare(lineStart, strlen(c.text), c.text), 0) << out.substr(lineStart, at - lineStart);
  }
}

TEST(ServerLogTest, LineFormWithoutFile) {
  startLogCapture(ServerLog::kInfo);
  g_fakeMicros = kStart + 7 * kSecond + 345678;
  ServerLog::setClock(FakeClock);
  ServerLog::logLine(ServerLog::kWarn, "net/EventLoop", 77, "value %d and %s", 5, "text");
  ServerLog::setClock(nullptr);
  ASSERT_TRUE(waitForLog("value 5 and text"));
  // The time is the clock's, with its milliseconds; without a file name the line has no end of
  // its own: only the debugger output's extra "\n".
  const std::regex form(R"(\[WARN\]\[)" + LocalText(g_fakeMicros) + R"(\]\[\d+\]\[net/EventLoop:77\]value 5 and text\n)");
  EXPECT_TRUE(std::regex_search(debugOutput(), form)) << debugOutput();
  EXPECT_EQ(debugOutput().find("text\n\n"), std::string::npos);
  EXPECT_TRUE(LogFiles(logcapture::dir()).empty());
}

TEST(ServerLogTest, TruncationCutsOnlyTheMessage) {
  startLogCapture(ServerLog::kInfo);
  const std::string message(300, 'm');
  const std::string longFile(600, 'f');
  ServerLog::logLine(ServerLog::kInfo, "whole", 1, "%s", message.c_str());
  ServerLog::settings.truncateMessages = true;
  ServerLog::logLine(ServerLog::kInfo, "cut", 1, "%s", message.c_str());
  ServerLog::logLine(ServerLog::kInfo, longFile.c_str(), 1, "%s", "short");
  ServerLog::settings.truncateMessages = false;
  ASSERT_TRUE(logcapture::drain());
  std::string out = debugOutput();
  EXPECT_NE(out.find("[whole:1]" + message + "\n"), std::string::npos);
  EXPECT_NE(out.find("[cut:1]" + std::string(256, 'm') + "\n"), std::string::npos);
  EXPECT_EQ(out.find("[cut:1]" + std::string(257, 'm')), std::string::npos);
  // The location part is formatted into 512 bytes: "[" and 510 characters of the file name.
  EXPECT_NE(out.find("[" + std::string(510, 'f') + "short\n"), std::string::npos);
}

TEST(ServerLogTest, FatalLinePrintsAndStopsTheProcess) {
  startLogCapture(ServerLog::kFatal);
  EXPECT_EXIT(ServerLog::logLine(ServerLog::kFatal, "x", 9, "the end"), testing::KilledBySignal(SIGABRT), "");
  EXPECT_NE(debugOutput().find("[FATAL]"), std::string::npos);
  EXPECT_NE(debugOutput().find("[x:9]the end\n"), std::string::npos);
}

// A log core of the test's own that writes files into a folder of the test, on the test's clock.
class FileLog : public ::testing::Test {
 protected:
  void SetUp() override {
    startLogCapture(ServerLog::kInfo);  // the debugger output of the lines
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    dir_ = logcapture::dir() + "/" + name;
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    settings_.fileName = dir_ + "/server";
    settings_.pidText = "00042";
    settings_.level = ServerLog::kInfo;
    g_fakeMicros = kStart;
  }
  void TearDown() override {
    core_.stopWriter();
    if (writer_.joinable()) writer_.join();
  }

  void startWriter() {
    writer_ = std::thread([this] { core_.writerThread(); });
  }
  bool log(int level, int line, const char* format, ...) __attribute__((__format__(__printf__, 4, 5))) {
    va_list args;
    va_start(args, format);
    bool result = core_.logLineV(level, "f", line, format, args);
    va_end(args);
    return result;
  }
  std::vector<std::string> files() const { return LogFiles(dir_); }
  // Waits until exactly `count` files exist and file `index` holds the text.
  bool waitForFileText(size_t count, size_t index, const std::string& text) const {
    return waitUntil([&] {
      auto f = files();
      return f.size() == count && readFile(f[index]).find(text) != std::string::npos;
    });
  }

  std::string dir_;
  ServerLogSettings settings_;
  serverlog::LogCore core_{settings_, FakeClock};
  std::thread writer_;
};

TEST_F(FileLog, LinesEndInNewlineEverywhere) {
  char stdoutPath[] = "/tmp/serverlog_stdout_XXXXXX";
  int fd = mkstemp(stdoutPath);
  ASSERT_GE(fd, 0);
  fflush(stdout);
  int savedStdout = dup(1);
  dup2(fd, 1);
  startWriter();
  log(ServerLog::kInfo, 3, "to the file");
  bool written = waitForFileText(1, 0, "to the file\n") && waitForLog("to the file");
  fflush(stdout);
  dup2(savedStdout, 1);
  close(savedStdout);
  close(fd);
  ASSERT_TRUE(written);
  EXPECT_NE(readFile(stdoutPath).find("[f:3]to the file\n\n"), std::string::npos);
  EXPECT_NE(debugOutput().find("[f:3]to the file\n\n"), std::string::npos);
  unlink(stdoutPath);
  // fileName "." the clock's local time "." pidText ".log"
  time_t seconds = static_cast<time_t>(kStart / kSecond);
  struct tm t;
  localtime_r(&seconds, &t);
  char stamp[32];
  strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &t);
  EXPECT_EQ(files()[0], dir_ + "/server." + stamp + ".00042.log");
}

TEST_F(FileLog, RollsAfterTheLineThatCrossesRollSize) {
  settings_.rollSize = 100;
  startWriter();
  // The writer opens its first file at once and the next one right after the line that crosses
  // rollSize; the clock moves on a second in between, so that the two get different names.
  ASSERT_TRUE(waitUntil([this] { return files().size() == 1; }));
  g_fakeMicros = kStart + kSecond;
  // Each line is about 60 bytes: prefix (~40), location, message.
  log(ServerLog::kInfo, 1, "%s", "first-line-0123");
  log(ServerLog::kInfo, 2, "%s", "second-line-012");
  ASSERT_TRUE(waitForFileText(2, 0, "second-line-012"));
  std::string first = readFile(files()[0]);
  ASSERT_GE(first.size(), 100u);
  EXPECT_EQ(countOf(first, "\n"), 2u) << first;
  // The next line goes into the new file.
  log(ServerLog::kInfo, 3, "%s", "third-line-0123");
  ASSERT_TRUE(waitForFileText(2, 1, "third-line-0123"));
  EXPECT_EQ(readFile(files()[0]), first);
  std::string second = readFile(files()[1]);
  EXPECT_EQ(countOf(second, "\n"), 1u) << second;
}

TEST_F(FileLog, FileStartedInTheSameSecondEmptiesThePreviousOne) {
  settings_.rollSize = 100;
  startWriter();
  log(ServerLog::kInfo, 1, "%s", "first-line-0123");
  log(ServerLog::kInfo, 2, "%s", "second-line-012");
  log(ServerLog::kInfo, 3, "%s", "third-line-0123");
  // The clock stands still: the file after the roll has the first one's name and empties it.
  ASSERT_TRUE(waitForFileText(1, 0, "third-line-0123"));
  std::string only = readFile(files()[0]);
  EXPECT_EQ(countOf(only, "\n"), 1u) << only;
}

TEST_F(FileLog, ImmediateAndQueuedLinesShareTheFileWithoutTearing) {
  // SYSE lines write the file on their callers' threads while the writer thread writes the
  // queued ones: no line may be torn or lost.
  startWriter();
  constexpr int kThreads = 4;
  constexpr int kLines = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t] {
      for (int i = 0; i < kLines; ++i) log(i % 2 ? ServerLog::kSyse : ServerLog::kInfo, t, "line-%d-%d-end", t, i);
    });
  }
  for (auto& th : threads) th.join();
  log(ServerLog::kInfo, 0, "last-queued-line");
  ASSERT_TRUE(waitForFileText(1, 0, "last-queued-line"));
  std::string content = readFile(files()[0]);
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kLines; ++i) {
      std::string line = "[f:" + std::to_string(t) + "]line-" + std::to_string(t) + "-" + std::to_string(i) + "-end\n";
      ASSERT_EQ(countOf(content, line), 1u) << line;
    }
  }
  EXPECT_EQ(countOf(content, "\n"), static_cast<size_t>(kThreads * kLines + 1));
}

TEST_F(FileLog, ImmediateLinesDoNotCountTowardsRollSize) {
  settings_.rollSize = 100;
  startWriter();
  ASSERT_TRUE(waitUntil([this] { return files().size() == 1; }));
  g_fakeMicros = kStart + kSecond;  // a new file would get a name of its own
  for (int i = 0; i < 3; ++i) log(ServerLog::kSyse, i, "%s", "immediate-line-0");
  // About 60 bytes counted after the first queued line: the second still goes into the first
  // file. Counted, the 180 immediate bytes would have started a new file before it.
  log(ServerLog::kInfo, 8, "%s", "queued-line-0123");
  log(ServerLog::kInfo, 9, "%s", "queued-line-4567");
  ASSERT_TRUE(waitUntil([this] {
    auto f = files();
    return !f.empty() && readFile(f.front()).find("queued-line-4567") != std::string::npos;
  })) << files().size();
  std::string content = readFile(files()[0]);
  EXPECT_EQ(countOf(content, "immediate-line-0\n"), 3u) << content;
  EXPECT_EQ(countOf(content, "queued-line-0123\n"), 1u) << content;
  EXPECT_EQ(countOf(content, "queued-line-4567\n"), 1u) << content;
}

TEST_F(FileLog, ImmediateLineWithoutOpenableFileReturnsFalse) {
  settings_.fileName = dir_ + "/no-such-folder/log";
  EXPECT_FALSE(log(ServerLog::kSyse, 1, "no file for this one"));
  // It still reached the debugger output.
  EXPECT_TRUE(waitForLog("[f:1]no file for this one\n"));
  EXPECT_TRUE(files().empty());
}

TEST_F(FileLog, WriterEndsWhenItsFileCannotBeOpened) {
  settings_.fileName = dir_ + "/no-such-folder/log";
  startWriter();
  writer_.join();  // returns without any line
  EXPECT_TRUE(log(ServerLog::kInfo, 2, "queued for nobody"));
  ServerLog::logLine(ServerLog::kCritical, "test", 0, "after the queued line");
  ASSERT_TRUE(waitForLog("after the queued line"));
  EXPECT_EQ(debugOutput().find("queued for nobody"), std::string::npos);
}
