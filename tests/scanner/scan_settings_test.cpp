// Reading the settings file and choosing the camera, against settings files written the way the
// settings tool writes them and scripted camera lists. Every run happens in a child process of
// its own: the log file is opened once per process, and the failures end the process.
#include "scanner/scan_settings.h"
#include "tests/support/test_run.h"
#include "tests/tqv/tqv_log_capture.h"

#include <gtest/gtest-spi.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/profile/profile.h"
#include "platform/ui/ui_controls.h"
#include "tqv/tqv_debug.h"
#include "tqv/tqv_win_usb_camera.h"

namespace fs = std::filesystem;

namespace {

// Function name expected on the log lines of the whole pass. The key tests compare it line by
// line, so a line logged under another name fails them.
const char* const kFn = "CVondrelDlg::OnInitDialog";
// The box texts are compared byte for byte. This one carries %u and the next %d, which shows when
// the index is -1: the camera box reads 4294967295, the resolution box reads -1.
const std::string kNoCamera = "找不到高拍仪%u。\r\n点击确定按钮退出程序。";
const std::string kNoResolution = "找不到分辨率%d。\r\n点击确定按钮退出程序。";
const std::string kDbError = "设备数据库信息错误。\r\n点击确定按钮退出程序。";
const std::string kDbNotFound = "根据设备数据库找不到高拍仪。\r\n建议手动指定高拍仪索引。\r\n点击确定按钮退出程序。";

// Replaces the first '%' and the one character after it, so "%u" and "%d" are handled alike. A
// format without '%' makes replace throw std::out_of_range.
std::string With(const std::string& format, const std::string& value) {
  std::string out = format;
  out.replace(out.find('%'), 2, value);
  return out;
}

// A file that cannot be opened gives an empty string, so a child that logged nothing simply parses
// to no lines.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

using tqv_test::LogLine;

// The log's lines with their levels unpadded ("INFO", "DEBUG", "FAILED"); other text is dropped.
std::vector<LogLine> ParseLog(const std::string& text) {
  std::vector<LogLine> out;
  // Each line is taken by value, because the trimming below changes its level.
  for (LogLine l : tqv_test::ParseLogLines(text)) {
    // back() on an empty string is undefined, so a line without a level has to be dropped before
    // the trimming.
    if (l.level.empty()) continue;
    while (l.level.back() == ' ') l.level.pop_back();
    out.push_back(l);
  }
  return out;
}

// Keeps order and duplicates, so comparing the result with an expected list also catches lines
// that are extra, missing or out of place.
std::vector<std::string> Messages(const std::vector<LogLine>& log) {
  std::vector<std::string> out;
  for (const LogLine& l : log) out.push_back(l.message);
  return out;
}

// Compares whole messages, not parts: "m_u32KeyDelay 5" does not match "m_u32KeyDelay 50".
bool Contains(const std::vector<std::string>& v, const std::string& s) {
  for (const std::string& x : v)
    if (x == s) return true;
  return false;
}

// One scripted camera. The path matters most to the database tests, as their entries are matched
// against parts of it. Format indices run from 0 to formats - 1, and formats must not exceed the
// rows of aszFormat, since SetCameras does not check it.
struct Camera {
  std::string name;
  std::string path;
  int formats;
};

// Fills the camera list module's table as its enumeration would.
void SetCameras(const std::vector<Camera>& cameras) {
  // Clearing the whole table first leaves no name, path or format from a longer list set earlier.
  // The list must fit into g_astCameraInfo. A test calls this ahead of its death statement, so
  // that the child sees the same table.
  memset(g_astCameraInfo, 0, sizeof(g_astCameraInfo));
  g_u32CameraCount = 0;
  for (const Camera& c : cameras) {
    TQV_WIN_USB_CAMERA_INFO& info = g_astCameraInfo[g_u32CameraCount++];
    std::snprintf(info.szFriendlyName, sizeof(info.szFriendlyName), "%s", c.name.c_str());
    std::snprintf(info.szDevicePath, sizeof(info.szDevicePath), "%s", c.path.c_str());
    info.u32FormatCount = static_cast<uint32_t>(c.formats);
    // Gives each format its own size: f = 0 is "MJPG, 640 x 480", f = 2 is "MJPG, 1920 x 1440".
    for (int f = 0; f < c.formats; ++f)
      std::snprintf(info.aszFormat[f], sizeof(info.aszFormat[f]), "MJPG, %d x %d", 640 * (f + 1), 480 * (f + 1));
  }
}

// Two cameras as the capture layer lists V4L2 devices.
const std::vector<Camera> kTwoCameras = {
    {"HD Web Camera", "/dev/video0?usb-0000:00:14.0-1#vid_046d&pid_0825", 2},
    {"Document Camera", "/dev/video2?usb-0000:00:14.0-2#vid_1bcf&pid_2c99&mi_00", 3},
};

// The message boxes that a child showed, written when it exits: caption, type, text, each
// followed by a zero byte.
fs::path g_boxFile;
// Runs as an exit handler, which takes no arguments; hence the global path. It runs when the child
// ends through exit() and is skipped by std::_Exit. Opening the file truncates it, so it holds the
// boxes of one child.
void DumpBoxes() {
  std::ofstream out(g_boxFile, std::ios::binary);
  for (const ui::MessageBoxRecord& b : ui::RecordedMessageBoxes())
    out << b.caption << '\0' << b.type << '\0' << b.text << '\0';
}

// Fixture for all settings tests. A test writes the file with Ini, then calls ExpectChosen when
// the start must go on or ExpectBox when it must end. Nothing a child changes in memory reaches
// the parent: results come back through the exit code, standard error, log.txt and boxes.txt, all
// files lying in dir_.
class Settings : public ::testing::Test {
 protected:
  void SetUp() override {
    // The same folder in the children, which run the test again up to their death statement.
    dir_ = testsupport::TestDir("settings");
    // The folder name is not ASCII, so the paths built from it hold multi-byte characters and
    // their lengths count bytes.
    exe_ = (dir_ / "程序").string();
    fs::create_directories(exe_);
    // Default list for every test. A test that needs another one calls SetCameras again before its
    // child starts.
    SetCameras(kTwoCameras);
    g_boxFile = dir_ / "boxes.txt";
  }
  // Has to equal the path that _MySetIniFilePath builds from exe_; SettingsPathThatDoesNotFit
  // compares the two. It is computed on each call, so it follows a test that reassigns exe_.
  std::string IniPath() const { return exe_ + "/Tarvex批扫平台.ini"; }
  // Replaces the whole file. Binary mode keeps the "\r\n" as given, and the temporary stream is
  // closed at the end of the statement, so the text is on disk before a child reads it.
  void Ini(const std::string& text) { std::ofstream(IniPath(), std::ios::binary) << text; }

  // Runs the whole read in a child that must come back from it; check runs in the child.
  void ExpectChosen(const std::function<void(CVondrelSettings&, const std::vector<LogLine>&)>& check) {
    // Code 42 is reached only when the read returns and check records no failure; a start refused
    // with a box ends with 0 and so fails here. Expectations that fail in the child are unknown to
    // the parent, so a scoped reporter collects them and they are printed to standard error.
    EXPECT_EXIT(
        {
          CVondrelSettings& s = *new CVondrelSettings;
          Prepare();
          _MySetIniFilePath(&s, exe_.c_str());
          _MyReadSettings(&s, exe_.c_str());
          ::testing::TestPartResultArray failures;
          {
            ::testing::ScopedFakeTestPartResultReporter reporter(&failures);
            check(s, ParseLog(ReadFile(dir_ / "log.txt")));
            EXPECT_TRUE(ui::RecordedMessageBoxes().empty());
          }
          // The parent shows the child's standard error when the exit code is not 42.
          for (int i = 0; i < failures.size(); ++i) {
            const ::testing::TestPartResult& f = failures.GetTestPartResult(i);
            // The file name may be null for a failure without a location, and %s must not be given
            // a null pointer.
            std::fprintf(stderr, "%s:%d: %s\n", f.file_name() ? f.file_name() : "?", f.line_number(), f.message());
          }
          std::_Exit(failures.size() != 0 ? 1 : 42);
        },
        ::testing::ExitedWithCode(42), "");
  }

  // Runs the read in a child that must end with exactly one box and exit code 0. Returns the log.
  std::vector<LogLine> ExpectBox(const std::string& text) {
    // The child must end through exit(0) inside the read, as that also runs DumpBoxes. Should the
    // read return, _Exit(43) gives the wrong code and skips the handler.
    EXPECT_EXIT(
        {
          CVondrelSettings& s = *new CVondrelSettings;
          Prepare();
          std::atexit(DumpBoxes);
          _MySetIniFilePath(&s, exe_.c_str());
          _MyReadSettings(&s, exe_.c_str());
          std::_Exit(43);  // the read came back
        },
        ::testing::ExitedWithCode(0), "");
    std::string boxes = ReadFile(g_boxFile);
    std::vector<std::string> fields;
    // Cuts at each zero byte: for "A\0" "0\0" "B\0" the fields are "A", "0" and "B", with at
    // moving to 2, 4 and 6. An empty field still counts, and one box always makes three fields.
    for (size_t at = 0, end; (end = boxes.find('\0', at)) != std::string::npos; at = end + 1)
      fields.push_back(boxes.substr(at, end - at));
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    // The size is therefore tested again before the fields are indexed.
    EXPECT_EQ(fields.size(), 3u) << "one box";
    if (fields.size() == 3) {
      EXPECT_EQ(fields[0], ui::DefaultCaption());
      EXPECT_EQ(fields[1], std::to_string(ui::MB_OK));
      EXPECT_EQ(fields[2], text);
    }
    // Prepare removed the old log in the child, so these are the lines of this run alone. Callers
    // use them to see how far the read got before the box.
    return ParseLog(ReadFile(dir_ / "log.txt"));
  }

  // In the child: a log file of its own (the log appends to what an earlier child left).
  void Prepare() {
    // Removing a file that does not exist is no error, so the first child needs no special case.
    fs::remove(dir_ / "log.txt");
    // Must happen before the calls under test log anything: once the log file is open, a new name
    // would come too late.
    std::snprintf(g_szDebugLogFile, sizeof(g_szDebugLogFile), "%s/log.txt", dir_.c_str());
  }

  fs::path dir_;
  // The program's folder, not a file. The path tests replace it with longer folders.
  std::string exe_;
};

// --- every key of section "Setting" --------------------------------------------------------------

std::string Str(const Relaxed<uint8_t>& v) { return std::to_string(static_cast<unsigned>(v)); }
// The overloads turn each kind of member into text, so one table can compare them all. Numbers are
// printed unsigned: a stored -1 reads "4294967295".
std::string Str(const Relaxed<uint32_t>& v) { return std::to_string(static_cast<uint32_t>(v)); }
// Takes the character array members, which decay to a pointer.
std::string Str(const char* v) { return v; }

// One key as the settings tool writes it and as the main program takes it.
struct Key {
  const char* file_key;  // letter case of the settings tool where it writes the key
  const char* name;      // member name in the log lines
  char kind;             // 'b' flag, 'u' number logged %u, 'd' number logged %d by args, 's' text
  // For BarcodeTxtEnd this is the four characters \r\n as logged, while the setting itself ends up
  // as carriage return and line feed.
  const char* def;       // default, as logged
  const char* value;     // value written into the file
  const char* logged;    // that value as logged "by args"
  // Differs from logged where the value is converted after logging: BarcodeTxtEnd logs the two
  // characters \n and stores one line feed.
  const char* result;    // the setting afterwards
  std::string (*get)(CVondrelSettings&);
  // 0 stands for no control here and in combo, and ExpectControl then checks nothing.
  int check;  // check box set from it
  int combo;  // combo box set from it
};

// The lambda captures nothing, so it converts to the plain function pointer in Key::get, and the
// member's type picks the Str overload.
#define G(m) [](CVondrelSettings& s) { return Str(s.m); }

// In the order of reading; CameraByDb, CameraIndex and ResolutionIndex come first (see below).
const Key kKeys[] = {
    {"ColorPreview", "m_bColorPreview", 'b', "0", "1", "1", "1", G(m_bColorPreview), 0, 0},
    {"OutputPreview", "m_bOutputPreview", 'b', "1", "0", "0", "0", G(m_bOutputPreview), 1012, 0},
    {"OutputTxt", "m_bOutputTxt", 'b', "0", "1", "1", "1", G(m_bOutputTxt), 1009, 0},
    {"TxtDir", "m_szTxtDir", 's', "txt", "批扫结果", "批扫结果", "批扫结果", G(m_szTxtDir), 0, 0},
    {"OutputAudio", "m_bOutputAudio", 'b', "1", "0", "0", "0", G(m_bOutputAudio), 1010, 0},
    {"OutputKeyevent", "m_bOutputKeyevent", 'b', "1", "0", "0", "0", G(m_bOutputKeyevent), 1011, 0},
    {"OutputWebsocket", "m_bOutputWebsocket", 'b', "1", "0", "0", "0", G(m_bOutputWebsocket), 1016, 0},
    {"WebsocketOrigins", "m_szWebsocketOrigins", 's', "", "https://app.example.com", "https://app.example.com",
     "https://app.example.com", G(m_szWebsocketOrigins), 0, 0},
    {"KeyType", "m_u32KeyType", 'u', "1", "0", "0", "0", G(m_u32KeyType), 0, 0},
    {"KeyDelay", "m_u32KeyDelay", 'u', "50", "25", "25", "25", G(m_u32KeyDelay), 0, 0},
    {"BarcodeDelay", "m_u32BarcodeDelay", 'u', "100", "60", "60", "60", G(m_u32BarcodeDelay), 0, 0},
    {"BarcodeEnd", "m_u32BarcodeEnd", 'u', "13", "188", "188", "188", G(m_u32BarcodeEnd), 0, 0},
    {"BarcodeEndShift", "m_bBarcodeEndShift", 'b', "0", "1", "1", "1", G(m_bBarcodeEndShift), 0, 0},
    {"BarcodeEnd2", "m_u32BarcodeEnd2", 'u', "0", "9", "9", "9", G(m_u32BarcodeEnd2), 0, 0},
    {"BarcodeEndShift2", "m_bBarcodeEndShift2", 'b', "0", "1", "1", "1", G(m_bBarcodeEndShift2), 0, 0},
    {"BarcodeTxtEnd", "m_szBarcodeTxtEnd", 's', "\\r\\n", "\\n", "\\n", "\n", G(m_szBarcodeTxtEnd), 0, 0},
    {"MaxOutputLen", "m_u32MaxOutputLen", 'u', "99", "20", "20", "20", G(m_u32MaxOutputLen), 0, 0},
    {"OpenEan13", "m_bOpenEAN13", 'b', "0", "1", "1", "1", G(m_bOpenEAN13), 1013, 0},
    {"WarnEan13", "m_bWarnEAN13", 'b', "0", "1", "1", "1", G(m_bWarnEAN13), 0, 0},
    {"OpenEan8", "m_bOpenEAN8", 'b', "0", "1", "1", "1", G(m_bOpenEAN8), 1022, 0},
    {"WarnEan8", "m_bWarnEAN8", 'b', "0", "1", "1", "1", G(m_bWarnEAN8), 0, 0},
    {"OpenUpca", "m_bOpenUPCA", 'b', "0", "1", "1", "1", G(m_bOpenUPCA), 1023, 0},
    {"WarnUpca", "m_bWarnUPCA", 'b', "0", "1", "1", "1", G(m_bWarnUPCA), 0, 0},
    {"OpenUpce", "m_bOpenUPCE", 'b', "0", "1", "1", "1", G(m_bOpenUPCE), 1024, 0},
    {"WarnUpce", "m_bWarnUPCE", 'b', "0", "1", "1", "1", G(m_bWarnUPCE), 0, 0},
    {"OpenQR", "m_bOpenQR", 'b', "0", "1", "1", "1", G(m_bOpenQR), 1015, 0},
    {"WarnQR", "m_bWarnQR", 'b', "0", "1", "1", "1", G(m_bWarnQR), 0, 0},
    {"OpenDM", "m_bOpenDM", 'b', "0", "1", "1", "1", G(m_bOpenDM), 1014, 0},
    {"WarnDM", "m_bWarnDM", 'b', "0", "1", "1", "1", G(m_bWarnDM), 0, 0},
    {"OpenCODE39", "m_bOpenCODE39", 'b', "0", "1", "1", "1", G(m_bOpenCODE39), 1018, 0},
    {"WarnCODE39", "m_bWarnCODE39", 'b', "0", "1", "1", "1", G(m_bWarnCODE39), 0, 0},
    {"TestAudioSync", "m_bTestAudioSync", 'b', "0", "1", "1", "1", G(m_bTestAudioSync), 0, 0},
    {"TestAudioMS", "m_u32TestAudioMS", 'u', "100", "300", "300", "300", G(m_u32TestAudioMS), 0, 0},
    {"TestDecodeMistakePreventionRetryTimes", "m_u32TestDecodeMistakePreventionRetryTimes", 'd', "2", "3", "3", "3",
     G(m_u32TestDecodeMistakePreventionRetryTimes), 0, 0},
    {"IgnoreSameMS", "m_u32IgnoreSameMS", 'd', "1000", "2000", "2000", "2000", G(m_u32IgnoreSameMS), 0, 0},
    {"TestLastEndterMS", "m_u32TestLastEndterMS", 'd', "0", "1", "1", "1", G(m_u32TestLastEndterMS), 0, 0},
    {"PackageMode", "m_u32PackageMode", 'u', "0", "2", "2", "2", G(m_u32PackageMode), 0, 1017},
    {"TestPackageModeRetryCount", "m_u32TestPackageModeRetryCount", 'u', "10", "5", "5", "5",
     G(m_u32TestPackageModeRetryCount), 0, 0},
    {"Gs1OutputType", "m_u32GS1OutputType", 'u', "0", "1", "1", "1", G(m_u32GS1OutputType), 0, 1019},
    {"AutoMin", "m_bAutoMin", 'b', "1", "0", "0", "0", G(m_bAutoMin), 0, 0},
    {"AutoTopCount", "m_bAutoTopCount", 'b', "0", "1", "1", "1", G(m_bAutoTopCount), 0, 0},
    {"AutoTopPreview", "m_bAutoTopPreview", 'b', "0", "1", "1", "1", G(m_bAutoTopPreview), 0, 0},
    {"ClearBufferTimeout", "m_u32ClearBufferTimeout", 'u', "2000", "1500", "1500", "1500",
     G(m_u32ClearBufferTimeout), 0, 0},
};

// Chooses the second camera of kTwoCameras and the last of its three formats. With a valid choice
// by position the read gets past the camera and on to the keys of kKeys.
const char* const kByIndex = "[Setting]\r\nCameraByDb=0\r\nCameraIndex=1\r\nResolutionIndex=2\r\n";

// The lines that come before the first key of kKeys when the camera is chosen by index 1, 2.
std::vector<std::string> CameraLines(const std::string& ini) {
  // Each key logs its default first and, when the file gives a value, a second line ending in "by
  // args". CameraByDb thus shows 1 and then 0.
  return {"m_szIniFilePath " + ini,      "m_bCameraByDb 1",       "m_bCameraByDb 0 by args",
          "m_u32CameraIndex 0",          "m_u32CameraIndex 1 by args", "m_u32ResolutionIndex 0",
          "m_u32ResolutionIndex 2 by args"};
}

// Checks the control that mirrors a setting, given the setting as text. A check box must be ticked
// exactly when the text is "1".
void ExpectControl(const Key& k, const std::string& value) {
  if (k.check != 0) {
    EXPECT_EQ(ui::GetCheck(ui::Window::kMain, k.check), value == "1") << k.file_key;
  }
  if (k.combo != 0) {
    // std::stoi throws for "4294967295", so the test with -1 in every key looks at the combo boxes
    // directly instead of calling this.
    EXPECT_EQ(ui::GetComboSel(ui::Window::kMain, k.combo), std::stoi(value)) << k.file_key;
  }
}

TEST_F(Settings, EveryKeyReadInOrderWithItsLogLinesAndControl) {
  // Written as the settings tool saves (its letter case, its own order), with the test keys after.
  std::string ini = kByIndex;
  // The keys are written in the reverse of the table's order. The log must still follow the table,
  // which shows that the reader sets the order and not the file.
  for (int i = static_cast<int>(std::size(kKeys)) - 1; i >= 0; --i)
    ini += std::string(kKeys[i].file_key) + "=" + kKeys[i].value + "\r\n";
  Ini(ini);
  ExpectChosen([&](CVondrelSettings& s, const std::vector<LogLine>& log) {
    std::vector<std::string> expected = CameraLines(IniPath());
    for (const Key& k : kKeys) {
      expected.push_back(std::string(k.name) + " " + k.def);
      expected.push_back(std::string(k.name) + " " + k.logged + " by args");
      // TxtDir alone adds a third line, the full output path made from the program folder and the
      // name.
      if (std::string(k.file_key) == "TxtDir") expected.push_back("m_szTxtFilePath " + exe_ + "/批扫结果");
      EXPECT_EQ(k.get(s), k.result) << k.file_key;
      ExpectControl(k, k.result);
    }
    // Compares the complete log, so a new key in the reader needs its entry in kKeys at the right
    // place.
    EXPECT_EQ(Messages(log), expected);
    for (const LogLine& l : log) {
      EXPECT_EQ(l.level, "INFO") << l.message;
      EXPECT_EQ(l.function, kFn) << l.message;
    }
    EXPECT_EQ(s.m_u32CameraIndex, 1u);
    EXPECT_EQ(s.m_u32ResolutionIndex, 2u);
    // The pending mode is 255 although the file sets PackageMode to 2, so reading the mode does
    // not also leave it pending.
    EXPECT_EQ(s.m_u32PendingPackageMode, 255u);
    EXPECT_TRUE(fs::is_directory(exe_ + "/批扫结果"));
  });
}

TEST_F(Settings, MissingKeysKeepTheirDefaults) {
  Ini(kByIndex);
  ExpectChosen([&](CVondrelSettings& s, const std::vector<LogLine>& log) {
    std::vector<std::string> expected = CameraLines(IniPath());
    for (const Key& k : kKeys) {
      expected.push_back(std::string(k.name) + " " + k.def);
      // The path line appears even when TxtDir is missing, now built from the default "txt".
      if (std::string(k.file_key) == "TxtDir") expected.push_back("m_szTxtFilePath " + exe_ + "/txt");
      // Controls follow the defaults too: OutputPreview has "1", so its box must be ticked without
      // any key in the file.
      ExpectControl(k, k.def);
    }
    EXPECT_EQ(Messages(log), expected);
    EXPECT_STREQ(s.m_szBarcodeTxtEnd, "\r\n") << "the default passes through the escapes";
    EXPECT_STREQ(s.m_szTxtFilePath, (exe_ + "/txt").c_str());
    EXPECT_TRUE(fs::is_directory(exe_ + "/txt"));
    EXPECT_EQ(s.m_u32PendingPackageMode, 255u);
  });
}

// "-1", as the settings tool writes a negative number typed by the user: numbers keep atoi's
// value as unsigned, flags are on, and each log line shows its own conversion.
TEST_F(Settings, MinusOneInEveryKey) {
  std::string ini = kByIndex;
  // Text keys get a plain "x", as -1 has no meaning for them; the loop below skips them.
  for (const Key& k : kKeys) ini += std::string(k.file_key) + "=" + (k.kind == 's' ? "x" : "-1") + "\r\n";
  Ini(ini);
  ExpectChosen([&](CVondrelSettings& s, const std::vector<LogLine>& log) {
    std::vector<std::string> messages = Messages(log);
    for (const Key& k : kKeys) {
      if (k.kind == 's') continue;
      // The same stored value looks different by kind: KeyDelay (%u) logs 4294967295, IgnoreSameMS
      // (%d) logs -1, and both settings hold 4294967295. A flag is reduced to 1 before it is
      // logged.
      const char* logged = k.kind == 'b' ? "1" : k.kind == 'u' ? "4294967295" : "-1";
      EXPECT_TRUE(Contains(messages, std::string(k.name) + " " + logged + " by args")) << k.name;
      EXPECT_EQ(k.get(s), k.kind == 'b' ? "1" : "4294967295") << k.name;
    }
    // A value that matches no entry of the combo box leaves it without a selection, reported as
    // -1.
    EXPECT_EQ(ui::GetComboSel(ui::Window::kMain, 1017), -1);
    EXPECT_EQ(ui::GetComboSel(ui::Window::kMain, 1019), -1);
  });
}

// --- single values ---------------------------------------------------------------------------------

struct ValueCase {
  // Must be spelled exactly as a file_key in kKeys, because the test looks up the getter and the
  // controls there.
  const char* key;
  const char* value;  // nullptr: "key=" with nothing after it
  const char* result;
  // A single line means the value counted as missing, so only the default was logged.
  std::vector<std::string> lines;  // log lines of the key, in order
};

TEST_F(Settings, ValuesAsTheyAreConverted) {
  // Numbers stop at the first character that does not fit: "25ms" is 25, while "0x1" and "- 7" are
  // 0. Values beyond the int range are held at its ends, so -99999999999 becomes -2147483648,
  // stored as 2147483648. The 40 characters given to TxtDir are cut to 31.
  const ValueCase cases[] = {
      {"OutputTxt", "abc", "0", {"m_bOutputTxt 0", "m_bOutputTxt 0 by args"}},
      {"OutputTxt", "2", "1", {"m_bOutputTxt 0", "m_bOutputTxt 1 by args"}},
      {"OutputTxt", "0x1", "0", {"m_bOutputTxt 0", "m_bOutputTxt 0 by args"}},
      {"OutputPreview", "2", "1", {"m_bOutputPreview 1", "m_bOutputPreview 1 by args"}},
      {"KeyDelay", nullptr, "50", {"m_u32KeyDelay 50"}},
      {"KeyDelay", "25ms", "25", {"m_u32KeyDelay 50", "m_u32KeyDelay 25 by args"}},
      {"KeyDelay", "+7", "7", {"m_u32KeyDelay 50", "m_u32KeyDelay 7 by args"}},
      {"KeyDelay", "- 7", "0", {"m_u32KeyDelay 50", "m_u32KeyDelay 0 by args"}},
      {"KeyDelay", "99999999999", "2147483647", {"m_u32KeyDelay 50", "m_u32KeyDelay 2147483647 by args"}},
      {"KeyDelay", "-99999999999", "2147483648", {"m_u32KeyDelay 50", "m_u32KeyDelay 2147483648 by args"}},
      {"IgnoreSameMS", "-99999999999", "2147483648",
       {"m_u32IgnoreSameMS 1000", "m_u32IgnoreSameMS -2147483648 by args"}},
      {"TxtDir", "0123456789012345678901234567890123456789", "0123456789012345678901234567890",
       {"m_szTxtDir txt", "m_szTxtDir 0123456789012345678901234567890 by args"}},
      {"TxtDir", nullptr, "txt", {"m_szTxtDir txt"}},
      {"PackageMode", "5", "5", {"m_u32PackageMode 0", "m_u32PackageMode 5 by args"}},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + (c.value ? c.value : ""));
    // A null value writes "KeyDelay=" with nothing behind it, which the read treats like a missing
    // key.
    Ini(std::string(kByIndex) + c.key + "=" + (c.value ? c.value : "") + "\r\n");
    const Key* key = nullptr;
    for (const Key& k : kKeys)
      if (std::string(k.file_key) == c.key) key = &k;
    // Stops the test before the lambda below would follow a null pointer, for instance after a
    // misspelt key.
    ASSERT_NE(key, nullptr);
    ExpectChosen([&](CVondrelSettings& s, const std::vector<LogLine>& log) {
      EXPECT_EQ(key->get(s), c.result);
      std::vector<std::string> mine;
      // rfind with position 0 tests for a prefix. The space after the name matters: without it
      // "m_u32BarcodeEnd" would also collect the lines of "m_u32BarcodeEnd2".
      for (const std::string& m : Messages(log))
        if (m.rfind(std::string(key->name) + " ", 0) == 0) mine.push_back(m);
      EXPECT_EQ(mine, c.lines);
      if (key->check != 0) {
        EXPECT_EQ(ui::GetCheck(ui::Window::kMain, key->check), std::string(c.result) == "1");
      }
      if (key->combo != 0) {
        int v = std::stoi(c.result);
        // The combo boxes have entries 0 to 2. PackageMode=5 is therefore kept as 5 in the
        // setting, while its combo box shows no selection.
        EXPECT_EQ(ui::GetComboSel(ui::Window::kMain, key->combo), v < 3 ? v : -1);
      }
    });
  }
}

TEST_F(Settings, SeparatorEscapes) {
  // Only \t, \r and \n in lower case are converted; any other backslash stays. In the file text
  // \\n the first backslash is kept and the second joins the n, giving a backslash and a line
  // feed. A backslash at the very end also stays.
  const struct {
    const char* file;
    const char* separator;
  } cases[] = {
      {",", ","},           {"\\t", "\t"},       {"\\n\\n", "\n\n"},      {"\\x", "\\x"},
      {"\\\\n", "\\\n"},    {"\\r\\n", "\r\n"},  {"a\\", "a\\"},          {"\\R\\N", "\\R\\N"},
      {";\\r;\\t;", ";\r;\t;"}, {"\\\\", "\\\\"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    Ini(std::string(kByIndex) + "BarcodeTxtEnd=" + c.file + "\r\n");
    ExpectChosen([&](CVondrelSettings& s, const std::vector<LogLine>& log) {
      EXPECT_EQ(std::string(s.m_szBarcodeTxtEnd), c.separator);
      // The log shows the text as it stands in the file, before the escapes are converted.
      EXPECT_TRUE(Contains(Messages(log), std::string("m_szBarcodeTxtEnd ") + c.file + " by args"));
    });
  }
}

// --- camera by position ----------------------------------------------------------------------------

TEST_F(Settings, CameraByPositionRefused) {
  // An index is valid below its count: 2 is refused with two cameras, 3 with three formats, and 0
  // when the camera has no formats. A camera index of -1 is refused as 4294967295, the largest
  // unsigned value.
  const struct {
    const char* label;
    std::vector<Camera> cameras;
    const char* camera;
    const char* resolution;
    std::string box;
  } cases[] = {
      {"camera 2 of two", kTwoCameras, "2", "0", With(kNoCamera, "2")},
      {"no camera at all", {}, "0", "0", With(kNoCamera, "0")},
      {"camera -1", kTwoCameras, "-1", "0", With(kNoCamera, "4294967295")},
      {"format 3 of three", kTwoCameras, "1", "3", With(kNoResolution, "3")},
      {"format 2 of two", kTwoCameras, "0", "2", With(kNoResolution, "2")},
      {"format -1", kTwoCameras, "1", "-1", With(kNoResolution, "-1")},
      {"camera without formats", {{"Cam", "/dev/video0", 0}}, "0", "0", With(kNoResolution, "0")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    SetCameras(c.cameras);
    Ini(std::string("[Setting]\r\nCameraByDb=0\r\nCameraIndex=") + c.camera + "\r\nResolutionIndex=" + c.resolution +
        "\r\n");
    std::vector<std::string> messages = Messages(ExpectBox(c.box));
    ASSERT_FALSE(messages.empty());
    // The last line belongs to ResolutionIndex even where the camera is at fault, so a bad camera
    // index does not cut the reading short.
    EXPECT_EQ(messages.back().rfind("m_u32ResolutionIndex ", 0), 0u) << "both positions read before the check";
  }
}

TEST_F(Settings, CameraByPositionSkipsTheDatabase) {
  // The database entry would choose camera 0 with resolution 1. Ending up with 1 and 2 shows that
  // it had no influence.
  Ini("[Setting]\r\nCameraByDb=0\r\nCameraIndex=1\r\nResolutionIndex=2\r\n"
      "[Db]\r\nCount=1\r\nCamera0=vid_046d\r\nResolution0=1\r\n");
  ExpectChosen([&](CVondrelSettings& s, const std::vector<LogLine>& log) {
    EXPECT_EQ(s.m_u32CameraIndex, 1u);
    EXPECT_EQ(s.m_u32ResolutionIndex, 2u);
    // The item count stays 0 and is not logged either, although the file says Count=1.
    EXPECT_EQ(s.m_u32CameraDbItemCount, 0u);
    for (const std::string& m : Messages(log)) {
      EXPECT_EQ(m.find("CameraDbItemCount"), std::string::npos) << m;
    }
  });
}

// --- camera through the database -------------------------------------------------------------------

TEST_F(Settings, NoSettingsFile) {
  // No Ini call comes first, so there is no file. CameraByDb then defaults to 1, the database has
  // no entries, and no camera can match.
  std::vector<std::string> messages = Messages(ExpectBox(kDbNotFound));
  // No line ends in "by args", and the keys after the camera are not reached.
  std::vector<std::string> expected = {"m_szIniFilePath " + IniPath(), "m_bCameraByDb 1", "m_u32CameraDbItemCount 0"};
  EXPECT_EQ(messages, expected);
}

TEST_F(Settings, FirstCameraInListOrderWins) {
  // Entry 0 names only the second camera, entry 1 names both: the first camera with entry 1.
  Ini("[Setting]\r\nCameraByDb=1\r\n[Db]\r\nCount=2\r\nCamera0=vid_1bcf&pid_2c99\r\nResolution0=2\r\n"
      "Camera1=usb-0000:00:14.0\r\nResolution1=1\r\n");
  // The cameras form the outer loop of the search. Camera 0 fails entry 0 but contains
  // "usb-0000:00:14.0" of entry 1, giving camera 0 and resolution 1. Going through the entries
  // first would have given camera 1 and resolution 2.
  ExpectChosen([&](CVondrelSettings& s, const std::vector<LogLine>& log) {
    EXPECT_EQ(s.m_u32CameraIndex, 0u);
    EXPECT_EQ(s.m_u32ResolutionIndex, 1u);
    EXPECT_EQ(s.m_u32CameraDbItemCount, 2u);
    EXPECT_STREQ(s.m_astCameraDbItem[0].name, "vid_1bcf&pid_2c99");
    EXPECT_EQ(s.m_astCameraDbItem[0].resolution, 2u);
    std::vector<std::string> head;
    // Level and message are joined so that one comparison covers both: the database entries are
    // logged as DEBUG, the rest as INFO.
    for (size_t i = 0; i < log.size() && i < 7; ++i) head.push_back(log[i].level + "|" + log[i].message);
    std::vector<std::string> expected = {
        "INFO|m_szIniFilePath " + IniPath(), "INFO|m_bCameraByDb 1", "INFO|m_bCameraByDb 1 by args",
        "INFO|m_u32CameraDbItemCount 2",     "DEBUG|0:vid_1bcf&pid_2c99, 2", "DEBUG|1:usb-0000:00:14.0, 1",
        "INFO|Found usb-0000:00:14.0, 0, 1"};
    EXPECT_EQ(head, expected);
    // Index 7 is the first line after the seven compared above.
    EXPECT_EQ(log[7].message, "m_bColorPreview 0") << "the other keys follow";
  });
}

TEST_F(Settings, DatabaseChoices) {
  // In the first case both entries name camera 1, and the lower entry wins with resolution 0.
  // Resolution 7 is accepted although camera 0 has two formats, unlike a choice by position. In
  // the last case entry 1 would match camera 0, but Count=1 keeps it from being read.
  const struct {
    const char* label;
    const char* db;
    uint32_t camera;
    uint32_t resolution;
  } cases[] = {
      {"first entry that names the camera", "Count=2\r\nCamera0=pid_2c99\r\nResolution0=0\r\nCamera1=vid_1bcf\r\n"
                                            "Resolution1=1\r\n", 1, 0},
      {"resolution not checked against formats", "Count=1\r\nCamera0=vid_046d\r\nResolution0=7\r\n", 0, 7},
      {"keys in any letter case", "count=1\r\nCAMERA0=vid_1bcf\r\nresolution0=2\r\n", 1, 2},
      {"Count above the entries used", "Count=1\r\nCamera0=vid_1bcf\r\nResolution0=1\r\nCamera1=vid_046d\r\n"
                                       "Resolution1=0\r\n", 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Ini(std::string("[Setting]\r\nCameraByDb=1\r\n[Db]\r\n") + c.db);
    ExpectChosen([&](CVondrelSettings& s, const std::vector<LogLine>&) {
      EXPECT_EQ(s.m_u32CameraIndex, c.camera);
      EXPECT_EQ(s.m_u32ResolutionIndex, c.resolution);
    });
  }
}

TEST_F(Settings, DatabaseRefused) {
  // Two outcomes are told apart. An entry below Count without a camera or a resolution gives
  // kDbError, even when an earlier entry matches a camera; a complete database that matches
  // nothing gives kDbNotFound. "two" converts to 0, hence an empty database. Keys ignore letter
  // case, but the text searched for in the path does not.
  const struct {
    const char* label;
    std::vector<Camera> cameras;
    const char* db;
    // A reference is enough here, as the box texts live as long as the program.
    const std::string& box;
  } cases[] = {
      {"no resolution for entry 0", kTwoCameras, "Count=1\r\nCamera0=vid_046d\r\n", kDbError},
      {"empty resolution", kTwoCameras, "Count=1\r\nCamera0=vid_046d\r\nResolution0=\r\n", kDbError},
      {"empty camera", kTwoCameras, "Count=1\r\nCamera0=\r\nResolution0=0\r\n", kDbError},
      {"second entry missing", kTwoCameras, "Count=2\r\nCamera0=vid_046d\r\nResolution0=0\r\n", kDbError},
      {"entry counted from 1", kTwoCameras, "Count=1\r\nCamera1=vid_046d\r\nResolution1=0\r\n", kDbError},
      {"no entry names a camera", kTwoCameras, "Count=1\r\nCamera0=vid_ffff\r\nResolution0=0\r\n", kDbNotFound},
      {"match is case-sensitive", kTwoCameras, "Count=1\r\nCamera0=VID_046D\r\nResolution0=0\r\n", kDbNotFound},
      {"Count 0", kTwoCameras, "Count=0\r\nCamera0=vid_046d\r\nResolution0=0\r\n", kDbNotFound},
      {"Count not a number", kTwoCameras, "Count=two\r\nCamera0=vid_046d\r\nResolution0=0\r\n", kDbNotFound},
      {"no camera listed", {}, "Count=1\r\nCamera0=vid_046d\r\nResolution0=0\r\n", kDbNotFound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    SetCameras(c.cameras);
    Ini(std::string("[Setting]\r\nCameraByDb=1\r\n[Db]\r\n") + c.db);
    ExpectBox(c.box);
  }
}

// The table holds 32 entries: a Count of 40 keeps the first 32, so a match in entry 35 is not seen.
TEST_F(Settings, CountAboveTheTable) {
  std::string db = "[Setting]\r\nCameraByDb=1\r\n[Db]\r\nCount=40\r\n";
  // Each entry has its own number as resolution, so the resolution chosen later tells which entry
  // matched. Entry 35 alone names a camera, beyond the 32 that are kept.
  for (int i = 0; i < 40; ++i)
    db += "Camera" + std::to_string(i) + "=" + (i == 35 ? "vid_046d" : "nothing" + std::to_string(i)) +
          "\r\nResolution" + std::to_string(i) + "=" + std::to_string(i) + "\r\n";
  Ini(db);
  std::vector<LogLine> log = ExpectBox(kDbNotFound);
  int failed = 0, entries = 0;
  for (const LogLine& l : log) {
    if (l.level == "FAILED") {
      ++failed;
      EXPECT_EQ(l.message, "m_u32CameraDbItemCount 40, entries from 32 on are ignored");
    }
    // One DEBUG line is logged per entry kept, so their number shows where the reading stopped.
    if (l.level == "DEBUG") ++entries;
  }
  EXPECT_EQ(failed, 1);
  EXPECT_EQ(entries, 32);

  // With a match inside the table the start goes on, the count held at 32.
  db.replace(db.find("Camera3=nothing3"), 16, "Camera3=vid_046d");
  // The swap needs 16 characters on both sides, and the "=" keeps the search from finding
  // "Camera30". Entry 3 now names camera 0, which gives resolution 3.
  Ini(db);
  ExpectChosen([&](CVondrelSettings& s, const std::vector<LogLine>&) {
    EXPECT_EQ(s.m_u32CameraDbItemCount, 32u);
    EXPECT_EQ(s.m_u32CameraIndex, 0u);
    EXPECT_EQ(s.m_u32ResolutionIndex, 3u);
  });
}

TEST_F(Settings, CountMinusOne) {
  // The count becomes 4294967295 and is limited to 32 entries. Entry 0 is complete but entry 1 is
  // missing, so the box is kDbError although entry 0 names a camera.
  Ini("[Setting]\r\nCameraByDb=1\r\n[Db]\r\nCount=-1\r\nCamera0=vid_046d\r\nResolution0=0\r\n");
  std::vector<std::string> messages = Messages(ExpectBox(kDbError));
  EXPECT_TRUE(Contains(messages, "m_u32CameraDbItemCount 4294967295"));
  EXPECT_TRUE(Contains(messages, "m_u32CameraDbItemCount 4294967295, entries from 32 on are ignored"));
}

// --- paths -----------------------------------------------------------------------------------------

// A folder whose path is exactly `length` bytes long.
std::string FolderOfLength(const fs::path& base, size_t length) {
  // The length must equal that of base or exceed it by at least 2, since one byte cannot hold both
  // "/" and a name. A smaller length would wrap the unsigned subtraction below.
  std::string path = base.string();
  size_t rest = length - path.size();  // each level adds "/" and its name
  // Names of 200 bytes stay below the usual limit of 255 for one path component. Going on only
  // above 202 leaves at least 2 bytes for the last level: 203 - 201 = 2.
  while (rest > 202) {
    path += "/" + std::string(200, 'd');
    rest -= 201;
  }
  // Taking 201 from 202 would leave a single byte, so it is split into two levels of 101 bytes
  // each.
  if (rest == 202) {
    path += "/" + std::string(100, 'd');
    rest -= 101;
  }
  if (rest >= 2) path += "/" + std::string(rest - 1, 'd');
  fs::create_directories(path);
  // Guards the tests that depend on the exact length; they would otherwise miss the limit by a few
  // bytes unnoticed.
  EXPECT_EQ(path.size(), length);
  return path;
}

TEST_F(Settings, SettingsPathThatDoesNotFit) {
  // Counted in bytes, so each Chinese character of the name adds three in UTF-8.
  const size_t name = std::strlen("/Tarvex批扫平台.ini");
  exe_ = FolderOfLength(dir_, 255 - name);  // fits exactly
  // 255 bytes and the closing zero fill the 256 of m_szIniFilePath. The path must come out
  // complete and unshortened.
  EXPECT_EXIT(
      {
        Prepare();
        CVondrelSettings s;
        _MySetIniFilePath(&s, exe_.c_str());
        std::_Exit(std::strlen(s.m_szIniFilePath) == 255 && IniPath() == s.m_szIniFilePath ? 42 : 1);
      },
      ::testing::ExitedWithCode(42), "");

  // One byte more: 256 and the closing zero make the 257 in the message.
  exe_ = FolderOfLength(dir_, 256 - name);
  std::vector<LogLine> log = ExpectBox(kDbNotFound);
  // The FAILED line stands alone, so not even the default of CameraByDb is logged before the box.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].level, "FAILED");
  EXPECT_EQ(log[0].message, "m_szIniFilePath needs 257 bytes, holds 256");
}

TEST_F(Settings, TextOutputPathThatDoesNotFit) {
  // With 230 bytes in use, the limit is met by names of 24 and 25 characters, both short enough
  // not to be cut to 31 by TxtDir itself.
  exe_ = FolderOfLength(dir_, 230);
  Ini(std::string(kByIndex) + "TxtDir=" + std::string(24, 't') + "\r\n");  // 230 + 1 + 24 = 255
  ExpectChosen([&](CVondrelSettings& s, const std::vector<LogLine>&) {
    EXPECT_EQ(std::strlen(s.m_szTxtFilePath), 255u);
    EXPECT_TRUE(fs::is_directory(s.m_szTxtFilePath));
  });

  Ini(std::string(kByIndex) + "TxtDir=" + std::string(25, 't') + "\r\n");
  // 230 + 1 + 25 = 256 bytes, and the closing zero makes 257. The box is the one for database
  // errors although the camera was chosen by position.
  std::vector<LogLine> log = ExpectBox(kDbError);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().level, "FAILED");
  EXPECT_EQ(log.back().message, "m_szTxtFilePath needs 257 bytes, holds 256");
}

TEST_F(Settings, ExistingTextFolderIsNoError) {
  // The inner folder lets the test see that an existing output folder is kept with its contents.
  fs::create_directories(exe_ + "/txt/old");
  Ini(kByIndex);
  ExpectChosen([&](CVondrelSettings& s, const std::vector<LogLine>&) {
    EXPECT_STREQ(s.m_szTxtFilePath, (exe_ + "/txt").c_str());
    EXPECT_TRUE(fs::is_directory(exe_ + "/txt/old"));
  });
}

// --- a settings file that cannot be taken ------------------------------------------------------------

// What is not a regular file, or is larger than 1 MiB, is read as a missing file with one FAILED
// line, and a FIFO or a device is never opened (a FIFO would hold the start for good, a device
// such as /dev/zero would be read without end).
struct UnusableCase {
  // Becomes the end of the test's name, so it may hold only letters, digits and underscores.
  const char* name;
  void (*make)(const std::string& path);
  const char* line;  // the FAILED line after the path
};

// Adds the parameter to the Settings fixture, so its cases run with the same folder, cameras and
// child processes.
class UnusableSettingsFile : public Settings, public ::testing::WithParamInterface<UnusableCase> {};

TEST_P(UnusableSettingsFile, ReadsAsMissingWithOneLine) {
  // Clears what may lie at the path, as mkfifo, create_symlink and create_directory fail on an
  // existing name. A link is removed itself, not its target.
  fs::remove_all(IniPath());
  GetParam().make(IniPath());
  std::vector<LogLine> log = ExpectBox(kDbNotFound);
  int failed = 0;
  // Adds 1 for each FAILED line, as the comparison converts to 0 or 1.
  for (const LogLine& l : log) failed += l.level == "FAILED";
  EXPECT_EQ(failed, 1);
  EXPECT_TRUE(Contains(Messages(log), IniPath() + GetParam().line)) << GetParam().name;
  EXPECT_TRUE(Contains(Messages(log), "m_bCameraByDb 1")) << "every key keeps its default";
}

INSTANTIATE_TEST_SUITE_P(
    Settings, UnusableSettingsFile,
    ::testing::Values(
        UnusableCase{"Fifo", [](const std::string& p) { mkfifo(p.c_str(), 0644); },
                     " is not a regular file, read as missing"},
        UnusableCase{"LinkToADevice", [](const std::string& p) { fs::create_symlink("/dev/zero", p); },
                     " is not a regular file, read as missing"},
        UnusableCase{"Folder", [](const std::string& p) { fs::create_directory(p); },
                     " is not a regular file, read as missing"},
        UnusableCase{"OverOneMiB",
                     [](const std::string& p) {
                       // The two lines are 25 bytes, so the file has 1048601, just above the
                       // limit. If it were read, CameraByDb=0 would choose camera 0 and no box
                       // would appear.
                       std::ofstream(p, std::ios::binary)
                           << "[Setting]\r\nCameraByDb=0\r\n" << std::string(1024 * 1024, ';');
                     },
                     " is larger than 1048576 bytes, read as missing"}),
    [](const ::testing::TestParamInfo<UnusableCase>& info) { return std::string(info.param.name); });

// The opens of files for reading through the profile layer.
std::atomic<int> g_readOpens{0};
int CountingOpen(const char* path, int flags, mode_t mode) {
  // O_RDONLY is 0 on Linux and cannot be tested as a bit, so the access mode is masked out and
  // compared.
  if ((flags & O_ACCMODE) == O_RDONLY) ++g_readOpens;
  return open(path, flags, mode);
}
// Has static storage, so the pointer handed to SetFileCalls stays valid for as long as it is in
// use.
constexpr profile::FileCalls kCountingCalls = {CountingOpen, nullptr, nullptr, nullptr, nullptr, nullptr};

// However many keys the pass reads, the file is read once: a large file costs one reading.
TEST_F(Settings, TheFileIsReadOncePerPass) {
  std::string text = kByIndex;
  text += "[Db]\r\nCount=0\r\n";
  // The filler comes to 408890 bytes. It has to stay below 1048576, or the file would be read as
  // missing.
  for (int i = 0; i < 20000; ++i) text += "; filler line " + std::to_string(i) + "\r\n";
  Ini(text);
  g_readOpens = 0;
  // Set before ExpectChosen, so that the calls are already in place when the child reads the file.
  profile::SetFileCalls(&kCountingCalls);
  ExpectChosen([&](CVondrelSettings& s, const std::vector<LogLine>&) {
    // Must be checked in the child, because its counter is a separate copy and the parent's stays
    // at 0.
    EXPECT_EQ(g_readOpens.load(), 1);
    EXPECT_EQ(s.m_u32CameraIndex, 1u) << "the keys were read";
  });
  // Puts the default calls back, so that later tests in this process are not counted.
  profile::SetFileCalls(nullptr);
}

}  // namespace
