// Profile files: reads over a table of small files, writes checked byte for byte, refused
// writes that must leave the file alone, and a reader racing a writer.
#include "platform/profile/profile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

class ProfileFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name)
      if (c == '/') c = '_';
    dir_ = fs::temp_directory_path() / ("profile_" + std::to_string(getpid()) + "_" + name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    path_ = (dir_ / "Tarvex批扫平台.ini").string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  void Put(const std::string& text) {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out << text;
  }
  std::string Content() {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Everything in the folder but the settings file itself (left-over temporary files).
  int Strays() {
    int n = 0;
    for (auto& e : fs::directory_iterator(dir_))
      if (e.path().string() != path_) ++n;
    return n;
  }

  fs::path dir_;
  std::string path_;
};

struct ReadCase {
  const char* label;
  const char* file;  // nullptr: no file
  const char* app;
  const char* key;
  DWORD size;
  const char* expected;
};

const ReadCase kReads[] = {
    {"names ignore letter case", "[SETTING]\r\nopenean13=1\r\n", "Setting", "OpenEAN13", 32, "1"},
    {"tool's spelling finds reader's key", "[Setting]\r\nOpenEAN13=1\r\n", "Setting", "OpenEan13", 32, "1"},
    {"blanks around names and values", "  [ Setting ]  \r\n \t KeyDelay \t=  25 ms \t\r\n", "Setting", "KeyDelay", 32,
     "25 ms"},
    {"missing key gives default", "[Setting]\r\nA=1\r\n", "Setting", "B", 32, "dflt"},
    {"missing section gives default", "[Db]\r\nB=1\r\n", "Setting", "B", 32, "dflt"},
    {"missing file gives default", nullptr, "Setting", "B", 32, "dflt"},
    {"empty value is empty, not the default", "[Setting]\r\nKeyDelay=\r\n", "Setting", "KeyDelay", 32, ""},
    {"blank value is empty", "[Setting]\r\nKeyDelay=   \r\n", "Setting", "KeyDelay", 32, ""},
    {"first of duplicate keys wins", "[Setting]\r\nK=first\r\nk=second\r\n", "Setting", "K", 32, "first"},
    {"comment is no key", "[Setting]\r\n;K=commented\r\n  ; K=again\r\nK=real\r\n", "Setting", "K", 32, "real"},
    {"line without equals is no key", "[Setting]\r\nK\r\nK=v\r\n", "Setting", "K", 32, "v"},
    {"key of another section not seen", "[Setting]\r\nA=1\r\n[Db]\r\nK=db\r\n", "Setting", "K", 32, "dflt"},
    {"key before any section not seen", "K=top\r\n[Setting]\r\nA=1\r\n", "Setting", "K", 32, "dflt"},
    {"section twice: key of second part found", "[Setting]\r\nA=1\r\n[Db]\r\nX=2\r\n[setting]\r\nK=late\r\n",
     "Setting", "K", 32, "late"},
    {"section twice: first appearance wins", "[Setting]\r\nK=early\r\n[Db]\r\n[Setting]\r\nK=late\r\n", "Setting",
     "K", 32, "early"},
    {"value of 40 characters cut to 31", "[Setting]\r\nK=0123456789012345678901234567890123456789\r\n", "Setting",
     "K", 32, "0123456789012345678901234567890"},
    {"LF line ends", "[Setting]\nA=1\nK=lf\nB=2\n", "Setting", "K", 32, "lf"},
    {"no final line end", "[Setting]\r\nA=1\r\nK=last", "Setting", "K", 32, "last"},
    {"equals inside the value", "[Setting]\r\nK=a=b\r\n", "Setting", "K", 32, "a=b"},
    {"UTF-8 bytes kept", "[Setting]\r\nTxtDir=扫描结果\r\n", "Setting", "TxtDir", 32, "扫描结果"},
    {"UTF-8 names match exactly", "[设置]\r\n键=值\r\n", "设置", "键", 32, "值"},
    {"backslashes kept", "[Setting]\r\nBarcodeTxtEnd=\\r\\n\r\n", "Setting", "BarcodeTxtEnd", 32, "\\r\\n"},
    {"matching quotes dropped", "[Setting]\r\nK=\" a b \"\r\n", "Setting", "K", 32, " a b "},
    {"single quotes dropped", "[Setting]\r\nK='x'\r\n", "Setting", "K", 32, "x"},
    {"unmatched quote kept", "[Setting]\r\nK=\"x\r\n", "Setting", "K", 32, "\"x"},
    {"lone quote kept", "[Setting]\r\nK=\"\r\n", "Setting", "K", 32, "\""},
    {"buffer of one byte", "[Setting]\r\nK=abc\r\n", "Setting", "K", 1, ""},
    {"section without closing bracket", "[Setting\r\nK=v\r\n", "Setting", "K", 32, "v"},
    {"names given with blanks", "[Setting]\r\nK=v\r\n", " Setting ", " K ", 32, "v"},
};

TEST_F(ProfileFile, ReadsTableOfFiles) {
  for (const ReadCase& c : kReads) {
    SCOPED_TRACE(c.label);
    if (c.file != nullptr)
      Put(c.file);
    else
      fs::remove(path_);
    char buf[64];
    memset(buf, 'x', sizeof(buf));
    DWORD n = GetPrivateProfileStringA(c.app, c.key, "dflt", buf, c.size, path_.c_str());
    EXPECT_STREQ(buf, c.expected);
    EXPECT_EQ(n, strlen(c.expected));
    EXPECT_EQ(buf[c.size], 'x') << "wrote past the buffer";
  }
}

TEST_F(ProfileFile, ReadDefaultsAndDegenerateArguments) {
  char buf[8];
  EXPECT_EQ(GetPrivateProfileStringA("S", "K", "ab  \t", buf, sizeof(buf), path_.c_str()), 2u);
  EXPECT_STREQ(buf, "ab") << "trailing blanks of the default are dropped";
  EXPECT_EQ(GetPrivateProfileStringA("S", "K", nullptr, buf, sizeof(buf), path_.c_str()), 0u);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(GetPrivateProfileStringA("S", "K", "0123456789", buf, sizeof(buf), path_.c_str()), 7u);
  EXPECT_STREQ(buf, "0123456");
  memset(buf, 'x', sizeof(buf));
  EXPECT_EQ(GetPrivateProfileStringA("S", "K", "d", buf, 0, path_.c_str()), 0u);
  EXPECT_EQ(buf[0], 'x') << "size 0 writes nothing";
  EXPECT_EQ(GetPrivateProfileStringA("S", "K", "d", nullptr, 8, path_.c_str()), 0u);
  Put("[S]\r\nK=v\r\n");
  EXPECT_EQ(GetPrivateProfileStringA("S", nullptr, "d", buf, sizeof(buf), path_.c_str()), 0u);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(GetPrivateProfileStringA(nullptr, "K", "d", buf, sizeof(buf), path_.c_str()), 0u);
  EXPECT_STREQ(buf, "");
  // A folder in place of the file reads as a missing file.
  EXPECT_EQ(GetPrivateProfileStringA("S", "K", "d", buf, sizeof(buf), dir_.c_str()), 1u);
  EXPECT_STREQ(buf, "d");
}

struct WriteCase {
  const char* label;
  const char* before;  // nullptr: no file
  const char* app;
  const char* key;
  const char* value;
  const char* after;
};

const WriteCase kWrites[] = {
    {"creates a missing file", nullptr, "Setting", "CameraByDb", "1", "[Setting]\r\nCameraByDb=1\r\n"},
    {"replaces one key, keeps every other line",
     "; made by hand\r\n[Setting]\r\nA = 1\r\n\r\n  ; note\r\nK  =  old  \r\nB=2\r\n[Db]\r\nK=db\r\n", "Setting", "K",
     "new", "; made by hand\r\n[Setting]\r\nA = 1\r\n\r\n  ; note\r\nK=new\r\nB=2\r\n[Db]\r\nK=db\r\n"},
    {"keeps the file's spelling of the key", "[Setting]\r\nOpenEAN13=1\r\n", "setting", "OpenEan13", "0",
     "[Setting]\r\nOpenEAN13=0\r\n"},
    {"keeps the indentation of the key", "[Setting]\r\n\t K=1\r\n", "Setting", "K", "2", "[Setting]\r\n\t K=2\r\n"},
    {"adds a key after the section's last key", "[Setting]\r\nA=1\r\n\r\n; about Db\r\n[Db]\r\nCount=0\r\n",
     "Setting", "K", "v", "[Setting]\r\nA=1\r\nK=v\r\n\r\n; about Db\r\n[Db]\r\nCount=0\r\n"},
    {"adds a key under an empty section", "[Setting]\r\n[Db]\r\n", "Setting", "K", "v",
     "[Setting]\r\nK=v\r\n[Db]\r\n"},
    {"adds a section at the end", "[Db]\r\nCount=0\r\n", "Setting", "K", "v", "[Db]\r\nCount=0\r\n[Setting]\r\nK=v\r\n"},
    {"ends an unfinished last line first", "[Db]\r\nCount=0", "Setting", "K", "v",
     "[Db]\r\nCount=0\r\n[Setting]\r\nK=v\r\n"},
    {"adds a key after an unfinished last line", "[Setting]\r\nA=1", "Setting", "K", "v",
     "[Setting]\r\nA=1\r\nK=v\r\n"},
    {"replaces an unfinished last line", "[Setting]\r\nK=1", "Setting", "K", "22", "[Setting]\r\nK=22"},
    {"LF file gets LF lines", "[Setting]\nA=1\n", "Setting", "K", "v", "[Setting]\nA=1\nK=v\n"},
    {"replaces only the first duplicate", "[Setting]\r\nK=1\r\nK=2\r\n", "Setting", "K", "9",
     "[Setting]\r\nK=9\r\nK=2\r\n"},
    {"section twice: replaces the key where it is", "[Setting]\r\nA=1\r\n[Db]\r\n[Setting]\r\nK=1\r\n", "Setting",
     "K", "2", "[Setting]\r\nA=1\r\n[Db]\r\n[Setting]\r\nK=2\r\n"},
    {"section twice: new key joins the first part", "[Setting]\r\nA=1\r\n[Db]\r\n[Setting]\r\nB=1\r\n", "Setting",
     "K", "v", "[Setting]\r\nA=1\r\nK=v\r\n[Db]\r\n[Setting]\r\nB=1\r\n"},
    {"UTF-8 value written byte for byte", "[Setting]\r\nTxtDir=txt\r\n", "Setting", "TxtDir", "批扫结果",
     "[Setting]\r\nTxtDir=批扫结果\r\n"},
    {"backslashes written as they are", nullptr, "Setting", "BarcodeTxtEnd", "\\r\\n",
     "[Setting]\r\nBarcodeTxtEnd=\\r\\n\r\n"},
    {"empty value", "[Setting]\r\nK=1\r\n", "Setting", "K", "", "[Setting]\r\nK=\r\n"},
    {"empty file", "", "Setting", "K", "v", "[Setting]\r\nK=v\r\n"},
};

TEST_F(ProfileFile, WritesTableOfFiles) {
  for (const WriteCase& c : kWrites) {
    SCOPED_TRACE(c.label);
    if (c.before != nullptr)
      Put(c.before);
    else
      fs::remove(path_);
    EXPECT_TRUE(WritePrivateProfileStringA(c.app, c.key, c.value, path_.c_str()));
    EXPECT_EQ(Content(), c.after);
    EXPECT_EQ(Strays(), 0) << "temporary file left behind";
    char buf[32];
    GetPrivateProfileStringA(c.app, c.key, "dflt", buf, sizeof(buf), path_.c_str());
    EXPECT_STREQ(buf, c.value) << "reads back what it wrote";
  }
}

TEST_F(ProfileFile, SaveOfManyKeysKeepsTheirOrder) {
  const char* keys[] = {"CameraByDb", "CameraIndex", "ResolutionIndex", "OpenEan13", "WarnEan13"};
  for (const char* k : keys) ASSERT_TRUE(WritePrivateProfileStringA("Setting", k, "0", path_.c_str()));
  ASSERT_TRUE(WritePrivateProfileStringA("Setting", "CameraIndex", "2", path_.c_str()));
  EXPECT_EQ(Content(),
            "[Setting]\r\nCameraByDb=0\r\nCameraIndex=2\r\nResolutionIndex=0\r\nOpenEan13=0\r\nWarnEan13=0\r\n");
}

struct RefusedCase {
  const char* label;
  const char* app;
  const char* key;
  const char* value;
};

const RefusedCase kRefused[] = {
    {"no section", nullptr, "K", "v"},
    {"no key", "Setting", nullptr, "v"},
    {"no value", "Setting", "K", nullptr},
    {"empty section", " ", "K", "v"},
    {"empty key", "Setting", "", "v"},
    {"value with LF", "Setting", "K", "a\nB=injected"},
    {"value with CR", "Setting", "K", "a\rb"},
    {"key with equals", "Setting", "K=1", "v"},
    {"key with LF", "Setting", "K\n[Db]", "v"},
    {"key that reads as a section", "Setting", "[Db]", "v"},
    {"key that reads as a comment", "Setting", ";K", "v"},
    {"section with bracket", "Set]ting", "K", "v"},
    {"section with LF", "Setting\n", "K", "v"},
};

TEST_F(ProfileFile, RefusedWritesLeaveTheFileAlone) {
  const std::string before = "[Setting]\r\nK=1\r\n";
  for (const RefusedCase& c : kRefused) {
    SCOPED_TRACE(c.label);
    Put(before);
    errno = 0;
    EXPECT_FALSE(WritePrivateProfileStringA(c.app, c.key, c.value, path_.c_str()));
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(Content(), before);
    EXPECT_EQ(Strays(), 0);
  }
}

TEST_F(ProfileFile, FailedWritesLeaveNoTrace) {
  // A path that exists but cannot be read as a file must not be replaced by a one-key file.
  fs::path folder = dir_ / "folder.ini";
  fs::create_directory(folder);
  fs::path inner = folder / "keep.txt";
  std::ofstream(inner) << "x";
  EXPECT_FALSE(WritePrivateProfileStringA("Setting", "K", "v", folder.c_str()));
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_TRUE(fs::exists(inner));
  // A missing folder is not created.
  std::string missing = (dir_ / "no" / "such.ini").string();
  EXPECT_FALSE(WritePrivateProfileStringA("Setting", "K", "v", missing.c_str()));
  EXPECT_FALSE(fs::exists(dir_ / "no"));
  EXPECT_FALSE(WritePrivateProfileStringA("Setting", "K", "v", ""));
  EXPECT_EQ(Strays(), 1) << "only the folder made above";
}

TEST_F(ProfileFile, ReplaceKeepsPermissions) {
  Put("[Setting]\r\nK=1\r\n");
  ASSERT_EQ(chmod(path_.c_str(), 0640), 0);
  ASSERT_TRUE(WritePrivateProfileStringA("Setting", "K", "2", path_.c_str()));
  struct stat st;
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(ProfileFile, NewFileFollowsTheUmask) {
  mode_t old = umask(027);
  bool ok = WritePrivateProfileStringA("Setting", "K", "1", path_.c_str());
  umask(old);
  ASSERT_TRUE(ok);
  struct stat st;
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// A reader running while the file is rewritten over and over must always find the key at the
// end of a large file: a writer that truncated and refilled the file in place would let it see
// a short file now and then.
TEST_F(ProfileFile, ReaderNeverSeesATornFile) {
  std::string big = "[Setting]\r\n";
  for (int i = 0; i < 4000; ++i) big += "Filler" + std::to_string(i) + "=0123456789abcdef0123456789\r\n";
  big += "Last=end\r\n";
  Put(big);
  std::atomic<bool> done{false};
  std::atomic<int> torn{0}, reads{0};
  std::thread reader([&] {
    char buf[32];
    while (!done.load() || reads.load() < 20) {
      GetPrivateProfileStringA("Setting", "Last", "", buf, sizeof(buf), path_.c_str());
      if (strcmp(buf, "end") != 0) torn.fetch_add(1);
      reads.fetch_add(1);
    }
  });
  for (int i = 0; i < 60; ++i)
    ASSERT_TRUE(WritePrivateProfileStringA("Setting", "Filler0", std::to_string(i).c_str(), path_.c_str()));
  done = true;
  reader.join();
  EXPECT_EQ(torn.load(), 0) << "of " << reads.load() << " reads";
  EXPECT_EQ(Strays(), 0);
}

// The file calls of the layer with one failure on demand, as a test wraps the system's: counts
// the opens for reading, and fails the first call of the chosen kind with the chosen errno.
struct FailingCalls {
  enum What { kNone, kOpenForWriting, kWrite, kFsync, kRename };
  static inline What fail = kNone;
  static inline int error = 0;
  static inline std::atomic<int> readOpens{0};

  static int Open(const char* path, int flags, mode_t mode) {
    if ((flags & O_ACCMODE) == O_RDONLY) ++readOpens;
    if ((flags & O_CREAT) != 0 && fail == kOpenForWriting) return Fail();
    return open(path, flags, mode);
  }
  static ssize_t Write(int fd, const void* buf, size_t count) {
    if (fail == kWrite) {
      // Part of the data goes out first, as on a disk that fills up.
      if (count > 1) return write(fd, buf, count / 2);
      return Fail();
    }
    return write(fd, buf, count);
  }
  static int Fsync(int fd) { return fail == kFsync ? Fail() : fsync(fd); }
  static int Rename(const char* from, const char* to) { return fail == kRename ? Fail() : rename(from, to); }
  static int Fail() {
    errno = error;
    return -1;
  }
  static constexpr profile::FileCalls kCalls = {Open, nullptr, Write, Fsync, nullptr, Rename};
};

class ProfileFaults : public ProfileFile {
 protected:
  void SetUp() override {
    ProfileFile::SetUp();
    FailingCalls::fail = FailingCalls::kNone;
    FailingCalls::readOpens = 0;
    profile::SetFileCalls(&FailingCalls::kCalls);
  }
  void TearDown() override {
    profile::SetFileCalls(nullptr);
    ProfileFile::TearDown();
  }
};

// Every way the replace can fail leaves the original file byte for byte and no temporary file.
TEST_F(ProfileFaults, AFailedReplaceKeepsTheOriginalIntact) {
  struct Case {
    const char* what;
    FailingCalls::What fail;
    int error;
  } cases[] = {
      {"no write access to the folder", FailingCalls::kOpenForWriting, EACCES},
      {"no room", FailingCalls::kWrite, ENOSPC},
      {"the flush to disk fails", FailingCalls::kFsync, EIO},
      {"the rename is refused", FailingCalls::kRename, EXDEV},
  };
  const std::string original = "[Setting]\r\nOutputTxt=1\r\n; a comment\r\nKeyDelay=50\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Put(original);
    FailingCalls::fail = c.fail;
    FailingCalls::error = c.error;
    errno = 0;
    EXPECT_FALSE(WritePrivateProfileStringA("Setting", "KeyDelay", "25", path_.c_str()));
    EXPECT_EQ(errno, c.error);
    EXPECT_EQ(Content(), original);
    EXPECT_EQ(Strays(), 0);
    // Once the fault is gone the same write goes through.
    FailingCalls::fail = FailingCalls::kNone;
    EXPECT_TRUE(WritePrivateProfileStringA("Setting", "KeyDelay", "25", path_.c_str()));
    EXPECT_EQ(Content(), "[Setting]\r\nOutputTxt=1\r\n; a comment\r\nKeyDelay=25\r\n");
  }
}

// What is not a regular file, or is larger than 1 MiB, reads as missing (a FIFO or a device is
// never even opened) and is never replaced.
TEST_F(ProfileFaults, OnlyRegularFilesUpTo1MiBAreRead) {
  const std::string big = "[Setting]\r\nK=big\r\n" + std::string(profile::kMaxFileSize, ';');
  std::string exact = "[Setting]\r\nK=exact\r\n;";
  exact += std::string(profile::kMaxFileSize - exact.size(), ';');
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;
    profile::Load load;
    int writeError;  // 0: the write goes through
    bool opened;
  } cases[] = {
      {"a FIFO", [](const std::string& p) { mkfifo(p.c_str(), 0644); }, profile::Load::kNotRegular, EINVAL, false},
      {"a link to a device", [](const std::string& p) { fs::create_symlink("/dev/zero", p); },
       profile::Load::kNotRegular, EINVAL, false},
      {"a folder", [](const std::string& p) { fs::create_directory(p); }, profile::Load::kNotRegular, EISDIR, false},
      {"one byte over 1 MiB", [&](const std::string& p) { std::ofstream(p, std::ios::binary) << big; },
       profile::Load::kTooLarge, EFBIG, false},
      {"exactly 1 MiB", [&](const std::string& p) { std::ofstream(p, std::ios::binary) << exact; },
       profile::Load::kRead, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = (dir_ / c.what).string();
    c.make(path);
    FailingCalls::readOpens = 0;
    profile::Snapshot file(path.c_str());
    EXPECT_EQ(file.load(), c.load);
    char buf[32];
    GetPrivateProfileStringA("Setting", "K", "default", buf, sizeof(buf), path.c_str());
    EXPECT_STREQ(buf, c.load == profile::Load::kRead ? "exact" : "default");
    EXPECT_EQ(FailingCalls::readOpens.load() > 0, c.opened);
    errno = 0;
    EXPECT_EQ(WritePrivateProfileStringA("Setting", "K", "new", path.c_str()), c.writeError == 0);
    if (c.writeError != 0) {
      EXPECT_EQ(errno, c.writeError);
    }
  }
  EXPECT_EQ(fs::file_size(dir_ / "one byte over 1 MiB"), big.size()) << "a refused file stays as it was";
}

}  // namespace
