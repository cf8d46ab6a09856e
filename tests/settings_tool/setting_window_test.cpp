// The settings tool's window on wxWidgets under Xvfb: dialog 102 as its template gives it, and
// its controls driving the dialog's handlers through real wx events.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/evtloop.h>
#include <wx/iconbndl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <string>

#include "settings_tool/VondrelSettingTemplate.h"
#include "settings_tool/VondrelSettingWindow.h"
#include "tests/settings_tool/tool_test_support.h"
#include "tests/settings_tool/wx_fixture.h"

namespace {

using namespace vondrel_setting;

std::string Utf8(const wxString& s) { return s.utf8_string(); }

class WindowTest : public tooltest::ToolTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(wxtest::StartWx()) << "Xvfb or wx did not start";
    std::ofstream(dir_ / "cam.txt") << "device\nname Cam A\npath pa\ncap MJPG VideoInfo 1280 720\n"
                                       "device\nname Cam B\npath pb\ncap MJPG VideoInfo 1920 1080\n"
                                       "cap YUY2 VideoInfo 640 480\n";
    setenv("VONDREL_FILE_CAMERA", (dir_ / "cam.txt").c_str(), 1);
    dlg_ = std::make_unique<CVondrelSettingDlg>();
    window_ = new CSettingWindow(nullptr, dlg_.get(), SettingDialogTemplate());
    ASSERT_EQ(dlg_->OnInitDialog(), 1);
    // This process's own settings file, not the one beside the test program.
    std::snprintf(dlg_->m_szIniFilePath, sizeof(dlg_->m_szIniFilePath), "%s", (dir_ / kSettingFileName).c_str());
    window_->Show();
    wxYield();
  }
  void TearDown() override {
    if (window_ != nullptr) window_->Destroy();
    wxYield();
  }
  template <class T>
  T* Ctl(int id) {
    return dynamic_cast<T*>(window_->FindWindow(id));
  }
  void Click(int id) {
    wxCommandEvent ev(wxEVT_BUTTON, id);
    ev.SetEventObject(Ctl<wxButton>(id));
    Ctl<wxButton>(id)->ProcessWindowEvent(ev);
  }
  void Choose(int id, int item) {
    wxChoice* list = Ctl<wxChoice>(id);
    list->SetSelection(item);
    wxCommandEvent ev(wxEVT_CHOICE, id);
    ev.SetEventObject(list);
    ev.SetInt(item);
    list->ProcessWindowEvent(ev);
  }

  CSettingWindow* window_ = nullptr;
};

TEST_F(WindowTest, EveryControlOfTheTemplateIsInItsPlace) {
  EXPECT_EQ(Utf8(window_->GetTitle()), "参数设置工具");
  EXPECT_EQ(Utf8(Ctl<wxStaticText>(kIdTitle)->GetLabel()), "Tarvex批扫平台");
  EXPECT_EQ(window_->GetIcons().GetIconCount(), 2u);
  EXPECT_EQ(window_->GetClientSize(), window_->ConvertDialogToPixels(wxSize(379, 386)));
  std::multiset<std::string> groups, labels;
  for (wxWindow* child : window_->GetChildren()) {
    if (auto* box = dynamic_cast<wxStaticBox*>(child)) groups.insert(Utf8(box->GetLabel()));
    if (auto* text = dynamic_cast<wxStaticText*>(child)) labels.insert(Utf8(text->GetLabel()));
  }
  EXPECT_EQ(groups, (std::multiset<std::string>{"摄像头设置", "启动设置", "解码设置", "输出设置", "其他参数"}));
  int controls = 0;
  for (const ControlTemplate& c : SettingDialogTemplate().controls) {
    if (c.kind == ControlKind::kLabel && c.id == kIdStatic) {
      EXPECT_EQ(labels.count(c.text), 1u) << c.text;
      continue;
    }
    if (c.id == kIdStatic) continue;
    SCOPED_TRACE(c.id);
    wxWindow* w = window_->FindWindow(c.id);
    ASSERT_NE(w, nullptr);
    ++controls;
    EXPECT_EQ(w->GetPosition(), window_->ConvertDialogToPixels(wxPoint(c.x, c.y)));
    switch (c.kind) {
      case ControlKind::kCheck: EXPECT_NE(dynamic_cast<wxCheckBox*>(w), nullptr); break;
      case ControlKind::kEdit: EXPECT_NE(dynamic_cast<wxTextCtrl*>(w), nullptr); break;
      case ControlKind::kButton: EXPECT_EQ(Utf8(w->GetLabel()), c.text); break;
      case ControlKind::kCombo: {
        auto* list = dynamic_cast<wxChoice*>(w);
        ASSERT_NE(list, nullptr);
        if (!c.items.empty()) {
          EXPECT_EQ(list->GetCount(), c.items.size());
        }
        break;
      }
      default: break;
    }
  }
  EXPECT_EQ(controls, 49);  // 46 controls and the three buttons of ids 1000 to 1048, 1034 included
  EXPECT_EQ(window_->GetDefaultItem(), nullptr);
  EXPECT_EQ(window_->FindWindow(wxID_OK), nullptr);
  EXPECT_EQ(window_->FindWindow(wxID_CANCEL), nullptr);
}

TEST_F(WindowTest, ControlsDriveReadPickersSaveAndDefault) {
  EXPECT_EQ(Ctl<wxChoice>(kIdLstCamera)->GetCount(), 2u);
  Choose(kIdLstCamera, 1);
  ASSERT_EQ(Ctl<wxChoice>(kIdLstResolution)->GetCount(), 2u);
  EXPECT_EQ(Utf8(Ctl<wxChoice>(kIdLstResolution)->GetString(1)), "YUY2, 640 x 480");
  Ctl<wxChoice>(kIdLstResolution)->SetSelection(1);
  Choose(kIdLstBarcodeTxtEnd, 1);
  EXPECT_EQ(Utf8(Ctl<wxTextCtrl>(kIdBarcodeTxtEnd)->GetValue()), "\\n");
  Choose(kIdLstBarcodeEnd, 2);
  EXPECT_EQ(Utf8(Ctl<wxTextCtrl>(kIdBarcodeEnd)->GetValue()), "188");
  Choose(kIdLstKeyType, 0);
  EXPECT_EQ(Utf8(Ctl<wxTextCtrl>(kIdKeyType)->GetValue()), "0");
  Ctl<wxCheckBox>(kIdOpenQr)->SetValue(true);
  Ctl<wxTextCtrl>(kIdMaxOutputLen)->SetValue("-5");
  Ctl<wxChoice>(kIdGs1OutputType)->SetSelection(2);
  {
    wxtest::BoxAnswerer answer;
    Click(kIdSave);
    EXPECT_EQ(answer.Texts(), std::vector<std::string>{"保存成功，请重启解码程序。"});
  }
  EXPECT_EQ(Value("CameraIndex"), "1");
  EXPECT_EQ(Value("ResolutionIndex"), "1");
  EXPECT_EQ(Value("BarcodeTxtEnd"), "\\n");
  EXPECT_EQ(Value("BarcodeEnd"), "188");
  EXPECT_EQ(Value("KeyType"), "0");
  EXPECT_EQ(Value("OpenQR"), "1");
  EXPECT_EQ(Value("MaxOutputLen"), "99");
  EXPECT_EQ(Value("Gs1OutputType"), "2");

  Click(kIdDefault);
  EXPECT_EQ(Ctl<wxChoice>(kIdLstCamera)->GetSelection(), 0);
  EXPECT_FALSE(Ctl<wxCheckBox>(kIdOpenQr)->GetValue());
  EXPECT_EQ(Utf8(Ctl<wxTextCtrl>(kIdBarcodeTxtEnd)->GetValue()), "\\r\\n");
  Click(kIdRead);
  EXPECT_EQ(Ctl<wxChoice>(kIdLstCamera)->GetSelection(), 1);
  EXPECT_EQ(Ctl<wxChoice>(kIdLstResolution)->GetSelection(), 1);
  EXPECT_TRUE(Ctl<wxCheckBox>(kIdOpenQr)->GetValue());
  EXPECT_EQ(Ctl<wxChoice>(kIdLstKeyType)->GetSelection(), 0);
  EXPECT_EQ(Ctl<wxChoice>(kIdLstBarcodeEnd)->GetSelection(), 2);
  EXPECT_EQ(Ctl<wxChoice>(kIdGs1OutputType)->GetSelection(), 2);
}

TEST_F(WindowTest, EscEnterAndTheCloseBoxEndTheDialogWithoutSaving) {
  for (int key : {int(WXK_ESCAPE), int(WXK_RETURN), 0}) {
    SCOPED_TRACE(key);
    Ctl<wxCheckBox>(kIdOpenQr)->SetValue(true);
    window_->CallAfter([this, key] {
      if (key == 0) {
        window_->Close();
        return;
      }
      wxKeyEvent ev(wxEVT_CHAR_HOOK);
      ev.m_keyCode = key;
      ev.SetEventObject(Ctl<wxTextCtrl>(kIdKeyDelay));
      window_->ProcessWindowEvent(ev);
    });
    EXPECT_EQ(window_->ShowModal(), wxID_CANCEL);
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / kSettingFileName));
}

}  // namespace
