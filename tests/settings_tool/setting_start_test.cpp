// The settings tool's start-up and camera lists, its log print and fatal dump, and the
// autostart entry, through the user-interface layer's recording stand-in.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/registry/desktop_entry.h"
#include "platform/ui/ui_controls.h"
#include "settings_tool/VondrelSettingDebug.h"
#include "settings_tool/VondrelSettingTemplate.h"
#include "tests/settings_tool/tool_test_support.h"

namespace fs = std::filesystem;

namespace {

using namespace vondrel_setting;
using tooltest::ParseLog;
using tooltest::StdoutCapture;
constexpr ui::Window kWnd = ui::Window::kSetting;

// Four devices cover the filter: B has no path and drops out, leaving A, C and D at list positions
// 0, 1 and 2. Formats of kind VideoInfo2 are not offered, so C lists two of its three formats and
// D lists none. The counts expected below rest on this.
const char* const kCameras =
    "device\nname A\npath pa\ncap MJPG VideoInfo 640 480\ncap YUY2 VideoInfo 320 240\n"
    "device\nname B no path\ncap MJPG VideoInfo 640 480\n"
    "device\nname C\npath pc\ncap MJPG VideoInfo2 1920 1080\ncap YUY2 VideoInfo 800 600\n"
    "cap YUY2 VideoInfo 160 120\n"
    "device\nname D no format\npath pd\ncap MJPG VideoInfo2 1920 1080\n";

// Keeps the log's order and compares the level exactly, so callers pass "INFO " with its trailing
// blank.
std::vector<std::string> Messages(const std::string& text, const std::string& level, const std::string& fn) {
  std::vector<std::string> out;
  for (const auto& l : ParseLog(text)) {
    if (l.level == level && l.function == fn) out.push_back(l.message);
  }
  return out;
}

using ToolStartTest = tooltest::ToolTest;

// Saved positions count the entries shown, not the device's own formats: 160 x 120 is C's third
// format but the second one listed, so it is saved as ResolutionIndex 1.
TEST_F(ToolStartTest, CamerasWithBothNamesAreListedAndChoosingOneRebuildsTheFormats) {
  Cameras(kCameras);
  ASSERT_EQ(dlg_->m_u32CameraCount, 3u);
  dlg_->OnBnClickedRead();
  EXPECT_EQ(ui::RecordedComboItems(kWnd, kIdLstCamera), (std::vector<std::string>{"A", "C", "D no format"}));
  ui::SetComboSel(kWnd, kIdLstCamera, 1);
  dlg_->OnCbnSelchangeLstCamera();
  EXPECT_EQ(ui::GetComboSel(kWnd, kIdLstCamera), 1);
  EXPECT_EQ(ui::RecordedComboItems(kWnd, kIdLstResolution), (std::vector<std::string>{"YUY2, 800 x 600", "YUY2, 160 x 120"}));
  EXPECT_EQ(ui::GetComboSel(kWnd, kIdLstResolution), 0);
  ui::SetComboSel(kWnd, kIdLstResolution, 1);
  dlg_->_SaveContent();
  EXPECT_EQ(Value("CameraIndex"), "1");
  EXPECT_EQ(Value("ResolutionIndex"), "1");
}

// The camera position is checked against the camera count and the format position against that
// camera's own count, before either list changes. The cases share one dialog, so a refusal that
// altered a list or a selection would upset the later cases too.
TEST_F(ToolStartTest, RefusedPositionsLogAndLeaveBothLists) {
  Cameras(kCameras);
  dlg_->OnBnClickedRead();
  const auto cameras = ui::RecordedComboItems(kWnd, kIdLstCamera);
  const auto formats = ui::RecordedComboItems(kWnd, kIdLstResolution);
  // 3 is the first position past three cameras, and 2 the first past A's two formats. 4294967295
  // is what -1 becomes as uint32_t, and it is logged unsigned. Camera 2 has no formats, so even
  // format 0 is refused.
  struct Case {
    uint32_t camera, format;
    const char* logged;
  } cases[] = {{3, 0, "_u32CameraIndex 3, m_u32CameraCount 3"},
               {0, 2, "_u32ResolutionIndex 2, u32ResulationCount 2"},
               {4294967295u, 0, "_u32CameraIndex 4294967295, m_u32CameraCount 3"},
               {2, 0, "_u32ResolutionIndex 0, u32ResulationCount 0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logged);
    // A new capture for each case, so that the single line expected below belongs to this call.
    StdoutCapture out;
    EXPECT_EQ(dlg_->_SetCameraList(c.camera, c.format), 0);
    const auto lines = ParseLog(out.Text());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, "FAILED");
    EXPECT_EQ(lines[0].file, "VondrelSettingDlg.cpp");
    EXPECT_EQ(lines[0].function, "CVondrelSettingDlg::_SetCameraList");
    EXPECT_EQ(lines[0].message, c.logged);
    EXPECT_EQ(ui::RecordedComboItems(kWnd, kIdLstCamera), cameras);
    EXPECT_EQ(ui::RecordedComboItems(kWnd, kIdLstResolution), formats);
    EXPECT_EQ(ui::GetComboSel(kWnd, kIdLstCamera), 0);
    EXPECT_EQ(ui::GetComboSel(kWnd, kIdLstResolution), 0);
  }
}

// Choosing a formatless camera brings the earlier camera back with one message box, whereas a read
// or a default moves on to a camera that has formats.
TEST_F(ToolStartTest, ACameraWithoutFormatsIsNeverShownWithAnEmptyFormatList) {
  Cameras(kCameras);
  dlg_->OnBnClickedRead();
  // Camera 1 is chosen first so that going back to it can be told from falling back to position 0.
  ui::SetComboSel(kWnd, kIdLstCamera, 1);
  dlg_->OnCbnSelchangeLstCamera();
  ui::SetComboSel(kWnd, kIdLstCamera, 2);  // "D no format"
  dlg_->OnCbnSelchangeLstCamera();
  EXPECT_EQ(ui::GetComboSel(kWnd, kIdLstCamera), 1);
  EXPECT_EQ(ui::RecordedComboItems(kWnd, kIdLstResolution), (std::vector<std::string>{"YUY2, 800 x 600", "YUY2, 160 x 120"}));
  ASSERT_EQ(ui::RecordedMessageBoxes().size(), 1u);

  // A formatless first camera at a read or a default: the first camera that has formats.
  Cameras("device\nname Empty\npath pe\n"
          "device\nname Second\npath ps\ncap MJPG VideoInfo 640 480\n");
  // Position 0 is the formatless camera, so the selection of 1 below cannot come from the file.
  WriteSettings("[Setting]\nCameraIndex=0\nResolutionIndex=0\n");
  for (int pass = 0; pass < 2; ++pass) {
    pass == 0 ? dlg_->OnBnClickedRead() : dlg_->OnBnClickedDefault();
    EXPECT_EQ(ui::GetComboSel(kWnd, kIdLstCamera), 1);
    EXPECT_EQ(ui::RecordedComboItems(kWnd, kIdLstResolution), std::vector<std::string>{"MJPG, 640 x 480"});
    EXPECT_EQ(ui::GetComboSel(kWnd, kIdLstResolution), 0);
  }
  // The save stores the camera shown, so the file's 0 becomes 1.
  dlg_->_SaveContent();
  EXPECT_EQ(Value("CameraIndex"), "1");

  // No camera with a format: the cameras are shown, the format list is empty, and a save keeps
  // the positions the file holds.
  Cameras("device\nname Empty\npath pe\n");
  // Both positions lie past the single camera and differ from 0, so a save that wrote 0 or an
  // empty selection would show in the values read back.
  WriteSettings("[Setting]\nCameraIndex=4\nResolutionIndex=5\n");
  dlg_->OnBnClickedRead();
  EXPECT_EQ(ui::RecordedComboItems(kWnd, kIdLstCamera), std::vector<std::string>{"Empty"});
  EXPECT_EQ(ui::RecordedComboItems(kWnd, kIdLstResolution), std::vector<std::string>{});
  dlg_->_SaveContent();
  EXPECT_EQ(Value("CameraIndex"), "4");
  EXPECT_EQ(Value("ResolutionIndex"), "5");
}

// OnInitDialog ends the process in both cases, so it runs in a child and is judged by exit status
// and output. The first text answers a query that yields no device (bRet 0), the second a query
// whose devices each lack a name or a path (bRet 1, count 0).
TEST_F(ToolStartTest, StartUpStopsWithExitCodeMinusOneBeforeTouchingTheSettingsFile) {
  const fs::path mine = fs::path(_GetExeDir()) / kSettingFileName;
  // The program's folder may or may not hold a settings file already, so the check compares before
  // and after instead of expecting none.
  const bool existed = fs::exists(mine);
  struct Case {
    const char* cameras;
    const char* shown;
    const char* logged;
  } cases[] = {
      {"# no device\n", "不能获取高拍仪信息。\r\n点击确定按钮退出程序。", "bRet 0, m_u32CameraCount 0"},
      {"device\nname only a name\ndevice\npath only a path\n", "没有找到高拍仪设备。\r\n点击确定按钮退出程序。",
       "bRet 1, m_u32CameraCount 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    std::ofstream(dir_ / "cam.txt") << c.cameras;
    // Set before the child starts, because the child takes its environment from this process.
    setenv("VONDREL_FILE_CAMERA", (dir_ / "cam.txt").c_str(), 1);
    auto result = tooltest::RunChild([] {
      CVondrelSettingDlg* dlg = new CVondrelSettingDlg;
      dlg->OnInitDialog();
    });
    ASSERT_TRUE(WIFEXITED(result.status));
    // An exit code of -1 reaches the parent as its low eight bits, 255.
    EXPECT_EQ(WEXITSTATUS(result.status), 255);
    EXPECT_NE(result.out.find(c.shown), std::string::npos) << result.out;
    EXPECT_EQ(Messages(result.out, "INFO ", "CVondrelSettingDlg::OnInitDialog"), std::vector<std::string>{c.logged});
    EXPECT_EQ(fs::exists(mine), existed);
  }
}

TEST_F(ToolStartTest, StartUpSetsTheTitlesAndReadsTheFileBesideTheProgram) {
  std::ofstream(dir_ / "cam.txt") << kCameras;
  setenv("VONDREL_FILE_CAMERA", (dir_ / "cam.txt").c_str(), 1);
  CVondrelSettingDlg dlg;
  StdoutCapture out;
  // Start-up must leave entry 1 selected, so beginning at 0 shows that it set the list.
  ui::SetComboSel(kWnd, kIdLstKeyType, 0);
  EXPECT_EQ(dlg.OnInitDialog(), 1);
  EXPECT_EQ(ui::GetText(kWnd, kIdWindowTitle), "参数设置工具");
  EXPECT_EQ(ui::GetText(kWnd, kIdTitle), "Tarvex批扫平台");
  EXPECT_EQ(std::string(dlg.m_szIniFilePath), _GetExeDir() + "/Tarvex批扫平台.ini");
  EXPECT_EQ(ui::GetComboSel(kWnd, kIdLstKeyType), 1);
  const std::string text = out.Text();
  EXPECT_EQ(Messages(text, "INFO ", "CVondrelSettingDlg::OnInitDialog"),
            (std::vector<std::string>{"bRet 1, m_u32CameraCount 3", "m_szIniFilePath " + _GetExeDir() + "/Tarvex批扫平台.ini"}));
  // The number before a camera is its position among all devices, so the skipped B leaves a gap
  // between 0 and 2. The number before a format counts kept formats, so C's 800 x 600 is 0
  // although it is the device's second format.
  EXPECT_EQ(Messages(text, "DEBUG", "CVondrelSettingDlg::_GetCameraInfo"),
            (std::vector<std::string>{"0:szFriendlyName A, szDevicePath pa", "0:MJPG, biWidth 640, biHeight 480",
                                      "0:YUY2, biWidth 320, biHeight 240", "2:szFriendlyName C, szDevicePath pc",
                                      "0:YUY2, biWidth 800, biHeight 600", "1:YUY2, biWidth 160, biHeight 120",
                                      "3:szFriendlyName D no format, szDevicePath pd"}));
}

// Slash and backslash both count as separators. A bare name and a path whose one separator comes
// first both give an empty folder, so the result does not tell them apart.
TEST(ToolExeDir, FolderIsEverythingBeforeTheLastSeparator) {
  struct Case {
    const char* path;
    const char* dir;
  } cases[] = {{"/opt/t/VondrelSetting", "/opt/t"}, {"/VondrelSetting", ""}, {"VondrelSetting", ""},
               {"/a b/批扫/x", "/a b/批扫"},       {"c:\\t\\x.exe", "c:\\t"}};
  for (const Case& c : cases) EXPECT_EQ(ExeDirOf(c.path), c.dir) << c.path;
  EXPECT_EQ(_GetExeDir(), fs::canonical("/proc/self/exe").parent_path().string());
}

TEST(ToolDebugPrint, LinesEndInLfAreCutAt254AndKeepErrno) {
  StdoutCapture out;
  // An arbitrary value that the print must leave in place, so that a caller can log before it
  // looks at errno.
  errno = 42;
  // The folder part is dropped from the file name. The five-character "INFO " is followed by two
  // blanks and the six-character "FAILED" by one, so the file names line up.
  TQV_DEBUG_PrintConsole(TQV_DEBUG_ATTR_INFO, "INFO ", "dir\\sub/VondrelSettingDlg.cpp", 7, "F", "short %d", 1);
  EXPECT_EQ(errno, 42);
  TQV_DEBUG_PrintConsole(TQV_DEBUG_ATTR_FAILED, "FAILED", "plain", 8, "G", "%s", std::string(400, 'm').c_str());
  const std::string text = out.Text();
  ASSERT_EQ(text.find('\r'), std::string::npos);
  size_t first = text.find('\n');
  ASSERT_NE(first, std::string::npos);
  const std::string line1 = text.substr(0, first);
  // The text is first + 1 + length + 1 characters long, so the second line without its LF has size
  // - first - 2.
  const std::string line2 = text.substr(first + 1, text.size() - first - 2);
  EXPECT_NE(line1.find(" INFO   VondrelSettingDlg.cpp:F:7 short 1"), std::string::npos) << line1;
  // Prefix and message together are cut to 254 characters; the LF comes on top, so a cut line
  // still ends as a line.
  EXPECT_EQ(line2.size(), 254u);
  EXPECT_NE(line2.find(" FAILED plain:G:8 mmm"), std::string::npos);
  EXPECT_EQ(text.back(), '\n');
}

// The abort would end the test program, so each case runs in a child. The dump repeats lines
// already printed, the one from VS_ASSERT included, and goes to assert.txt in the working folder.
TEST(ToolDebugPrint, FatalDumpsTheLast32LinesOldestFirstAndAborts) {
  const fs::path dir = fs::temp_directory_path() / ("vondrel-fatal-" + std::to_string(getpid()));
  fs::create_directories(dir);
  for (int lines : {5, 40}) {
    SCOPED_TRACE(lines);
    // Without this, a child that wrote no dump could pass on the previous case's file.
    fs::remove(dir / "assert.txt");
    auto result = tooltest::RunChild([&] {
      // Moves the child alone; leaving with 3 fails the SIGABRT check below.
      if (chdir(dir.c_str()) != 0) _exit(3);
      for (int i = 1; i <= lines; ++i) VS_INFO("F", "line %d %s", i, std::string(300, 'z').c_str());
      VS_ASSERT("F", "broken");
      TQV_DEBUG_Fatal();
    });
    EXPECT_TRUE(WIFSIGNALED(result.status) && WTERMSIG(result.status) == SIGABRT);
    const std::string dump = autostarttest::ReadFile(dir / "assert.txt");
    const auto parsed = ParseLog(dump);
    // Lines of earlier cases of this process may come first; ours are the newest.
    const size_t kept = std::min(lines + 1, 32);
    ASSERT_GE(parsed.size(), kept);
    ASSERT_LE(parsed.size(), 32u);
    if (lines == 40) {
      EXPECT_EQ(parsed.size(), 32u);
    }
    EXPECT_EQ(parsed[parsed.size() - kept].message.rfind("line " + std::to_string(lines + 2 - (int)kept) + " ", 0), 0u);
    EXPECT_EQ(parsed.back().message, "broken");
    // One LF for each parsed entry shows that cutting the long messages neither joined nor split
    // lines.
    EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), (long)parsed.size());
    EXPECT_EQ(dump.find('\r'), std::string::npos);
  }
  fs::remove_all(dir);
}

// --- the autostart entry -------------------------------------------------------------------------

fs::path EntryFile(const fs::path& folder) { return folder / "Tarvex批扫平台.desktop"; }

TEST_F(ToolStartTest, CheckedBoxSavedWritesTheEntryAndTheNextReadShowsIt) {
  Cameras(kCameras);
  dlg_->OnBnClickedRead();
  EXPECT_FALSE(ui::GetCheck(kWnd, kIdAutoBoot));
  ui::SetCheck(kWnd, kIdAutoBoot, true);
  dlg_->OnBnClickedSave();
  EXPECT_EQ(autostarttest::ReadFile(EntryFile(xdg_.machine())),
            registry::RenderEntry("Tarvex批扫平台", MainProgramPath()));
  // Cleared so that the tick seen after the read must come from the entry file.
  ui::SetCheck(kWnd, kIdAutoBoot, false);
  dlg_->OnBnClickedRead();
  EXPECT_TRUE(ui::GetCheck(kWnd, kIdAutoBoot));
  dlg_->OnBnClickedDefault();
  EXPECT_FALSE(ui::GetCheck(kWnd, kIdAutoBoot));
  EXPECT_TRUE(fs::exists(EntryFile(xdg_.machine())));  // a default only clears the box
  dlg_->OnBnClickedSave();
  EXPECT_FALSE(fs::exists(EntryFile(xdg_.machine())));
}

// The texts vary the letter case, the folder, a Hidden key and a command argument. None of them
// may tick the box, and a save with the box ticked writes the standard entry over the old text.
TEST_F(ToolStartTest, EntriesThatDoNotNameThisInstallationReadOffAndASaveReplacesThem) {
  Cameras(kCameras);
  const std::string program = MainProgramPath();
  std::string otherCase = program;
  otherCase.back() = otherCase.back() == 'a' ? 'A' : 'a';
  std::string upper = program;
  // toupper takes an unsigned char value; bytes of non-ASCII characters can be negative as char,
  // which is undefined for it.
  for (char& ch : upper) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"other letter case", registry::RenderEntry("Tarvex批扫平台", upper)},
      {"another folder", registry::RenderEntry("Tarvex批扫平台", "/elsewhere/Tarvex批扫平台")},
      {"hidden", registry::RenderEntry("Tarvex批扫平台", program) + "Hidden=true\n"},
      {"by hand", "[Desktop Entry]\nType=Application\nExec=" + program + " --tray\n"},
  };
  for (const auto& [label, text] : cases) {
    SCOPED_TRACE(label);
    autostarttest::WriteFile(EntryFile(xdg_.machine()), text);
    dlg_->OnBnClickedRead();
    EXPECT_FALSE(ui::GetCheck(kWnd, kIdAutoBoot));
    // The read has just left the box off, so it is ticked here for the save to write an entry.
    ui::SetCheck(kWnd, kIdAutoBoot, true);
    dlg_->_SaveContent();
    EXPECT_EQ(autostarttest::ReadFile(EntryFile(xdg_.machine())), registry::RenderEntry("Tarvex批扫平台", program));
  }
}

// A read deletes this program's entry from the user's folder whatever its text, and leaves other
// entries there alone. The machine folder holds no entry, so the box stays off even when the
// user's one named this program.
TEST_F(ToolStartTest, TheUsersEntryIsRemovedAtEveryRead) {
  Cameras(kCameras);
  fs::create_directories(xdg_.user());
  for (const std::string& text : {registry::RenderEntry("Tarvex批扫平台", MainProgramPath()),
                                 std::string("[Desktop Entry]\nHidden=true\n")}) {
    autostarttest::WriteFile(EntryFile(xdg_.user()), text);
    autostarttest::WriteFile(xdg_.user() / "other.desktop", "[Desktop Entry]\n");
    dlg_->OnBnClickedRead();
    EXPECT_FALSE(fs::exists(EntryFile(xdg_.user())));
    EXPECT_TRUE(fs::exists(xdg_.user() / "other.desktop"));
    EXPECT_FALSE(ui::GetCheck(kWnd, kIdAutoBoot));
  }
}

TEST_F(ToolStartTest, UncheckedSaveWithoutAnEntryChangesAndLogsNothing) {
  Cameras(kCameras);
  dlg_->OnBnClickedRead();
  // The capture starts after the read, so that just the save is held to silence.
  StdoutCapture out;
  dlg_->_SaveContent();
  EXPECT_TRUE(ParseLog(out.Text()).empty());
  EXPECT_TRUE(fs::is_empty(xdg_.machine()));
}

TEST_F(ToolStartTest, WithoutRightsTheBoxReadsOffAndASaveLeavesTheEntry) {
  Cameras(kCameras);
  autostarttest::WriteFile(EntryFile(xdg_.machine()), registry::RenderEntry("Tarvex批扫平台", MainProgramPath()));
  const std::string before = autostarttest::Snapshot(xdg_.machine());
  // The callback reports through its return value: 0 when every check holds, otherwise the number
  // of the first one that failed.
  int ret = autostarttest::WithoutRights(xdg_.machine(), [&] {
    StdoutCapture out;
    // Drops boxes recorded earlier, so that the count of two below covers these two saves.
    ui::ResetRecording();
    dlg_->OnBnClickedRead();
    if (ui::GetCheck(kWnd, kIdAutoBoot)) return 1;
    ui::SetCheck(kWnd, kIdAutoBoot, true);
    dlg_->OnBnClickedSave();
    // The ticked save tries to write the entry and this one to remove it. Each logs one refusal,
    // hence the two equal lines expected.
    ui::SetCheck(kWnd, kIdAutoBoot, false);
    dlg_->OnBnClickedSave();
    const std::string text = out.Text();
    if (Messages(text, "FAILED", "_IsPowerAutoBoot") != std::vector<std::string>{"lRet 00000005"}) return 2;
    if (Messages(text, "FAILED", "_SetPowerAutoBoot") != std::vector<std::string>(2, "lRet 00000005")) return 3;
    auto boxes = ui::RecordedMessageBoxes();
    // A refused autostart change does not alter the message that the user gets from the save.
    if (boxes.size() != 2 || boxes[1].text != "保存成功，请重启解码程序。") return 4;
    return 0;
  });
  EXPECT_EQ(ret, 0);
  EXPECT_EQ(autostarttest::Snapshot(xdg_.machine()), before);
}

}  // namespace
