// Pruning of the log folder to its ten newest ".txt" files by creation time.
//
// Creation times come from the file system's birth time, which cannot be set: the files meant to
// be older are made first, then the test waits until the clock has passed their second before
// it makes the newer ones. Their modification times are set the other way round, so that a
// pruning that went by modification time would delete the wrong files. Where the file system
// keeps no birth time, the modification times alone order the files, the same way.
#include "tqv/tqv_win_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

bool BirthTime(const fs::path& p, int64_t* pSeconds) {
  struct statx stx;
  if (statx(AT_FDCWD, p.c_str(), 0, STATX_BTIME, &stx) != 0 || (stx.stx_mask & STATX_BTIME) == 0) return false;
  *pSeconds = stx.stx_btime.tv_sec;
  return true;
}

void SetMtime(const fs::path& p, int64_t s64Seconds) {
  struct timespec ts[2];
  ts[0].tv_sec = ts[1].tv_sec = static_cast<time_t>(s64Seconds);
  ts[0].tv_nsec = ts[1].tv_nsec = 0;
  ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), ts, 0), 0) << p;
}

class KeepNewest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    root_ = fs::temp_directory_path() / ("tqv_prune_" + std::to_string(getpid()) + "_" + name);
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // Makes the entries of the older group (a name ending in "/" is a folder), then, once the clock
  // has passed their creation second, those of the newer group.
  void Make(const std::vector<fs::path>& older, const std::vector<fs::path>& newer) {
    const int64_t now = static_cast<int64_t>(time(nullptr));
    for (const fs::path& p : older) Create(p, now + 100000);
    int64_t s64Last = 0;
    bool bBirth = !older.empty() && BirthTime(Real(older.back()), &s64Last);
    if (bBirth) WaitPastSecond(s64Last);
    for (const fs::path& p : newer) Create(p, bBirth ? now - 100000 : now);
    if (!bBirth)
      for (const fs::path& p : older) SetMtime(Real(p), now - 100);
  }

  fs::path Real(const fs::path& p) const {
    std::string s = p.string();
    return root_ / (s.back() == '/' ? s.substr(0, s.size() - 1) : s);
  }

  void Create(const fs::path& p, int64_t s64Mtime) {
    fs::path r = Real(p);
    fs::create_directories(r.parent_path());
    if (p.string().back() == '/')
      fs::create_directories(r);
    else
      std::ofstream(r) << "x";
    SetMtime(r, s64Mtime);
  }

  void WaitPastSecond(int64_t s64Second) {
    fs::path probe = root_ / ".probe";
    for (int i = 0; i < 200; ++i) {
      std::ofstream(probe) << "p";
      int64_t s = 0;
      BirthTime(probe, &s);
      fs::remove(probe);
      if (s > s64Second) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    FAIL() << "the clock did not pass " << s64Second;
  }

  std::set<std::string> Entries(const fs::path& folder) const {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(root_ / folder)) out.insert(e.path().filename().string());
    return out;
  }

  static std::vector<fs::path> Names(const std::string& folder, const std::string& stem, int n) {
    std::vector<fs::path> out;
    for (int i = 0; i < n; ++i) out.push_back(folder + "/" + stem + std::to_string(i) + ".txt");
    return out;
  }

  fs::path root_;
};

TEST_F(KeepNewest, KeepsTheTenNewestByCreationTime) {
  struct Case {
    const char* folder;
    int older, newer, deleted;
  } cases[] = {{"f12", 2, 10, 2}, {"f11", 1, 10, 1}, {"f10", 2, 8, 0}, {"f9", 1, 8, 0}, {"f25", 15, 10, 15}};
  std::vector<fs::path> older, newer;
  for (const Case& c : cases) {
    for (const fs::path& p : Names(c.folder, "old", c.older)) older.push_back(p);
    for (const fs::path& p : Names(c.folder, "new", c.newer)) newer.push_back(p);
  }
  Make(older, newer);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    const std::string folder = (root_ / c.folder).string();
    EXPECT_EQ(TQV_WIN_FILE_KeepNewestTxt(folder.c_str()), 1);
    std::set<std::string> want;
    for (int i = c.deleted; i < c.older; ++i) want.insert("old" + std::to_string(i) + ".txt");
    for (int i = 0; i < c.newer; ++i) want.insert("new" + std::to_string(i) + ".txt");
    EXPECT_EQ(Entries(c.folder), want);
  }
}

TEST_F(KeepNewest, OtherExtensionsAndFoldersNamedTxtAreNeitherCountedNorTouched) {
  std::vector<fs::path> untouched = {"log/old.log", "log/old.txt.bak", "log/old.tx", "log/sub.txt/",
                                     "log/sub2.txt/", "log/sub.txt/inner.txt"};
  std::vector<fs::path> older = untouched;
  for (const fs::path& p : Names("log", "old", 2)) older.push_back(p);
  Make(older, Names("log", "new", 10));
  EXPECT_EQ(TQV_WIN_FILE_KeepNewestTxt((root_ / "log").c_str()), 1);
  std::set<std::string> want = {"old.log", "old.txt.bak", "old.tx", "sub.txt", "sub2.txt"};
  for (int i = 0; i < 10; ++i) want.insert("new" + std::to_string(i) + ".txt");
  EXPECT_EQ(Entries("log"), want);
  EXPECT_TRUE(fs::exists(root_ / "log/sub.txt/inner.txt"));
}

TEST_F(KeepNewest, TenFilesAndFoldersAreLeftAlone) {
  std::vector<fs::path> older = {"log/a.txt/", "log/b.txt/", "log/c.txt/"};
  Make(older, Names("log", "new", 10));
  EXPECT_EQ(TQV_WIN_FILE_KeepNewestTxt((root_ / "log").c_str()), 1);
  EXPECT_EQ(Entries("log").size(), 13u);
}

TEST_F(KeepNewest, AMissingOrEmptyFolderLeavesEverythingAsItWas) {
  fs::create_directories(root_ / "empty");
  EXPECT_EQ(TQV_WIN_FILE_KeepNewestTxt((root_ / "missing").c_str()), 1);
  EXPECT_FALSE(fs::exists(root_ / "missing"));
  EXPECT_EQ(TQV_WIN_FILE_KeepNewestTxt((root_ / "empty").c_str()), 1);
  EXPECT_TRUE(Entries("empty").empty());
  EXPECT_EQ(TQV_WIN_FILE_KeepNewestTxt(nullptr), 1);
}

}  // namespace
