// The settings tool's window on a private desktop: dialog 102 as its template gives it, rows that
// do not overlap, and real clicks, keys and list changes driving the dialog's handlers.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/statbox.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "platform/ui/ui_app.h"
#include "platform/ui/ui_dialog.h"
#include "settings_tool/VondrelSettingApp.h"
#include "settings_tool/VondrelSettingTemplate.h"
#include "tests/platform/ui/ui_test_main.h"
#include "tests/platform/ui/x_input.h"
#include "tests/settings_tool/tool_test_support.h"

namespace {

using namespace vondrel_setting;
using std::chrono::milliseconds;

// Gives UTF-8 bytes, so that control texts can be compared with the literals in these tests.
std::string Utf8(const wxString& s) { return s.utf8_string(); }

// Pairs the inherited dlg_, which holds the tool's logic, with a real window in dialog_. Once the
// window is registered and bound, the logic's ui calls reach real controls and the controls'
// events reach its handlers.
class WindowTest : public tooltest::ToolTest {
 protected:
  // The order matters: the camera file must be named before OnInitDialog looks for devices, and
  // the window registered before the logic touches its controls.
  void SetUp() override {
    // The static's initialiser makes the call once per process, however many tests use the
    // fixture; the comma expression supplies the true.
    static bool s_compact = (ui::UseCompactControls(), true);
    (void)s_compact;
    std::ofstream(dir_ / "cam.txt") << "device\nname Cam A\npath pa\ncap MJPG VideoInfo 1280 720\n"
                                       "device\nname Cam B\npath pb\ncap MJPG VideoInfo 1920 1080\n"
                                       "cap YUY2 VideoInfo 640 480\n";
    setenv("VONDREL_FILE_CAMERA", (dir_ / "cam.txt").c_str(), 1);
    dlg_ = std::make_unique<CVondrelSettingDlg>();
    dialog_ = std::make_unique<ui::Dialog>(SettingDialogTemplate());
    ui::RegisterWindow(ui::Window::kSetting, dialog_.get());
    dialog_->SetAppIcon();
    BindSettingDialog(dialog_.get(), dlg_.get());
    ASSERT_EQ(dlg_->OnInitDialog(), 1);
    // This process's own settings file, not the one beside the test program.
    std::snprintf(dlg_->m_szIniFilePath, sizeof(dlg_->m_szIniFilePath), "%s", (dir_ / kSettingFileName).c_str());
    // OnInitDialog has already read the file beside the program, so the lists and boxes are filled
    // again from the new path.
    dlg_->OnBnClickedRead();
    dialog_->Show(true);
    uitest::Settle();
  }
  void TearDown() override {
    // The registration holds a plain pointer, so it is cleared before the dialog it points to is
    // destroyed.
    ui::RegisterWindow(ui::Window::kSetting, nullptr);
    dialog_.reset();
    uitest::Settle(milliseconds(50));
  }
  template <class T>
  T* Ctl(int id) {
    // Gives null both for a missing control and for one of another type, so a caller that
    // dereferences the result relies on the template.
    return dynamic_cast<T*>(dialog_->Control(id));
  }
  wxTopLevelWindow* Frame() { return dynamic_cast<wxTopLevelWindow*>(dialog_->Panel()->GetParent()); }
  // A list changed by the user: its selection, then the change's event.
  void Choose(int id, int item) {
    wxChoice* list = Ctl<wxChoice>(id);
    // SetSelection raises no event in wxWidgets, so the event is built by hand. ProcessWindowEvent
    // runs the handler before it returns, and the caller can check the results at once.
    list->SetSelection(item);
    wxCommandEvent ev(wxEVT_CHOICE, id);
    ev.SetEventObject(list);
    ev.SetInt(item);
    list->ProcessWindowEvent(ev);
  }
  // A real click on a button whose handler shows a message box, answered with Return (pressed
  // again every 300 ms until the handler has returned, so that a press before the box is up
  // does not leave it open); returns once fn holds.
  bool ClickAnswered(int id, const std::function<bool()>& done) {
    // The timer is set before the click because the handler stays inside its message box until a
    // key closes it.
    dialog_->OnTimer([](int) { uitest::Key("Return"); });
    dialog_->SetTimer(41, 300);
    uitest::MoveToCentre(dialog_->Control(id));
    uitest::Click(1);
    bool ok = uitest::Pump(done, milliseconds(20000));
    // Stopped on a timeout too, since further Return presses would land in whatever the test does
    // next.
    dialog_->KillTimer(41);
    return ok;
  }

  std::unique_ptr<ui::Dialog> dialog_;
};

TEST_F(WindowTest, EveryControlOfTheTemplateIsInItsPlaceAndNoneOverlaps) {
  EXPECT_EQ(dialog_->GetTitle(), "参数设置工具");
  EXPECT_EQ(dialog_->GetText(kIdTitle), "Tarvex批扫平台");
  EXPECT_GT(Frame()->GetIcons().GetIconCount(), 0u);
  EXPECT_EQ(Frame()->GetDefaultItem(), nullptr);
  // A multiset, so that a group box appearing twice would fail the comparison.
  std::multiset<std::string> groups;
  for (wxWindow* child : dialog_->Panel()->GetChildren()) {
    if (auto* box = dynamic_cast<wxStaticBox*>(child)) groups.insert(Utf8(box->GetLabel()));
  }
  EXPECT_EQ(groups, (std::multiset<std::string>{"摄像头设置", "启动设置", "解码设置", "输出设置", "其他参数"}));
  std::vector<std::pair<int, ui::Rect>> placed;
  for (const ui::ControlTemplate& c : SettingDialogTemplate().controls) {
    // Controls with this id are not looked up singly; the group boxes are checked above by their
    // labels.
    if (c.id == kIdStatic) continue;
    SCOPED_TRACE(c.id);
    wxWindow* w = dialog_->Control(c.id);
    ASSERT_NE(w, nullptr);
    ui::Rect want = dialog_->TemplateRect(c.id), now = dialog_->GetControlRect(c.id);
    EXPECT_EQ(now.x, want.x);
    EXPECT_EQ(now.y, want.y);
    EXPECT_EQ(now.cx, want.cx);
    switch (c.kind) {
      case ui::ControlKind::kCheckBox: EXPECT_NE(dynamic_cast<wxCheckBox*>(w), nullptr); break;
      case ui::ControlKind::kEdit: EXPECT_NE(dynamic_cast<wxTextCtrl*>(w), nullptr); break;
      case ui::ControlKind::kButton: EXPECT_EQ(dialog_->GetText(c.id), c.text); break;
      case ui::ControlKind::kDropList: {
        auto* list = dynamic_cast<wxChoice*>(w);
        ASSERT_NE(list, nullptr);
        // Lists without template items, such as the cameras, are filled at run time, so their
        // count is not compared here.
        if (!c.items.empty()) {
          EXPECT_EQ(list->GetCount(), c.items.size());
        }
        break;
      }
      default: break;
    }
    placed.emplace_back(c.id, now);
  }
  // Keeps the loop honest: a control lost from the template would otherwise just go unchecked.
  EXPECT_EQ(placed.size(), 49u);
  for (size_t i = 0; i < placed.size(); ++i) {
    for (size_t j = i + 1; j < placed.size(); ++j) {
      const ui::Rect &a = placed[i].second, &b = placed[j].second;
      // Strict comparisons let neighbours touch: a control that starts at 100 does not overlap one
      // whose right edge is 100.
      bool overlap = a.x < b.Right() && b.x < a.Right() && a.y < b.Bottom() && b.y < a.Bottom();
      EXPECT_FALSE(overlap) << placed[i].first << " and " << placed[j].first;
    }
  }
}

TEST_F(WindowTest, ControlsDriveReadPickersSaveAndDefault) {
  EXPECT_EQ(Ctl<wxChoice>(kIdLstCamera)->GetCount(), 2u);
  Choose(kIdLstCamera, 1);
  ASSERT_EQ(Ctl<wxChoice>(kIdLstResolution)->GetCount(), 2u);
  EXPECT_EQ(Utf8(Ctl<wxChoice>(kIdLstResolution)->GetString(1)), "YUY2, 640 x 480");
  // No event is sent here, as the save takes the selection from the list itself.
  Ctl<wxChoice>(kIdLstResolution)->SetSelection(1);
  Choose(kIdLstBarcodeTxtEnd, 1);
  // The edit holds a backslash and the letter n, two characters and not a line feed; the file
  // stores them the same way.
  EXPECT_EQ(Utf8(Ctl<wxTextCtrl>(kIdBarcodeTxtEnd)->GetValue()), "\\n");
  Choose(kIdLstBarcodeEnd, 2);
  EXPECT_EQ(Utf8(Ctl<wxTextCtrl>(kIdBarcodeEnd)->GetValue()), "188");
  Choose(kIdLstKeyType, 0);
  EXPECT_EQ(Utf8(Ctl<wxTextCtrl>(kIdKeyType)->GetValue()), "0");
  // A negative length is not stored as typed: the save below writes 99.
  Ctl<wxTextCtrl>(kIdMaxOutputLen)->SetValue("-5");
  Ctl<wxChoice>(kIdGs1OutputType)->SetSelection(2);
  uitest::MoveToCentre(dialog_->Control(kIdOpenQr));
  uitest::Click(1);
  ASSERT_TRUE(uitest::Pump([&] { return Ctl<wxCheckBox>(kIdOpenQr)->GetValue(); }));

  tooltest::StdoutCapture out;
  // The test never sets this key, so finding its value in the file shows that the save has written
  // it.
  ASSERT_TRUE(ClickAnswered(kIdSave, [&] { return Value("ClearBufferTimeout") == "2000"; }));
  uitest::Settle();
  EXPECT_NE(out.Text().find("保存成功，请重启解码程序。"), std::string::npos);
  EXPECT_EQ(Value("CameraIndex"), "1");
  EXPECT_EQ(Value("ResolutionIndex"), "1");
  EXPECT_EQ(Value("BarcodeTxtEnd"), "\\n");
  EXPECT_EQ(Value("BarcodeEnd"), "188");
  EXPECT_EQ(Value("KeyType"), "0");
  EXPECT_EQ(Value("OpenQR"), "1");
  EXPECT_EQ(Value("MaxOutputLen"), "99");
  EXPECT_EQ(Value("Gs1OutputType"), "2");

  uitest::MoveToCentre(dialog_->Control(kIdDefault));
  uitest::Click(1);
  // Default changes the controls but not the file, which is why the read that follows brings the
  // saved values back.
  ASSERT_TRUE(uitest::Pump([&] { return !Ctl<wxCheckBox>(kIdOpenQr)->GetValue(); }));
  EXPECT_EQ(Ctl<wxChoice>(kIdLstCamera)->GetSelection(), 0);
  EXPECT_EQ(Utf8(Ctl<wxTextCtrl>(kIdBarcodeTxtEnd)->GetValue()), "\\r\\n");
  uitest::MoveToCentre(dialog_->Control(kIdRead));
  uitest::Click(1);
  ASSERT_TRUE(uitest::Pump([&] { return Ctl<wxCheckBox>(kIdOpenQr)->GetValue(); }));
  EXPECT_EQ(Ctl<wxChoice>(kIdLstCamera)->GetSelection(), 1);
  EXPECT_EQ(Ctl<wxChoice>(kIdLstResolution)->GetSelection(), 1);
  EXPECT_EQ(Ctl<wxChoice>(kIdLstKeyType)->GetSelection(), 0);
  EXPECT_EQ(Ctl<wxChoice>(kIdLstBarcodeEnd)->GetSelection(), 2);
  EXPECT_EQ(Ctl<wxChoice>(kIdGs1OutputType)->GetSelection(), 2);
}

TEST_F(WindowTest, EscEnterAndTheCloseBoxEndTheDialogWithoutSaving) {
  struct Case {
    const char* key;  // nullptr: the close box
    int result;
  } cases[] = {{"Escape", ui::IDCANCEL}, {nullptr, ui::IDCANCEL}, {"Return", ui::IDOK}};  // a late
  // repeat of Escape ends the next run as the close box does; Return comes last
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key != nullptr ? c.key : "close box");
    // Leaves an unsaved change in the window, so that an ending which saved would create the
    // settings file.
    Ctl<wxCheckBox>(kIdOpenQr)->SetValue(true);
    // Pressed again every 300 ms until the run has ended, so that a key sent before the window
    // has the focus is not the only one.
    dialog_->OnTimer([&](int) {
      if (c.key != nullptr) {
        uitest::Key(c.key);
      } else {
        Frame()->Close();
      }
    });
    // Started before DoModal, which does not return until the dialog ends; the timer fires inside
    // that call.
    dialog_->SetTimer(42, 300);
    EXPECT_EQ(dialog_->DoModal(), c.result);
    // Stopped before the next case, because the callback refers to this pass's c.
    dialog_->KillTimer(42);
    uitest::Settle(milliseconds(100));
  }
  // The fixture's read does not create the file either, so its absence covers all three endings.
  EXPECT_FALSE(std::filesystem::exists(dir_ / kSettingFileName));
}

}  // namespace
