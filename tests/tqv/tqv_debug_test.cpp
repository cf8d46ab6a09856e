// Log lines and the fatal dump. Each case runs in a child process of its own (a death test),
// since the ring, its index, the sequence number and the open log file are process-wide.
#include "tqv/tqv_debug.h"
#include "tests/support/test_run.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Lines of a file, each with its CR LF.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      out.push_back(text.substr(start));
      break;
    }
    out.push_back(text.substr(start, end + 2 - start));
    start = end + 2;
  }
  return out;
}

class DebugLog : public ::testing::Test {
 protected:
  void SetUp() override {
    // The same folder in the death tests' children, which write into it.
    dir_ = testsupport::TestDir("tqv_debug");
  }

  // Runs body in a child; the child exits 0 when no expectation failed.
  template <typename F>
  void InChild(F body) {
    EXPECT_EXIT(
        {
          if (chdir(dir_.c_str()) != 0) std::exit(3);
          std::snprintf(g_szDebugLogFile, sizeof(g_szDebugLogFile), "%s/log.txt", dir_.c_str());
          body();
          std::exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
  }

  fs::path dir_;
};

const std::regex kLine(
    R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} \[([0-9a-f]{2})\] \d{6,} (.{6}) ([^:]*):([^:]*):(\d+) (.*)\r\n$)");

TEST_F(DebugLog, LineFormatAndSequenceNumbers) {
  InChild([&] {
    // The lines of an earlier run in the same second, whose file has the same name, stay.
    std::ofstream(dir_ / "log.txt") << "old contents\r\n";
    TQV_DEBUG_Print(0x0E, "INFO ", "C:\\src\\scanner\\scan_pipeline.cpp", 42, "_ProcJpegDecode", "s32Ret %d", -7);
    TQV_DEBUG_Print(0x0C, "FAILED", "tqv_slist.c", 7, "TQV_SLIST_Add", "%s", "full");
    for (int i = 2; i < 257; ++i) TQV_DEBUG_Print(0x02, "DEBUG", "tqv/f.c", 1, "fn", "line %d", i);
    auto lines = Lines(ReadFile(dir_ / "log.txt"));
    ASSERT_EQ(lines.size(), 258u);
    EXPECT_EQ(lines[0], "old contents\r\n");
    lines.erase(lines.begin());
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[0], m, kLine)) << lines[0];
    EXPECT_EQ(m[1], "00");
    EXPECT_EQ(m[2], "INFO  ");
    EXPECT_EQ(m[3], "scan_pipeline.cpp");  // folders dropped after the last backslash
    EXPECT_EQ(m[4], "_ProcJpegDecode");
    EXPECT_EQ(m[5], "42");
    EXPECT_EQ(m[6], "s32Ret -7");
    ASSERT_TRUE(std::regex_match(lines[1], m, kLine)) << lines[1];
    EXPECT_EQ(m[1], "01");
    EXPECT_EQ(m[2], "FAILED");
    EXPECT_EQ(m[3], "tqv_slist.c");  // no backslash: printed whole
    ASSERT_TRUE(std::regex_match(lines[255], m, kLine));
    EXPECT_EQ(m[1], "ff");
    EXPECT_EQ(m[3], "f.c");  // this port's paths use "/" for the folders
    ASSERT_TRUE(std::regex_match(lines[256], m, kLine));
    EXPECT_EQ(m[1], "00");  // the 257th line wraps
  });
}

// A line longer than 253 characters, whether by its message or by its prefix, is cut to 253
// followed by CR LF; the ring line next to it, here the oldest one, keeps its bytes.
TEST_F(DebugLog, LongLineIsCutTo253CharactersInsideItsRingLine) {
  struct Case {
    const char *name;
    std::string function, message;
  } cases[] = {
      {"long message", "fn", std::string(600, 'x')},
      {"long function name", std::string(300, 'f'), "lost"},
  };
  for (const Case &c : cases) {
    // A folder per case: the second case's child runs the first case's checks again.
    const fs::path dir = dir_ / c.name;
    fs::create_directories(dir);
    EXPECT_DEATH(
        {
          if (chdir(dir.c_str()) != 0) std::exit(3);
          std::snprintf(g_szDebugLogFile, sizeof(g_szDebugLogFile), "%s/log.txt", dir.c_str());
          for (int i = 1; i <= 32; ++i) TQV_DEBUG_Print(0x02, "DEBUG", "f.c", 1, "fn", "line %d", i);
          // The 33rd line takes the ring line before the one of line 2, now the oldest.
          TQV_DEBUG_Print(0x02, "DEBUG", "f.c", 1, c.function.c_str(), "%s", c.message.c_str());
          TQV_DEBUG_Fatal();
        },
        "");
    auto log = Lines(ReadFile(dir / "log.txt"));
    ASSERT_EQ(log.size(), 33u) << c.name;
    EXPECT_EQ(log[32].size(), 255u) << c.name;
    EXPECT_EQ(log[32].find('\r'), 253u) << c.name;
    auto dump = Lines(ReadFile(dir / "assert.txt"));
    ASSERT_EQ(dump.size(), 32u) << c.name;
    std::smatch m;
    ASSERT_TRUE(std::regex_match(dump[0], m, kLine)) << c.name << ": " << dump[0];
    EXPECT_EQ(m[6], "line 2") << c.name;
    EXPECT_EQ(dump[31], log[32]) << c.name;
  }
}

TEST_F(DebugLog, ErrnoIsKept) {
  InChild([&] {
    errno = ERANGE;
    TQV_DEBUG_Print(0x0E, "INFO ", "f.c", 1, "fn", "x");
    EXPECT_EQ(errno, ERANGE);
    // Also when the log file cannot be opened (its open sets errno inside).
    std::snprintf(g_szDebugLogFile, sizeof(g_szDebugLogFile), "%s/missing/log.txt", dir_.c_str());
    errno = EDOM;
    TQV_DEBUG_Print(0x0E, "INFO ", "f.c", 1, "fn", "y");
    EXPECT_EQ(errno, EDOM);
  });
}

// A line whose log file cannot be opened still reaches the ring and standard output; the next
// line tries the file again.
TEST_F(DebugLog, UnopenableLogFileIsTriedAgainByTheNextLine) {
  EXPECT_DEATH(
      {
        if (chdir(dir_.c_str()) != 0) std::exit(3);
        if (std::freopen("stdout.txt", "wb", stdout) == nullptr) std::exit(4);
        std::snprintf(g_szDebugLogFile, sizeof(g_szDebugLogFile), "%s/logdir/log.txt", dir_.c_str());
        TQV_DEBUG_Print(0x0E, "INFO ", "f.c", 1, "fn", "before the folder");
        if (fs::exists(dir_ / "logdir" / "log.txt")) std::exit(5);
        fs::create_directories(dir_ / "logdir");
        TQV_DEBUG_Print(0x0E, "INFO ", "f.c", 1, "fn", "after the folder");
        TQV_DEBUG_Fatal();
      },
      "");
  auto log = Lines(ReadFile(dir_ / "logdir" / "log.txt"));
  ASSERT_EQ(log.size(), 1u);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(log[0], m, kLine));
  EXPECT_EQ(m[1], "01");  // the first line still counted
  EXPECT_EQ(m[6], "after the folder");
  for (const char *file : {"stdout.txt", "assert.txt"}) {
    auto lines = Lines(ReadFile(dir_ / file));
    ASSERT_EQ(lines.size(), 2u) << file;
    ASSERT_TRUE(std::regex_match(lines[0], m, kLine)) << file;
    EXPECT_EQ(m[6], "before the folder") << file;
    EXPECT_EQ(lines[1], log[0]) << file;
  }
}

// The fatal dump: "assert.txt" holds the ring oldest first, then the process aborts.
struct FatalCase {
  int lines;
  int first;  // number of the oldest line that the dump holds
};

class FatalDump : public DebugLog, public ::testing::WithParamInterface<FatalCase> {};

TEST_P(FatalDump, WritesRingOldestFirstAndAborts) {
  const FatalCase c = GetParam();
  EXPECT_DEATH(
      {
        if (chdir(dir_.c_str()) != 0) std::exit(3);
        std::snprintf(g_szDebugLogFile, sizeof(g_szDebugLogFile), "%s/log.txt", dir_.c_str());
        for (int i = 1; i <= c.lines; ++i) TQV_DEBUG_Print(0x02, "DEBUG", "f.c", 1, "fn", "line %d", i);
        TQV_DEBUG_Fatal();
      },
      "");
  auto lines = Lines(ReadFile(dir_ / "assert.txt"));
  ASSERT_EQ(lines.size(), static_cast<size_t>(c.lines - c.first + 1));
  for (size_t i = 0; i < lines.size(); ++i) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[i], m, kLine)) << lines[i];
    EXPECT_EQ(m[6], "line " + std::to_string(c.first + static_cast<int>(i)));
  }
}

INSTANTIATE_TEST_SUITE_P(Ring, FatalDump,
                         ::testing::Values(FatalCase{5, 1}, FatalCase{32, 1}, FatalCase{40, 9},
                                           FatalCase{64, 33}));

TEST_F(DebugLog, FatalAbortsWhenAssertFileIsNotWritable) {
  fs::create_directories(dir_ / "assert.txt");  // a folder of that name cannot be opened as a file
  EXPECT_DEATH(
      {
        if (chdir(dir_.c_str()) != 0) std::exit(3);
        TQV_DEBUG_Print(0x09, "ASSERT", "f.c", 1, "fn", "broken");
        TQV_DEBUG_Fatal();
      },
      "");
  EXPECT_TRUE(fs::is_directory(dir_ / "assert.txt"));
}

TEST_F(DebugLog, LinesFromManyThreadsAreNeverInterleaved) {
  InChild([&] {
    constexpr int kThreads = 8, kEach = 100;
    std::vector<pthread_t> threads(kThreads);
    for (auto& t : threads)
      pthread_create(&t, nullptr, [](void*) -> void* {
        for (int i = 0; i < kEach; ++i) TQV_DEBUG_Print(0x02, "DEBUG", "f.c", 1, "fn", "n %d", i);
        return nullptr;
      }, nullptr);
    for (auto& t : threads) pthread_join(t, nullptr);
    auto lines = Lines(ReadFile(dir_ / "log.txt"));
    ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kEach));
    for (size_t i = 0; i < lines.size(); ++i) {
      std::smatch m;
      ASSERT_TRUE(std::regex_match(lines[i], m, kLine)) << lines[i];
      char seq[3];
      std::snprintf(seq, sizeof(seq), "%02x", static_cast<unsigned>(i & 0xff));
      EXPECT_EQ(m[1], seq);  // file order is sequence order
    }
  });
}

}  // namespace
