#include "tests/support/test_run.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>

namespace testsupport {
namespace fs = std::filesystem;

namespace {

std::mutex g_dirsMutex;
std::set<std::string>& Dirs() {
  static auto* dirs = new std::set<std::string>;
  return *dirs;
}

// Tests started so far: a test run again (--gtest_repeat) gets its folders emptied again.
std::atomic<int> g_testStarts{0};

class TestStartCounter : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo&) override { ++g_testStarts; }
};

// The test folders made empty so far: each once per run, so that a test may ask again.
std::set<std::string>& Prepared() {
  static auto* dirs = new std::set<std::string>;
  return *dirs;
}

}  // namespace

bool InDeathTestChild() {
  static const bool child = [] {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return cmdline.find("--gtest_internal_run_death_test") != std::string::npos;
  }();
  return child;
}

int RunId() {
  // The threadsafe style starts the child from the program itself, so its parent is the run.
  static const int id = InDeathTestChild() ? static_cast<int>(getppid()) : static_cast<int>(getpid());
  return id;
}

std::string RunDir(const std::string& prefix) {
  fs::path dir = fs::temp_directory_path() / (prefix + "_" + std::to_string(RunId()));
  std::error_code ec;
  fs::create_directories(dir, ec);
  std::lock_guard<std::mutex> lock(g_dirsMutex);
  Dirs().insert(dir.string());
  return dir.string();
}

std::string TestDir(const std::string& prefix) {
  const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info == nullptr ? "none" : std::string(info->test_suite_name()) + "." + info->name();
  for (char& c : name)
    if (c == '/') c = '_';
  fs::path dir = fs::path(RunDir(prefix)) / name;
  std::error_code ec;
  bool first;
  {
    std::lock_guard<std::mutex> lock(g_dirsMutex);
    first = Prepared().insert(dir.string() + "#" + std::to_string(g_testStarts.load())).second;
  }
  if (first && !InDeathTestChild()) fs::remove_all(dir, ec);
  fs::create_directories(dir, ec);
  return dir.string();
}

int TestStarts() { return g_testStarts.load(); }

void CountTestStarts() { testing::UnitTest::GetInstance()->listeners().Append(new TestStartCounter); }

void RemoveRunDirs() {
  std::lock_guard<std::mutex> lock(g_dirsMutex);
  for (const std::string& dir : Dirs()) {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  Dirs().clear();
  Prepared().clear();
}

}  // namespace testsupport
