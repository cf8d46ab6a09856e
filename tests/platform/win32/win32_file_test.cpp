// The file functions of the Win32 layer: folders, deletion and the listing with creation times.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "platform/win32/win32.h"

namespace {

namespace fs = std::filesystem;

// The high half is widened to 64 bits before the shift, since shifting a 32-bit value by 32 is
// undefined.
uint64_t Ticks(const FILETIME& t) { return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime; }

// 100 ns ticks since 1601 of a time since 1970.
uint64_t TicksOf(int64_t s, int64_t ns) { return static_cast<uint64_t>(s + 11644473600LL) * 10000000ull + ns / 100; }

// Gives each test an empty folder of its own. The process id and the test's name are both in the
// folder's name, so tests running at the same time do not see each other's files.
class Win32Files : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    dir_ = fs::temp_directory_path() / ("win32_file_" + std::to_string(getpid()) + "_" + name);
    // A folder left by an earlier process with the same id would add entries to the listings.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Collects a listing by file name. An invalid handle gives an empty map, so a failed search
  // looks the same as one without matches. FindFirstFileA already fills in the first entry, hence
  // the loop that stores before it asks for the next.
  std::map<std::string, WIN32_FIND_DATAA> List(const std::string& mask) {
    std::map<std::string, WIN32_FIND_DATAA> out;
    WIN32_FIND_DATAA d;
    HANDLE h = FindFirstFileA((dir_.string() + "/" + mask).c_str(), &d);
    if (h == INVALID_HANDLE_VALUE) return out;
    do out[d.cFileName] = d;
    while (FindNextFileA(h, &d));
    EXPECT_TRUE(FindClose(h));
    return out;
  }

  fs::path dir_;
};

TEST_F(Win32Files, ListingMatchesTheMaskWithoutRegardToCase) {
  for (const char* n : {"a.txt", "B.TXT", "c.Txt", "d.log", "e.txt.bak", "etxt"}) std::ofstream(dir_ / n) << n;
  fs::create_directories(dir_ / "sub.txt");
  auto txt = List("*.txt");
  // Three files and the folder sub.txt match; "e.txt.bak" goes on after the extension and "etxt"
  // has no dot.
  EXPECT_EQ(txt.size(), 4u);
  for (const char* n : {"a.txt", "B.TXT", "c.Txt", "sub.txt"}) EXPECT_EQ(txt.count(n), 1u) << n;
  EXPECT_EQ(txt["sub.txt"].dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(txt["a.txt"].dwFileAttributes, FILE_ATTRIBUTE_NORMAL);
  // Each file holds its own name as its content, so "B.TXT" is 5 bytes long.
  EXPECT_EQ(txt["B.TXT"].nFileSizeLow, 5u);
  EXPECT_EQ(txt["B.TXT"].nFileSizeHigh, 0u);
  auto all = List("*");
  EXPECT_EQ(all.count("."), 1u);  // as Windows lists them
  EXPECT_EQ(all.count(".."), 1u);
  EXPECT_EQ(List("?.log").size(), 1u);
}

TEST_F(Win32Files, NothingToListGivesAnInvalidHandle) {
  WIN32_FIND_DATAA d;
  EXPECT_EQ(FindFirstFileA((dir_.string() + "/*.txt").c_str(), &d), INVALID_HANDLE_VALUE);
  EXPECT_EQ(FindFirstFileA((dir_.string() + "/missing/*.txt").c_str(), &d), INVALID_HANDLE_VALUE);
  EXPECT_FALSE(FindNextFileA(INVALID_HANDLE_VALUE, &d));
  EXPECT_FALSE(FindClose(INVALID_HANDLE_VALUE));
  EXPECT_FALSE(FindClose(nullptr));
}

TEST_F(Win32Files, CreationTimeIsTheBirthTimeAndWriteTimeTheModificationTime) {
  fs::path p = dir_ / "f.txt";
  std::ofstream(p) << "x";
  // The first entry is the access time and the second the modification time. They differ by 500
  // ns, which is 5 ticks, so mixing them up or dropping the part below a second makes the test
  // fail.
  struct timespec ts[2] = {{1000000000, 0}, {1000000000, 500}};
  ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), ts, 0), 0);
  struct statx stx;
  ASSERT_EQ(statx(AT_FDCWD, p.c_str(), 0, STATX_BTIME, &stx), 0);
  auto files = List("f.txt");
  ASSERT_EQ(files.size(), 1u);
  const WIN32_FIND_DATAA& d = files["f.txt"];
  EXPECT_EQ(Ticks(d.ftLastWriteTime), TicksOf(1000000000, 500));
  EXPECT_EQ(Ticks(d.ftLastAccessTime), TicksOf(1000000000, 0));
  // Not every file system records a birth time; the returned mask tells whether the field was
  // filled in.
  if (stx.stx_mask & STATX_BTIME)
    EXPECT_EQ(Ticks(d.ftCreationTime), TicksOf(stx.stx_btime.tv_sec, stx.stx_btime.tv_nsec));
  else
    EXPECT_EQ(Ticks(d.ftCreationTime), TicksOf(1000000000, 500));  // no birth time: the modification time
}

TEST_F(Win32Files, LinksAreDescribedByWhatTheyLeadTo) {
  fs::create_directories(dir_ / "real");
  fs::create_directory_symlink(dir_ / "real", dir_ / "to_dir.txt");
  fs::create_symlink(dir_ / "nowhere", dir_ / "dangling.txt");
  auto files = List("*.txt");
  // The folder "real" does not match the mask, so just the two links are listed. The dangling one
  // must still appear, although its target does not exist.
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files["to_dir.txt"].dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(files["dangling.txt"].dwFileAttributes, FILE_ATTRIBUTE_NORMAL);
}

TEST_F(Win32Files, CreateAndDelete) {
  const std::string sub = (dir_ / "log").string();
  EXPECT_TRUE(CreateDirectoryA(sub.c_str(), nullptr));
  EXPECT_FALSE(CreateDirectoryA(sub.c_str(), nullptr));  // exists already
  EXPECT_TRUE(fs::is_directory(sub));
  EXPECT_FALSE(DeleteFileA(sub.c_str()));  // never a folder
  EXPECT_TRUE(fs::is_directory(sub));
  const std::string file = sub + "/a.txt";
  std::ofstream(file) << "x";
  EXPECT_TRUE(DeleteFileA(file.c_str()));
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(DeleteFileA(file.c_str()));
  // The parent folder "no" does not exist, and missing parents are not created on the way.
  EXPECT_FALSE(CreateDirectoryA((dir_ / "no/such").c_str(), nullptr));
}

}  // namespace
