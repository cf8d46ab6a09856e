// The server log: level filter, line form, truncation, the immediate path, files and rolling.
// Each test case runs in a process of its own (the log is process-wide).
#include "serverlog/ServerLog.h"

#include <dirent.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <regex>
#include <vector>

#include <gtest/gtest.h>

#include "tests/serverlog/log_capture.h"

using logcapture::countOf;
using logcapture::debugOutput;
using logcapture::startLogCapture;
using logcapture::waitForLog;

namespace {

// The .log files in the capture folder, sorted by name.
std::vector<std::string> logFiles() {
  std::vector<std::string> files;
  DIR* d = opendir(logcapture::dir().c_str());
  if (d == nullptr) return files;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".log") == 0) files.push_back(logcapture::dir() + "/" + name);
  }
  closedir(d);
  std::sort(files.begin(), files.end());
  return files;
}

void waitForNextSecond() {
  time_t start = time(nullptr);
  while (time(nullptr) == start) usleep(1000);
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
  ServerLog::logLine(ServerLog::kWarn, "net/EventLoop", 77, "value %d and %s", 5, "text");
  ASSERT_TRUE(waitForLog("value 5 and text"));
  const std::regex form(
      R"(\[WARN\]\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}:\d{3}\]\[\d+\]\[net/EventLoop:77\]value 5 and text\n)");
  // Without a file name the line has no end of its own: only the debugger output's extra "\n".
  EXPECT_TRUE(std::regex_search(debugOutput(), form)) << debugOutput();
  EXPECT_EQ(debugOutput().find("text\n\n"), std::string::npos);
  EXPECT_TRUE(logFiles().empty());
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

TEST(ServerLogTest, FileLinesEndInNewlineEverywhere) {
  startLogCapture(ServerLog::kInfo, "server");
  char stdoutPath[] = "/tmp/serverlog_stdout_XXXXXX";
  int fd = mkstemp(stdoutPath);
  ASSERT_GE(fd, 0);
  fflush(stdout);
  int savedStdout = dup(1);
  dup2(fd, 1);
  ServerLog::logLine(ServerLog::kInfo, "f", 3, "to the file");
  ASSERT_TRUE(waitForLog("to the file"));
  ASSERT_TRUE(logcapture::waitUntil([] {
    auto files = logFiles();
    return files.size() == 1 && logcapture::readFile(files[0]).find("to the file\n") != std::string::npos;
  }));
  fflush(stdout);
  dup2(savedStdout, 1);
  close(savedStdout);
  close(fd);
  EXPECT_NE(logcapture::readFile(stdoutPath).find("[f:3]to the file\n\n"), std::string::npos);
  EXPECT_NE(debugOutput().find("[f:3]to the file\n\n"), std::string::npos);
  unlink(stdoutPath);
  // fileName "." time "." pidText ".log"
  EXPECT_TRUE(std::regex_search(logFiles()[0], std::regex(R"(/server\.\d{14}\.00042\.log$)"))) << logFiles()[0];
}

TEST(ServerLogTest, RollsAfterTheLineThatCrossesRollSize) {
  ServerLog::settings.rollSize = 100;
  waitForNextSecond();
  startLogCapture(ServerLog::kInfo, "roll");
  // The writer opens its first file at once and the next one right after the line that crosses
  // rollSize; let a second pass in between so that the two get different names.
  ASSERT_TRUE(logcapture::waitUntil([] { return logFiles().size() == 1; }));
  waitForNextSecond();
  // Each line is about 60 bytes: prefix (~40), location, message.
  ServerLog::logLine(ServerLog::kInfo, "r", 1, "%s", "first-line-0123");
  ServerLog::logLine(ServerLog::kInfo, "r", 2, "%s", "second-line-012");
  ASSERT_TRUE(logcapture::waitUntil([] {
    auto files = logFiles();
    return !files.empty() && logcapture::readFile(files[0]).find("second-line-012") != std::string::npos;
  }));
  auto files = logFiles();
  std::string first = logcapture::readFile(files[0]);
  ASSERT_GE(first.size(), 100u);
  EXPECT_EQ(countOf(first, "\n"), 2u) << first;
  // The next line goes into the new file.
  ServerLog::logLine(ServerLog::kInfo, "r", 3, "%s", "third-line-0123");
  ASSERT_TRUE(logcapture::waitUntil([] {
    auto files = logFiles();
    return files.size() == 2 && logcapture::readFile(files[1]).find("third-line-0123") != std::string::npos;
  }));
  files = logFiles();
  EXPECT_EQ(logcapture::readFile(files[0]), first);
  std::string second = logcapture::readFile(files[1]);
  EXPECT_EQ(countOf(second, "\n"), 1u) << second;
  EXPECT_NE(second.find("third-line-0123"), std::string::npos);
}

TEST(ServerLogTest, FileStartedInTheSameSecondEmptiesThePreviousOne) {
  ServerLog::settings.rollSize = 100;
  waitForNextSecond();
  startLogCapture(ServerLog::kInfo, "same");
  time_t start = time(nullptr);
  ServerLog::logLine(ServerLog::kInfo, "s", 1, "%s", "first-line-0123");
  ServerLog::logLine(ServerLog::kInfo, "s", 2, "%s", "second-line-012");
  ServerLog::logLine(ServerLog::kInfo, "s", 3, "%s", "third-line-0123");
  ASSERT_TRUE(waitForLog("third-line-0123"));
  if (time(nullptr) != start) GTEST_SKIP() << "the three lines spread over two seconds";
  ASSERT_TRUE(logcapture::waitUntil([] {
    auto files = logFiles();
    return files.size() == 1 && logcapture::readFile(files[0]).find("third-line-0123") != std::string::npos;
  }));
  std::string only = logcapture::readFile(logFiles()[0]);
  EXPECT_EQ(countOf(only, "\n"), 1u) << only;
}

TEST(ServerLogTest, ImmediateAndQueuedLinesShareTheFileWithoutTearing) {
  // SYSE lines write the file on their callers' threads while the writer thread writes the
  // queued ones: no line may be torn or lost.
  startLogCapture(ServerLog::kInfo, "mixed");
  constexpr int kThreads = 4;
  constexpr int kLines = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) {
        ServerLog::logLine(i % 2 ? ServerLog::kSyse : ServerLog::kInfo, "m", t, "line-%d-%d-end", t, i);
      }
    });
  }
  for (auto& th : threads) th.join();
  ASSERT_TRUE(logcapture::drain());
  auto files = logFiles();
  ASSERT_EQ(files.size(), 1u);
  ASSERT_TRUE(logcapture::waitUntil([&] { return logcapture::readFile(files[0]).find("drain-marker") != std::string::npos; }));
  std::string content = logcapture::readFile(files[0]);
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kLines; ++i) {
      std::string line = "[m:" + std::to_string(t) + "]line-" + std::to_string(t) + "-" + std::to_string(i) + "-end\n";
      ASSERT_EQ(countOf(content, line), 1u) << line;
    }
  }
  EXPECT_EQ(countOf(content, "\n"), static_cast<size_t>(kThreads * kLines + 1));
}

TEST(ServerLogTest, ImmediateLinesDoNotCountTowardsRollSize) {
  ServerLog::settings.rollSize = 100;
  startLogCapture(ServerLog::kInfo, "count");
  ASSERT_TRUE(logcapture::waitUntil([] { return logFiles().size() == 1; }));
  for (int i = 0; i < 3; ++i) ServerLog::logLine(ServerLog::kSyse, "c", i, "%s", "immediate-line-0");
  ServerLog::logLine(ServerLog::kInfo, "c", 9, "%s", "queued-line-0123");
  ASSERT_TRUE(logcapture::waitUntil([] {
    return logcapture::readFile(logFiles()[0]).find("queued-line-0123") != std::string::npos;
  }));
  // Counted, the 180 immediate bytes would make the writer start a new file now.
  usleep(200 * 1000);
  auto files = logFiles();
  ASSERT_EQ(files.size(), 1u);
  std::string content = logcapture::readFile(files[0]);
  EXPECT_EQ(countOf(content, "immediate-line-0\n"), 3u) << content;
  EXPECT_EQ(countOf(content, "queued-line-0123\n"), 1u) << content;
}

TEST(ServerLogTest, ImmediateLineWithoutOpenableFileReturnsFalse) {
  startLogCapture(ServerLog::kInfo, "/nonexistent-folder/sub/log");
  EXPECT_FALSE(ServerLog::logLine(ServerLog::kSyse, "x", 1, "no file for this one"));
  // It still reached the debugger output.
  EXPECT_NE(debugOutput().find("[x:1]no file for this one\n"), std::string::npos);
}

TEST(ServerLogTest, FatalLinePrintsAndStopsTheProcess) {
  startLogCapture(ServerLog::kFatal);
  EXPECT_EXIT(ServerLog::logLine(ServerLog::kFatal, "x", 9, "the end"), testing::KilledBySignal(SIGABRT), "");
  EXPECT_NE(debugOutput().find("[FATAL]"), std::string::npos);
  EXPECT_NE(debugOutput().find("[x:9]the end\n"), std::string::npos);
}
