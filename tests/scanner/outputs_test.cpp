// The output pass with real files, the real sound daemon and the keyboard queue: the screen
// texts through the user-interface layer's recorder, the batch text files in a temporary folder,
// the sounds identified in what the null sink's monitor recorded.
#include "scanner/scan_outputs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "platform/ui/ui_controls.h"
#include "platform/win32/win32.h"
#include "scanner/scan_filters.h"
#include "tests/platform/winmm/pulse_daemon.h"
#include "tests/scanner/softkb_fixture.h"

using namespace testing_softkb;
namespace fs = std::filesystem;

namespace {

// A batch as the filters leave it: owned entry texts appended, the tick of the last addition.
struct Batch {
  ResultBatch b{};
  explicit Batch(int64_t first_time = 1735700000) { b.s64FirstTime = first_time; }
  ~Batch() {
    for (uint32_t i = 0; i < b.u32Count; ++i) free(b.apszText[i]);
  }
  void Add(const char* text) {
    b.apszText[b.u32Count++] = strdup(text);
    b.u32LastAddTick = GetTickCount();
  }
};

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Name of the batch file for a first-code time, formatted independently of the pass.
std::string BatchFileName(int64_t t) {
  time_t tt = static_cast<time_t>(t);
  struct tm tm;
  localtime_r(&tt, &tm);
  char name[64];
  strftime(name, sizeof(name), "%Y_%m_%d_%H_%M_%S.txt", &tm);
  return name;
}

class OutputsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LogPath();
    ui::ResetRecording();
    char tmpl[] = "/tmp/vondrel-outputs-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    fs::create_directory(dir_ / "txt");
    snprintf(d_->dlg.m_szTxtFilePath, sizeof(d_->dlg.m_szTxtFilePath), "%s", (dir_ / "txt").c_str());
    snprintf(d_->dlg.m_szBarcodeTxtEnd, sizeof(d_->dlg.m_szBarcodeTxtEnd), "\r\n");
    d_->dlg.m_bOutputTxt = 1;
    d_->dlg.m_bOutputAudio = 0;
    d_->dlg.m_bOutputKeyevent = 1;
    d_->dlg.m_bOutputWebsocket = 0;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  void Pass(Batch& batch) { _MyResultOutput(&d_->dlg, &batch.b, &state_); }
  std::vector<std::string> Texts(ui::Window w, int id) { return ui::RecordedTexts(w, id); }

  std::unique_ptr<DlgWithLists> d_ = MakeDlg();
  OutputPassState state_;
  fs::path dir_;
};

TEST_F(OutputsTest, AFrameOfThreeCodesAppendsThreeLinesAndSetsTheCountOnce) {
  Batch batch;
  batch.Add("4006381333931");
  Pass(batch);
  batch.Add("A1");
  batch.Add("B2");
  batch.Add("C3");
  Pass(batch);
  Pass(batch);  // a later frame without a new code
  EXPECT_EQ(Texts(ui::Window::kMain, 1006),
            (std::vector<std::string>{"4006381333931\r\n", "4006381333931\r\nA1\r\nB2\r\nC3\r\n"}));
  EXPECT_EQ(Texts(ui::Window::kMain, 1007), (std::vector<std::string>{"1", "4"}));
  EXPECT_TRUE(Texts(ui::Window::kCount, 1022).empty());
  EXPECT_EQ(ReadFile(dir_ / "txt" / BatchFileName(batch.b.s64FirstTime)),
            "4006381333931\r\nA1\r\nB2\r\nC3\r\n");
  EXPECT_EQ(d_->Queued(), (std::vector<std::string>{"4006381333931", "A1", "B2", "C3"}));
  EXPECT_EQ(state_.u32OutputCount, 4u);
}

TEST_F(OutputsTest, TheShownCountWindowGetsTheCountInsteadOfTheMainLabel) {
  d_->dlg.m_dlgFly1.m_bShown = 1;
  Batch batch;
  batch.Add("X");
  Pass(batch);
  EXPECT_EQ(Texts(ui::Window::kCount, 1022), (std::vector<std::string>{"1"}));
  EXPECT_TRUE(Texts(ui::Window::kMain, 1007).empty());
}

TEST_F(OutputsTest, TheBatchFileJoinsEntriesWithTheSeparator) {
  struct Case {
    const char* what;
    const char* separator;
    std::vector<const char*> entries;
    const char* expect;  // nullptr: no file
  } cases[] = {
      {"CR LF", "\r\n", {"a", "b"}, "a\r\nb\r\n"},
      {"comma", ",", {"a", "b"}, "a,b,"},
      {"empty separator", "", {"a", "b"}, "ab"},
      {"empty entry and separator", "", {""}, nullptr},
      {"empty entry", "\n", {""}, "\n"},
  };
  int64_t t = 1735700000;
  for (const Case& c : cases) {
    snprintf(d_->dlg.m_szBarcodeTxtEnd, sizeof(d_->dlg.m_szBarcodeTxtEnd), "%s", c.separator);
    Batch batch(t += 10);  // one file per case
    for (const char* e : c.entries) batch.Add(e);
    state_ = OutputPassState{};
    Pass(batch);
    fs::path file = dir_ / "txt" / BatchFileName(batch.b.s64FirstTime);
    if (c.expect == nullptr) {
      EXPECT_FALSE(fs::exists(file)) << c.what;
    } else {
      EXPECT_EQ(ReadFile(file), c.expect) << c.what;
    }
  }
}

TEST_F(OutputsTest, TwoBatchesStartedInTheSameSecondShareOneFile) {
  const int64_t t = 1735711111;
  {
    Batch first(t);
    first.Add("first-1");
    first.Add("first-2");
    Pass(first);
  }
  state_ = OutputPassState{};  // the batch clear
  Batch second(t);
  second.Add("second-1");
  Pass(second);
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(dir_ / "txt")) files.push_back(e.path());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].filename(), BatchFileName(t));
  EXPECT_EQ(ReadFile(files[0]), "first-1\r\nfirst-2\r\nsecond-1\r\n");
}

// A text file that cannot be written logs one FAILED line per batch, with its path and the
// errno text; the list and the keyboard queue still get every entry. The first pass of each
// case writes; then the folder or the file is broken for the batch's two further passes, and
// for the next batch, whose first pass makes a removed folder again.
TEST_F(OutputsTest, TextFileFailuresLogOnceABatchAndTheOtherOutputsGoOn) {
  struct Case {
    const char* what;
    void (*breakIt)(const fs::path& folder, const fs::path& file);
    const char* error;  // strerror text in the FAILED line
    bool recovers;      // the next batch writes its file (of another name)
  } cases[] = {
      {"folder removed", [](const fs::path& folder, const fs::path&) { fs::remove_all(folder); },
       "No such file or directory", true},
      {"a file in the folder's place",
       [](const fs::path& folder, const fs::path&) {
         fs::remove_all(folder);
         std::ofstream(folder) << "not a folder";
       },
       "Not a directory", false},
      {"a folder in the file's place",
       [](const fs::path&, const fs::path& file) {
         fs::remove(file);
         fs::create_directory(file);
       },
       "Is a directory", true},
  };
  int64_t t = 1735720000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path folder = dir_ / "txt";
    fs::remove_all(folder);
    fs::create_directory(folder);
    Batch batch(t += 10);
    const fs::path file = folder / BatchFileName(batch.b.s64FirstTime);
    state_ = OutputPassState{};
    batch.Add("a");
    Pass(batch);
    ASSERT_EQ(ReadFile(file), "a\r\n");
    c.breakIt(folder, file);
    size_t mark = LogMark();
    batch.Add("b");
    Pass(batch);
    batch.Add("c");
    Pass(batch);
    std::vector<std::string> log = LogSince(mark);
    EXPECT_EQ(CountLines(log, "FAILED"), 1) << "once per batch";
    EXPECT_EQ(CountLines(log, file.string() + ": " + c.error), 1);
    const std::string list = Texts(ui::Window::kMain, 1006).back();
    EXPECT_EQ(list.substr(list.size() - 9), "a\r\nb\r\nc\r\n");
    std::vector<std::string> queued = d_->Queued();
    ASSERT_GE(queued.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(queued.end() - 3, queued.end()), (std::vector<std::string>{"a", "b", "c"}));
    // The next batch: one more line when it fails again, its file when the folder was removed.
    state_ = OutputPassState{};
    Batch next(t += 5);
    next.Add("d");
    mark = LogMark();
    Pass(next);
    const fs::path nextFile = folder / BatchFileName(next.b.s64FirstTime);
    if (c.recovers) {
      EXPECT_EQ(ReadFile(nextFile), "d\r\n");
      EXPECT_EQ(CountLines(LogSince(mark), "FAILED"), 0);
    } else {
      EXPECT_EQ(CountLines(LogSince(mark), "FAILED"), 1);
    }
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
}

// A full disk, in a child of its own (its limits and mounts stay there): a pass whose write does
// not fit logs one FAILED line with "File too large" or "No space left on device", leaves the
// file as it was before the pass (no half entry, no empty new file), and the later passes of the
// batch log nothing more. The full disk is the process's file-size limit with SIGXFSZ ignored,
// and where the child may mount one, a 64 KiB tmpfs; a read-only tmpfs is the read-only folder.
class OutputsFullDiskTest : public OutputsTest {
 protected:
  // In a child: a 64 KiB tmpfs over the folder, in a mount namespace of the child's own.
  static bool MountTmpfs(const fs::path& folder, unsigned long flags) {
    return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount("tmpfs", folder.c_str(), "tmpfs", flags, "size=64k") == 0;
  }
  // Whether a child may mount here (root in a container without the right may not).
  bool CanMount() {
    int status = -1;
    EXPECT_EXIT(std::_Exit(MountTmpfs(dir_ / "txt", 0) ? 3 : 2),
                [&status](int s) {
                  status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
                  return true;
                },
                "");
    return status == 3;
  }

  // In the child: fills the disk through the passes; exits 0 when everything held, 2 when the
  // disk cannot be made, 1 (with the reason on standard error) otherwise.
  [[noreturn]] void FillDisk(bool tmpfs) {
    const fs::path folder = dir_ / "txt";
    const char* error = "File too large";
    if (tmpfs) {
      error = "No space left on device";
      if (!MountTmpfs(folder, 0)) std::_Exit(2);
      // Room for one page only: fewer codes than a batch holds fill it.
      std::ofstream(folder / "filler", std::ios::binary) << std::string(60 * 1024, 'f');
    } else {
      signal(SIGXFSZ, SIG_IGN);
      struct rlimit limit = {1000, 1000};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) std::_Exit(2);
    }
    auto fail = [](const std::string& why) {
      fprintf(stderr, "%s\n", why.c_str());
      std::_Exit(1);
    };
    d_->dlg.m_bOutputKeyevent = 0;  // more codes than the queue holds; the list shows them all
    auto code = [](int n) {
      char sz[16];
      snprintf(sz, sizeof sz, "%03d", n);
      return std::string(100, 'x') + sz;  // 105 bytes a line with its CR LF
    };
    Batch batch(1735730000);
    const fs::path file = folder / BatchFileName(batch.b.s64FirstTime);
    size_t mark = LogMark();
    int passes = 0;
    while (CountLines(LogSince(mark), "FAILED") == 0 && passes < 120) {
      batch.Add(code(passes++).c_str());
      Pass(batch);
    }
    std::vector<std::string> log = LogSince(mark);
    if (CountLines(log, file.string() + ": " + error) != 1) fail("no FAILED line with the path and " + std::string(error));
    const std::string kept = ReadFile(file);
    if (kept.size() % 105 != 0 || kept.size() / 105 + 1 != static_cast<size_t>(passes))
      fail("the file holds " + std::to_string(kept.size()) + " bytes after " + std::to_string(passes) + " passes");
    batch.Add("more");
    Pass(batch);
    if (CountLines(LogSince(mark), "FAILED") != 1) fail("a second FAILED line in the batch");
    const std::string list = Texts(ui::Window::kMain, 1006).back();
    if (list.size() < 6 || list.compare(list.size() - 6, 6, "more\r\n") != 0) fail("the list lost codes");
    // On a full file system a new batch whose first write does not fit leaves no empty file.
    if (tmpfs) {
      int fd = open((folder / "filler").c_str(), O_WRONLY | O_APPEND);
      while (fd >= 0 && write(fd, "f", 1) == 1) {
      }
      close(fd);
      state_ = OutputPassState{};
      Batch next(1735730100);
      next.Add(code(0).c_str());
      Pass(next);
      if (fs::exists(folder / BatchFileName(next.b.s64FirstTime))) fail("an empty batch file was left");
    }
    std::_Exit(0);
  }
};

TEST_F(OutputsFullDiskTest, FileSizeLimit) { EXPECT_EXIT(FillDisk(false), ::testing::ExitedWithCode(0), ""); }

TEST_F(OutputsFullDiskTest, SmallTmpfs) {
  if (!CanMount()) GTEST_SKIP() << "no file system may be mounted here";
  EXPECT_EXIT(FillDisk(true), ::testing::ExitedWithCode(0), "");
}

// A read-only folder (for root too: a read-only file system) logs one FAILED line a batch.
TEST_F(OutputsFullDiskTest, ReadOnlyFolder) {
  if (!CanMount()) GTEST_SKIP() << "no file system may be mounted here";
  EXPECT_EXIT(
      {
        if (!MountTmpfs(dir_ / "txt", MS_RDONLY)) std::_Exit(2);
        Batch batch(1735740000);
        size_t mark = LogMark();
        batch.Add("a");
        Pass(batch);
        batch.Add("b");
        Pass(batch);
        const std::string file = (dir_ / "txt" / BatchFileName(batch.b.s64FirstTime)).string();
        std::vector<std::string> log = LogSince(mark);
        if (CountLines(log, "FAILED") != 1 || CountLines(log, file + ": Read-only file system") != 1) std::_Exit(1);
        if (d_->Queued() != std::vector<std::string>{"a", "b"}) std::_Exit(4);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(OutputsTest, SwitchedOffOutputsGetNothingAndThePassStillRecordsItsProgress) {
  d_->dlg.m_bOutputTxt = 0;
  d_->dlg.m_bOutputKeyevent = 0;
  Batch batch;
  batch.Add("one");
  batch.Add("two");
  uint32_t before = GetTickCount();
  Pass(batch);
  EXPECT_TRUE(fs::is_empty(dir_ / "txt"));
  EXPECT_EQ(d_->QueuedCount(), 0);
  EXPECT_EQ(Texts(ui::Window::kMain, 1006).size(), 1u) << "the screen has no switch";
  EXPECT_EQ(state_.u32OutputCount, 2u);
  EXPECT_GE(state_.u32LastOutputTick - before, 0u);
  EXPECT_LE(state_.u32LastOutputTick - before, 5000u);
}

TEST_F(OutputsTest, AFullKeyboardQueueDiscardsEachFurtherEntryWithALogLine) {
  Batch batch;
  for (int i = 0; i < 64; ++i) batch.Add(("code" + std::to_string(i)).c_str());
  Pass(batch);
  ASSERT_EQ(d_->QueuedCount(), 64);
  size_t mark = LogMark();
  batch.Add("late-1");
  batch.Add("late-2");
  Pass(batch);
  std::vector<std::string> log = LogSince(mark);
  EXPECT_EQ(CountLines(log, "discard late-1"), 1);
  EXPECT_EQ(CountLines(log, "discard late-2"), 1);
  EXPECT_EQ(CountLines(log, "INFO"), 2);
  EXPECT_EQ(d_->QueuedCount(), 64);
  std::string list = Texts(ui::Window::kMain, 1006).back();
  EXPECT_NE(list.find("late-2\r\n"), std::string::npos) << "the other outputs lost the entry";
  EXPECT_NE(ReadFile(dir_ / "txt" / BatchFileName(batch.b.s64FirstTime)).find("late-1\r\nlate-2\r\n"),
            std::string::npos);
}

TEST_F(OutputsTest, AnEntryLongerThanAnItemIsQueuedWholeInSeveralItems) {
  const std::string s127(127, 'x');
  const std::string s128(128, 'y');
  const std::string s254 = std::string(127, 'm') + std::string(127, 'n');
  const std::string s300 = std::string(127, 'a') + std::string(127, 'b') + std::string(46, 'c');
  Batch batch;
  batch.Add(s300.c_str());
  batch.Add(s127.c_str());
  batch.Add(s254.c_str());
  batch.Add("");
  batch.Add("short");
  Pass(batch);
  EXPECT_EQ(d_->Queued(), (std::vector<std::string>{std::string(127, 'a'), std::string(127, 'b'),
                                                    std::string(46, 'c'), s127, std::string(127, 'm'),
                                                    std::string(127, 'n'), "", "short"}));
  const int c = kSoftKBItemContinued;
  EXPECT_EQ(d_->LastBytes(), (std::vector<int>{c, c, 0, 0, c, 0, 0, 0}));
  // With room for one item only, a 127-byte entry still fits it; a two-item entry is discarded
  // whole, not cut.
  Batch fill;
  for (int i = 0; i < 55; ++i) fill.Add("f");
  state_ = OutputPassState{};
  Pass(fill);
  ASSERT_EQ(d_->QueuedCount(), 63);
  size_t mark = LogMark();
  Batch last;
  last.Add(s128.c_str());
  last.Add(s127.c_str());
  last.Add("late");
  state_ = OutputPassState{};
  Pass(last);
  std::vector<std::string> log = LogSince(mark);
  EXPECT_EQ(CountLines(log, "discard " + s128.substr(0, 60)), 1);
  EXPECT_EQ(CountLines(log, "discard late"), 1);
  EXPECT_EQ(CountLines(log, "discard " + s127.substr(0, 60)), 0);
  EXPECT_EQ(d_->Queued().back(), s127);
  EXPECT_EQ(d_->QueuedCount(), 64);
}

// --- sounds ------------------------------------------------------------------------------------

using testing_pulse::FindSamples;
using testing_pulse::kRate;
using testing_pulse::NoiseSamples;

class OutputsSoundTest : public OutputsTest {
 protected:
  void SetUp() override {
    OutputsTest::SetUp();
    ASSERT_TRUE(daemon_.Start()) << "pulseaudio did not start";
    // The pass plays "sound/..." relative to the current directory: a folder of distinct noises.
    ASSERT_EQ(getcwd(old_cwd_, sizeof(old_cwd_)), old_cwd_);
    fs::create_directory(dir_ / "sound");
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    sounds_["warn"] = NoiseSamples(kRate * 15 / 100, 1000);
    for (int n = 1; n <= 5; ++n) sounds_[std::to_string(n)] = NoiseSamples(kRate / 10, n);
    for (const auto& [name, samples] : sounds_)
      ASSERT_TRUE(testing_pulse::WriteWav("sound/" + name + ".wav", samples));
    d_->dlg.m_bOutputAudio = 1;
    ASSERT_TRUE(recorder_.Start());
  }
  void TearDown() override {
    recorder_.Stop();
    if (chdir(old_cwd_) != 0) ADD_FAILURE() << "chdir back";
    OutputsTest::TearDown();
  }
  // Expects exactly these sounds to reach the sink whole, in this order: waits (bounded) until
  // they have, then records on for longer than any sound lasts, so that one more would show.
  void ExpectPlayed(const std::vector<std::string>& expect) {
    recorder_.WaitUntil([&](const std::vector<int16_t>& rec) { return Found(rec) == expect; });
    recorder_.RecordOn(300);
    EXPECT_EQ(Found(recorder_.Stop()), expect);
  }
  // The sounds found whole in a recording, each time it played, in the order they played.
  std::vector<std::string> Found(const std::vector<int16_t>& rec) const {
    std::map<long, std::string> at;
    for (const auto& [name, samples] : sounds_) {
      for (long pos = FindSamples(rec, samples); pos >= 0;
           pos = FindSamples(rec, samples, 2, static_cast<size_t>(pos) + samples.size()))
        at[pos] = name;
    }
    std::vector<std::string> out;
    for (const auto& [pos, name] : at) out.push_back(name);
    return out;
  }
  // Lets time pass between two frames: the gaps that the count's pause is measured by.
  static void Wait(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

  testing_pulse::PulseDaemon daemon_;
  testing_pulse::MonitorRecorder recorder_;
  std::map<std::string, std::vector<int16_t>> sounds_;
  char old_cwd_[4096];
};

TEST_F(OutputsSoundTest, ThreeCodesInOneFrameSpeakTheNewCountOnce) {
  d_->dlg.m_u32TestAudioMS = 0;
  Batch batch;
  batch.Add("a");
  batch.Add("b");
  batch.Add("c");
  Pass(batch);
  Wait(250);
  Pass(batch);  // same count: not spoken again
  ExpectPlayed({"3"});
}

// Frames: code 1 added, 150 ms, a frame, a frame, code 2 added, 150 ms, a frame; then the codes
// leave the camera. With 0 ms each count is spoken on the frame of its addition; with 100 ms a
// count is spoken only on a frame whose previous pass came 100 ms or more after the addition.
TEST_F(OutputsSoundTest, TheCountWaitsForAPauseOfTestAudioMs) {
  struct Case {
    uint32_t ms;
    std::vector<std::string> expect;
  } cases[] = {{0, {"1", "2"}}, {100, {"1"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE("TestAudioMS " + std::to_string(c.ms));
    d_->dlg.m_u32TestAudioMS = c.ms;
    state_ = OutputPassState{};
    ASSERT_TRUE(recorder_.Start());
    Batch batch;
    batch.Add("one");
    Pass(batch);
    Wait(150);
    Pass(batch);
    Pass(batch);
    Wait(150);
    batch.Add("two");
    Pass(batch);
    Wait(150);
    Pass(batch);
    ExpectPlayed(c.expect);
  }
}

TEST_F(OutputsSoundTest, TheWarningPlaysOncePerBatchAndBeforeTheCount) {
  d_->dlg.m_u32TestAudioMS = 0;
  Batch batch;
  batch.Add("plain");
  state_.bWarnThisFrame = 1;
  auto t0 = std::chrono::steady_clock::now();
  Pass(batch);
  auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_GE(took, std::chrono::milliseconds(130)) << "the warning did not hold up the pass";
  EXPECT_EQ(state_.bWarned, 1);
  Wait(250);
  Pass(batch);  // a warned code again in the same batch
  ExpectPlayed({"warn", "1"});
}

TEST_F(OutputsSoundTest, WithTestAudioSyncTheCountHoldsUpThePass) {
  d_->dlg.m_u32TestAudioMS = 0;
  d_->dlg.m_bTestAudioSync = 1;
  Batch batch;
  batch.Add("x");
  auto t0 = std::chrono::steady_clock::now();
  Pass(batch);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(90));
  ExpectPlayed({"1"});
}

TEST_F(OutputsSoundTest, AudioSwitchedOffPlaysNothing) {
  d_->dlg.m_bOutputAudio = 0;
  d_->dlg.m_u32TestAudioMS = 0;
  Batch batch;
  batch.Add("x");
  state_.bWarnThisFrame = 1;
  Pass(batch);
  ExpectPlayed({});
  EXPECT_EQ(state_.bWarned, 0);
}

// The build makes the program's own sound files beside it.
TEST(SoundFiles, TheBuildMakesACountFileForEveryCountAndTheWarning) {
  const char* dir = getenv("VONDREL_SOUND_DIR");
  ASSERT_NE(dir, nullptr);
  std::vector<std::string> names = {"warn"};
  for (int n = 1; n <= 128; ++n) names.push_back(std::to_string(n));
  std::map<std::string, std::string> content;
  for (const std::string& name : names) {
    std::string data = ReadFile(fs::path(dir) / (name + ".wav"));
    ASSERT_GT(data.size(), 44u + 2205u * 2) << name << ".wav is missing or shorter than 50 ms";
    EXPECT_EQ(data.substr(0, 4), "RIFF") << name;
    EXPECT_EQ(data.substr(8, 4), "WAVE") << name;
    content[name] = data;
  }
  EXPECT_NE(content["1"], content["2"]);
  EXPECT_NE(content["12"], content["21"]);
}

}  // namespace
