// The settings tool and the main program together: the tool's window saves its settings beside
// a copy of the main program, which then starts with exactly those values and opens the camera
// and format the tool showed; and the tool's own program starts, reads the file beside it and
// ends at the close of its window without writing anything.
#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/textctrl.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "settings_tool/VondrelSettingTemplate.h"
#include "platform/ui/ui_app.h"
#include "platform/ui/ui_dialog.h"
#include "settings_tool/VondrelSettingApp.h"
#include "tests/platform/registry/autostart_fixture.h"
#include "tests/scanner/app_child.h"
#include "tests/settings_tool/tool_test_support.h"
#include "tests/platform/ui/ui_test_main.h"
#include "tests/platform/ui/x_input.h"
#include "tests/settings_tool/x_window.h"

namespace fs = std::filesystem;
using namespace vondrel_setting;
using std::chrono::milliseconds;

namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Empty while no log exists yet, so a wait can poll it before the child has created its first
// file.
std::string LogText(const apptest::AppFolder& folder) {
  std::vector<std::string> logs = folder.List("log");
  return logs.empty() ? std::string() : folder.Read("log/" + logs.back());
}

// Two cameras; the second shows the demo frames, its format 1 is capability 2 (1280 x 720).
std::string CameraDescription() {
  // For the second camera the VideoInfo2 entry gets no format number: capability 0 becomes format
  // 0 and capability 2 becomes format 1. An index passed on without this mapping would pick the
  // wrong capability.
  return std::string("device\nname Bench Cam A\npath \\\\?\\usb#vid_046d&pid_0825#a\n"
                     "cap YUY2 VideoInfo 640 480\ncap MJPG VideoInfo 1280 720\njpeg ") +
         VONDREL_DEMOCAM_DIR + "/frames\n"
         "device\nname Bench Cam B\npath \\\\?\\usb#vid_1d6b&pid_0102#b\nfps 10\njpeg " + VONDREL_DEMOCAM_DIR +
         "/frames\ncap MJPG VideoInfo 1920 1080\ncap MJPG VideoInfo2 1280 720\ncap MJPG VideoInfo 1280 720\n";
}

// The tool's dialog runs inside the test process, the programs under test as children. Both use
// folder_, where the settings file lies beside the executable, and both must see the same camera
// description.
class RoundTripTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.WriteFile("cam.txt", CameraDescription());
    // The description is named twice: this string goes into the child's environment, the setenv
    // below serves the dialog in this process.
    cameraEnv_ = "VONDREL_FILE_CAMERA=" + (folder_.Path() / "cam.txt").string();
    setenv("VONDREL_FILE_CAMERA", (folder_.Path() / "cam.txt").c_str(), 1);
  }

  template <class T>
  T* Ctl(ui::Dialog* w, int id) {
    // Gives null for a missing control or one of another type; the callers use the result
    // unchecked, so T must match the control's kind in the template.
    return dynamic_cast<T*>(w->Control(id));
  }
  void Choose(ui::Dialog* w, int id, int item) {
    wxChoice* list = Ctl<wxChoice>(w, id);
    list->SetSelection(item);
    // SetSelection sends no event in wxWidgets, so the choice event is built and sent by hand to
    // run the dialog's handler as a user's pick would.
    wxCommandEvent ev(wxEVT_CHOICE, id);
    ev.SetEventObject(list);
    ev.SetInt(item);
    list->ProcessWindowEvent(ev);
  }

  autostarttest::XdgFolders xdg_;
  apptest::AppFolder folder_;
  std::string cameraEnv_;
};

TEST_F(RoundTripTest, MainProgramStartsWithWhatTheToolSaved) {
  auto dlg = std::make_unique<CVondrelSettingDlg>();
  auto dialog = std::make_unique<ui::Dialog>(SettingDialogTemplate());
  ui::Dialog* w = dialog.get();
  ui::RegisterWindow(ui::Window::kSetting, w);
  BindSettingDialog(w, dlg.get());
  ASSERT_EQ(dlg->OnInitDialog(), 1);
  // Set after OnInitDialog, so that this path is in force for the read and save below and the file
  // lands beside the main program's copy.
  std::snprintf(dlg->m_szIniFilePath, sizeof(dlg->m_szIniFilePath), "%s", (folder_.Path() / kSettingFileName).c_str());
  dlg->OnBnClickedRead();
  Ctl<wxCheckBox>(w, kIdCameraByDb)->SetValue(false);
  // The event must come before the format is selected, as it refills the format list. Format 1
  // reads \"MJPG, 1280 x 720\" for both cameras, so the shown text alone would not reveal a stale
  // list; the child's log of the second camera's formats does.
  Choose(w, kIdLstCamera, 1);
  Ctl<wxChoice>(w, kIdLstResolution)->SetSelection(1);
  for (int id : {kIdOpenEan13, kIdOpenEan8, kIdOpenUpca, kIdOpenUpce, kIdOpenQr, kIdOpenDm, kIdOpenCode39, kIdOutputTxt})
    Ctl<wxCheckBox>(w, id)->SetValue(true);
  // These three are on by default and are cleared, which leaves the text file as the output that
  // the test reads.
  for (int id : {kIdOutputKeyevent, kIdOutputAudio, kIdOutputPreview}) Ctl<wxCheckBox>(w, id)->SetValue(false);
  Ctl<wxTextCtrl>(w, kIdTxtDir)->SetValue("out");
  // The comma is also what the test relies on later, to see that the last code is complete and to
  // split the batch.
  Choose(w, kIdLstBarcodeTxtEnd, 2);  // ","
  Choose(w, kIdLstBarcodeEnd, 2);     // 188
  Ctl<wxTextCtrl>(w, kIdKeyDelay)->SetValue("7");
  Ctl<wxTextCtrl>(w, kIdIgnoreSameMs)->SetValue("1500");
  // Not positive, so the save replaces it with 99, the value expected in the main program's log.
  Ctl<wxTextCtrl>(w, kIdMaxOutputLen)->SetValue("-5");
  Ctl<wxTextCtrl>(w, kIdClearBufferTimeout)->SetValue("3000");
  Ctl<wxChoice>(w, kIdGs1OutputType)->SetSelection(2);
  Ctl<wxChoice>(w, kIdAutoMin)->SetSelection(0);
  const std::string shownCamera = Ctl<wxChoice>(w, kIdLstCamera)->GetStringSelection().utf8_string();
  const std::string shownFormat = Ctl<wxChoice>(w, kIdLstResolution)->GetStringSelection().utf8_string();
  EXPECT_EQ(shownCamera, "Bench Cam B");
  EXPECT_EQ(shownFormat, "MJPG, 1280 x 720");
  {
    tooltest::StdoutCapture out;
    // Return answers the saved message; pressed every 300 ms until the handler has returned.
    w->OnTimer([](int) { uitest::Key("Return"); });
    // The timer has to run before the save is triggered: the handler does not return until its
    // message has been answered.
    w->SetTimer(43, 300);
    w->Show(true);
    uitest::Settle();
    wxCommandEvent ev(wxEVT_BUTTON, kIdSave);
    ev.SetEventObject(w->Control(kIdSave));
    w->Control(kIdSave)->ProcessWindowEvent(ev);
    w->KillTimer(43);
    EXPECT_NE(out.Text().find("保存成功，请重启解码程序。"), std::string::npos);
  }
  // Unregistered before the dialog is destroyed, so the window table never holds a pointer to a
  // dead window.
  ui::RegisterWindow(ui::Window::kSetting, nullptr);
  dialog.reset();

  apptest::AppChild child(folder_, {}, {cameraEnv_});
  const auto expected = apptest::DemoCodes();
  // GS1 codes come out in the form chosen (GS separators kept): without their leading FNC1 byte.
  std::set<std::string> known;
  // A code beginning with byte 0x81 is stored from its second byte on; others go in unchanged.
  for (const std::string& c : expected) known.insert(!c.empty() && c[0] == '\x81' ? c.substr(1) : c);
  std::string batch;
  // The wait's result is not checked. On a timeout the program is still closed, and the checks on
  // the log and the batch below report what was missing.
  apptest::WaitFor(milliseconds(60000), [&] {
    for (const std::string& name : folder_.List("out")) batch = folder_.Read("out/" + name);
    return batch.size() > 0 && batch.back() == ',' && Contains(LogText(folder_), "type MJPG, 1280x720");
  });
  // The main window's close box ends the program.
  EXPECT_TRUE(xwindow::CloseNamed(child.Pid(), "Tarvex批扫平台(250115)", milliseconds(10000)));
  EXPECT_EQ(child.WaitExit(milliseconds(20000)), 0);
  EXPECT_EQ(child.SanitizerReports(), "");

  const std::string log = LogText(folder_);
  // The tail \" by args\" is part of the match: without it \"m_u32KeyDelay 7\" would also be found
  // in a line with the value 70.
  for (const char* line :
       {"m_bCameraByDb 0 by args", "m_u32CameraIndex 1 by args", "m_u32ResolutionIndex 1 by args",
        "m_bOpenEAN13 1 by args", "m_bOpenCODE39 1 by args", "m_bWarnQR 0 by args", "m_bOutputPreview 0 by args",
        "m_bOutputTxt 1 by args", "m_bOutputAudio 0 by args", "m_bOutputKeyevent 0 by args",
        "m_bOutputWebsocket 0 by args", "m_szTxtDir out by args", "m_u32KeyType 1 by args",
        "m_u32KeyDelay 7 by args", "m_u32BarcodeDelay 50 by args", "m_u32BarcodeEnd 188 by args",
        "m_szBarcodeTxtEnd , by args", "m_u32MaxOutputLen 99 by args", "m_u32IgnoreSameMS 1500 by args",
        "m_u32PackageMode 0 by args", "m_u32GS1OutputType 2 by args", "m_bAutoMin 0 by args",
        "m_bAutoTopCount 0 by args", "m_u32ClearBufferTimeout 3000 by args",
        // The camera and format the tool showed: the second camera's formats, the 1280 x 720 one set.
        "_DevBegin:", "0:MJPG, biWidth 1920, biHeight 1080", "1:MJPG, biWidth 1280, biHeight 720",
        "type MJPG, 1280x720"}) {
    EXPECT_TRUE(Contains(log, line)) << line;
  }
  // With an empty batch the loop below would run no check at all and the test would pass without a
  // decoded code.
  ASSERT_FALSE(batch.empty()) << log;
  // Each code is followed by a comma, so \"A,B,\" splits into A and B, with no empty piece at the
  // end.
  std::stringstream codes(batch);
  std::string code;
  while (std::getline(codes, code, ',')) EXPECT_EQ(known.count(code), 1u) << code;
}

TEST_F(RoundTripTest, ToolProgramReadsTheFileBesideItAndItsCloseBoxWritesNothing) {
  // Renamed first, so that Exe() already gives the new name when the tool is copied over the main
  // program there.
  folder_.RenameExe("VondrelSetting");
  fs::copy_file(VONDREL_TOOL_EXE, folder_.Exe(), fs::copy_options::overwrite_existing);
  apptest::AppChild child(folder_, {}, {cameraEnv_, "NO_AT_BRIDGE=1"});
  const std::string wantPath = "m_szIniFilePath " + (folder_.Path() / kSettingFileName).string();
  // Returns what was printed until the path appears; the two lines checked next must therefore be
  // out by then.
  std::string out = child.Output(milliseconds(30000), [&](const std::string& o) { return Contains(o, wantPath); });
  EXPECT_TRUE(Contains(out, "bRet 1, m_u32CameraCount 2")) << out;
  EXPECT_TRUE(Contains(out, "VondrelSettingDlg.cpp:CVondrelSettingDlg::OnInitDialog:")) << out;

  // Fatal on failure: without a closed window, the wait for the exit below could only run into its
  // timeout.
  ASSERT_TRUE(xwindow::CloseNamed(child.Pid(), "参数设置工具", milliseconds(30000))) << "the tool's window did not appear";
  EXPECT_EQ(child.WaitExit(milliseconds(30000)), 0);
  EXPECT_FALSE(fs::exists(folder_.Path() / kSettingFileName));
  EXPECT_EQ(child.SanitizerReports(), "");
}

// A folder so deep that "<folder>/Tarvex批扫平台.ini" passes 255 bytes, while the program's own
// path still fits: the start stops with its message and exit code -1, and nothing is written.
TEST_F(RoundTripTest, AFolderTooDeepForTheSettingsPathStopsTheStart) {
  const size_t kFolderBytes = 235;  // the settings path needs 235 + 23 bytes, the program 235 + 15
  const std::string base = folder_.Path().string();
  // Leaves room for the slash and at least one character of the subfolder's name.
  ASSERT_LT(base.size() + 2, kFolderBytes);
  // Fills up to exactly 235 bytes: with a base of 40 bytes and one slash, the name gets 194
  // characters.
  const std::string sub = std::string(kFolderBytes - base.size() - 1, 'd');
  // 255 bytes is the usual Linux limit for a single name in a path; a longer one could not be
  // created.
  ASSERT_LE(sub.size(), 255u);
  fs::create_directories(folder_.Path() / sub);
  ASSERT_EQ((folder_.Path() / sub).string().size(), kFolderBytes);
  folder_.RenameExe(sub + "/VondrelSetting");
  fs::copy_file(VONDREL_TOOL_EXE, folder_.Exe(), fs::copy_options::overwrite_existing);
  apptest::AppChild child(folder_, {}, {cameraEnv_, "NO_AT_BRIDGE=1"});
  EXPECT_TRUE(apptest::AnswerBox(child, "程序所在文件夹的路径太长，不能读写参数文件。", "Return", milliseconds(30000)));
  // An exit status keeps just the low eight bits, so -1 arrives as 255.
  EXPECT_EQ(child.WaitExit(milliseconds(30000)), 255);
  const std::string out = child.Output(milliseconds(0), [](const std::string&) { return true; });
  // 235 for the folder, 23 for the slash and file name, and one for the terminating zero make 259.
  EXPECT_TRUE(Contains(out, "m_szIniFilePath needs 259 bytes, holds 256")) << out;
  EXPECT_FALSE(fs::exists(folder_.Path() / sub / kSettingFileName));
  EXPECT_TRUE(fs::is_empty(xdg_.machine()));
}

}  // namespace
