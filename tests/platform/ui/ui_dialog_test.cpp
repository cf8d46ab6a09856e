// The user-interface layer on a private desktop: windows from templates, their controls by id,
// handlers reached through real mouse and key input, the modal run, message boxes, calls from
// other threads, the work area and the tray icon.
#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>
#include <wx/window.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/ui_app.h"
#include "platform/ui/ui_controls.h"
#include "platform/ui/ui_dialog.h"
#include "platform/ui/ui_thread.h"
#include "platform/ui/ui_tray.h"
#include "tests/platform/ui/ui_test_main.h"
#include "tests/platform/ui/x_input.h"
#include "tests/platform/ui/x_session.h"

namespace {

using std::chrono::milliseconds;
using uitest::Pump;
using uitest::Settle;

// Builds a fresh template for each dialog under test. It holds one or more of each control kind, a
// hidden button (18) and a label whose id is IDC_STATIC, so lookups by id have both present and
// absent targets. The tests lean on these texts, ids and numbers, so a change here has to be
// followed there.
ui::DialogTemplate SampleTemplate() {
  ui::DialogTemplate t;
  t.id = 900;
  t.caption = "Sample";
  t.cx = 200;
  t.cy = 120;
  t.font = {"MS Shell Dlg", 9};
  t.style = ui::kStyleResizable;
  using K = ui::ControlKind;
  // Each entry gives id, kind, text, then x, y, width and height in dialog units. The list items
  // and the hidden flag come last, so button 18 passes an empty item list just to reach its flag.
  t.controls = {
      {10, K::kGroupBox, "Group", 2, 2, 196, 116},
      {11, K::kLabel, "Label", 7, 7, 60, 8},
      {12, K::kFrame, "Frame", 70, 7, 60, 20},
      {13, K::kButton, "Press", 7, 20, 50, 14},
      {14, K::kCheckBox, "Check", 7, 40, 60, 10},
      {15, K::kDropList, "", 7, 55, 74, 60, {"zero", "one", "two"}},
      {16, K::kEdit, "typed", 90, 40, 80, 12},
      {17, K::kListEdit, "", 90, 60, 100, 50},
      {18, K::kButton, "Hidden", 140, 7, 50, 14, {}, true},
      {ui::IDC_STATIC, K::kLabel, "no id", 7, 80, 40, 8},
  };
  return t;
}

class DialogTest : public testing::Test {
 protected:
  // Each test gets its own dialog, registered as kSetting so that the free functions taking a
  // window and an id reach it.
  void SetUp() override {
    dlg_ = std::make_unique<ui::Dialog>(SampleTemplate());
    ui::RegisterWindow(ui::Window::kSetting, dlg_.get());
  }
  void TearDown() override { dlg_.reset(); }
  // Real pointer input goes to screen positions, so tests call this before they click. A failed
  // wait leaves only this helper, and the calling test carries on.
  void ShowAndSettle() {
    dlg_->Show(true);
    ASSERT_TRUE(Pump([&] { return dlg_->Control(13)->IsShownOnScreen(); }));
    Settle(milliseconds(300));
  }
  std::unique_ptr<ui::Dialog> dlg_;
};

TEST_F(DialogTest, ControlsSitWhereTheTemplateSaysInDialogUnits) {
  wxWindow* panel = dlg_->Panel();
  for (int id : {10, 11, 12, 13, 14, 16, 17}) {
    SCOPED_TRACE(id);
    ASSERT_NE(dlg_->Control(id), nullptr);
    ui::Rect r = dlg_->GetControlRect(id);
    EXPECT_EQ(r, dlg_->TemplateRect(id));
  }
  // The expected pixels are worked out a second way, through the toolkit's own conversion of
  // button 13's template numbers (7, 20, 50, 14), so the check does not rest on TemplateRect
  // alone.
  wxPoint at = panel->ConvertDialogToPixels(wxPoint(7, 20));
  wxSize size = panel->ConvertDialogToPixels(wxSize(50, 14));
  EXPECT_EQ(dlg_->TemplateRect(13), (ui::Rect{at.x, at.y, size.x, size.y}));
  EXPECT_GT(size.x, 50) << "a dialog unit is more than a pixel across";
  // The template's 200 by 120 units measure the client area, without the window's frame.
  wxSize client = panel->ConvertDialogToPixels(wxSize(200, 120));
  EXPECT_EQ(dlg_->GetClientRect(), (ui::Rect{0, 0, client.x, client.y}));
  // A hidden control is still created and found by its id. A null result is kept for ids that are
  // not in the template (99) and for IDC_STATIC, although the template has a label with that id.
  EXPECT_FALSE(dlg_->Control(18)->IsShown());
  EXPECT_EQ(dlg_->Control(ui::IDC_STATIC), nullptr);
  EXPECT_EQ(dlg_->Control(99), nullptr);
  EXPECT_EQ(dlg_->GetTitle(), "Sample");
}

TEST_F(DialogTest, TextsChecksAndListsByWindowAndId) {
  struct TextCase {
    int id;
    std::string text;
  };
  // Id 0 addresses the window's own title, which is why GetTitle is compared after the loop. The
  // Chinese texts show that UTF-8 comes back unchanged.
  const TextCase cases[] = {
      {11, "标签 1"}, {12, "42"}, {13, "按钮"}, {16, "edit me"}, {17, "4006381333931\r\nHELLO\r\n"}, {0, "标题"},
  };
  for (const TextCase& c : cases) {
    ui::SetText(ui::Window::kSetting, c.id, c.text);
    EXPECT_EQ(ui::GetText(ui::Window::kSetting, c.id), c.text) << c.id;
  }
  EXPECT_EQ(dlg_->GetTitle(), "标题");
  // Control 14 is not among the cases above, so it still has its template text.
  EXPECT_EQ(ui::GetText(ui::Window::kSetting, 14), "Check");
  // A multi-line edit shows lines; its text keeps the CR LF pairs it was given.
  auto* list = static_cast<wxTextCtrl*>(dlg_->Control(17));
  // Two CR LF pairs make three lines, the last one empty.
  EXPECT_EQ(list->GetNumberOfLines(), 3);

  ui::SetCheck(ui::Window::kSetting, 14, true);
  EXPECT_TRUE(ui::GetCheck(ui::Window::kSetting, 14));
  ui::SetCheck(ui::Window::kSetting, 14, false);
  EXPECT_FALSE(ui::GetCheck(ui::Window::kSetting, 14));

  EXPECT_EQ(ui::GetComboSel(ui::Window::kSetting, 15), -1) << "lists start without a selection";
  // Pairs of the index set and the index read back. The list has three items, so 3 is past the end
  // and clears the selection just as -1 does; the last pair shows that a cleared list can be
  // selected again.
  const int sels[][2] = {{2, 2}, {0, 0}, {3, -1}, {-1, -1}, {1, 1}};
  for (const auto& s : sels) {
    ui::SetComboSel(ui::Window::kSetting, 15, s[0]);
    EXPECT_EQ(ui::GetComboSel(ui::Window::kSetting, 15), s[1]) << s[0];
  }
  // Resetting drops the items as well as the selection: the count of 2 further down is made up of
  // the two new items, with none of the template's three left.
  ui::ResetCombo(ui::Window::kSetting, 15);
  EXPECT_EQ(ui::GetComboSel(ui::Window::kSetting, 15), -1);
  ui::AddComboItem(ui::Window::kSetting, 15, "摄像头 A");
  ui::AddComboItem(ui::Window::kSetting, 15, "摄像头 B");
  ui::SetComboSel(ui::Window::kSetting, 15, 1);
  auto* choice = static_cast<wxChoice*>(dlg_->Control(15));
  EXPECT_EQ(choice->GetCount(), 2u);
  EXPECT_EQ(choice->GetStringSelection().utf8_string(), "摄像头 B");

  // A window that is not registered has no controls.
  ui::SetText(ui::Window::kCount, 11, "x");
  EXPECT_EQ(ui::GetText(ui::Window::kCount, 11), "");
}

TEST_F(DialogTest, ClicksAndListChangesReachTheirHandlers) {
  std::vector<std::string> seen;
  dlg_->OnCommand(13, [&] { seen.push_back("button"); });
  // The handler reads the control itself, so the recorded word also proves that the new state is
  // in place before the handler runs.
  dlg_->OnCommand(14, [&] { seen.push_back(dlg_->GetCheck(14) ? "checked" : "unchecked"); });
  dlg_->OnCommand(15, [&] { seen.push_back("sel " + std::to_string(dlg_->GetComboSel(15))); });
  ShowAndSettle();

  uitest::MoveToCentre(dlg_->Control(13));
  uitest::Click(1);
  // Each input is waited for before the next one is sent, which keeps the order of the entries in
  // seen certain.
  ASSERT_TRUE(Pump([&] { return seen.size() == 1; })) << "button";
  wxWindow* box = dlg_->Control(14);
  // Aims eight pixels in from the left edge instead of at the centre, because the control is as
  // wide as the template says and may reach beyond its box and label.
  uitest::MoveTo(box->GetScreenPosition().x + 8, box->GetScreenPosition().y + box->GetSize().y / 2);
  uitest::Click(1);
  ASSERT_TRUE(Pump([&] { return seen.size() == 2; }));
  uitest::Click(1);
  ASSERT_TRUE(Pump([&] { return seen.size() == 3; }));
  // The wheel over a closed drop-down list steps its selection, as a user may do.
  dlg_->SetComboSel(15, 0);
  uitest::MoveToCentre(dlg_->Control(15));
  // X button 5 is one wheel step down, taking the selection from 0 to 1, hence "sel 1".
  uitest::Click(5);
  ASSERT_TRUE(Pump([&] { return seen.size() == 4; }));
  EXPECT_EQ(seen, (std::vector<std::string>{"button", "checked", "unchecked", "sel 1"}));
  // Setting values from the program runs no handler.
  dlg_->SetCheck(14, true);
  dlg_->SetComboSel(15, 2);
  // That nothing happens can only be shown by giving events time to arrive and then finding the
  // count still at 4.
  Settle();
  EXPECT_EQ(seen.size(), 4u);
}

// Runs the same dialog modally four times. The code 77 comes only from the timer below, so it
// means that the key did not end the run.
TEST_F(DialogTest, EnterAndEscapeEndTheModalRunUnlessFiltered) {
  struct KeyCase {
    const char* key;
    bool filtered;
    int code;  // DoModal's result
  };
  const KeyCase cases[] = {{"Return", false, ui::IDOK}, {"Escape", false, ui::IDCANCEL}, {"Return", true, 77},
                           {"Escape", true, 77}};
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(std::string(c.key) + (c.filtered ? " filtered" : ""));
    std::vector<int> keys;
    int clicks = 0;
    dlg_->OnCommand(13, [&] { clicks++; });
    if (c.filtered) {
      // Returning true keeps the key from the dialog, so neither IDOK nor IDCANCEL ends the run.
      dlg_->SetKeyFilter([&](int vk) {
        keys.push_back(vk);
        return vk == ui::VK_RETURN || vk == ui::VK_ESCAPE;
      });
    } else {
      // The dialog outlives each case, so a filter has to be cleared explicitly; one left from an
      // earlier case would write to that case's keys vector, which is gone.
      dlg_->SetKeyFilter(nullptr);
    }
    // The key goes to the focused button once it has the focus; a timer ends a run that the key
    // did not end, three seconds after the key.
    int step = 0, sent = -1;
    // Counts ticks of 100 ms; sent stays -1 until the key goes out and then holds the tick at
    // which it did. If the focus never arrives, the key is sent anyway after about ten seconds
    // (step 101), so the run still ends.
    dlg_->OnTimer([&](int id) {
      if (id != 5) return;
      step++;
      if (sent < 0) {
        dlg_->Control(13)->SetFocus();
        auto* frame = static_cast<wxTopLevelWindow*>(wxGetTopLevelParent(dlg_->Control(13)));
        if ((frame->IsActive() && dlg_->Control(13)->HasFocus()) || step > 100) {
          sent = step;
          uitest::Key(c.key);
        }
      } else if (step > sent + 30) {
        dlg_->KillTimer(5);
        dlg_->EndModal(77);
      }
    });
    dlg_->SetTimer(5, 100);
    EXPECT_EQ(dlg_->DoModal(), c.code);
    // When the key ended the run the timer is still going, and its function refers to variables of
    // this pass of the loop.
    dlg_->KillTimer(5);
    EXPECT_EQ(clicks, 0) << "no key presses the button";
    if (c.filtered) {
      // Exactly one entry is expected, so the filter must see a key once per stroke and not again
      // on its release.
      EXPECT_EQ(keys, (std::vector<int>{std::string(c.key) == "Return" ? ui::VK_RETURN : ui::VK_ESCAPE}));
    }
  }
}

TEST_F(DialogTest, CloseBoxRunsItsHandlerOrEndsTheRun) {
  int closes = 0;
  dlg_->OnClose([&] { closes++; });
  ShowAndSettle();
  // Two parents up from the button is the top-level window; Close on it raises the same event as
  // the title bar's close box.
  dlg_->Control(13)->GetParent()->GetParent()->Close();
  ASSERT_TRUE(Pump([&] { return closes == 1; }));
  EXPECT_TRUE(dlg_->IsShown()) << "the handler decides; the window stays";
  dlg_->OnClose(nullptr);
  // DoModal blocks this test, so the close has to come from a timer that fires inside the run.
  dlg_->OnTimer([&](int) {
    dlg_->KillTimer(6);
    dlg_->Control(13)->GetParent()->GetParent()->Close();
  });
  dlg_->SetTimer(6, 50);
  EXPECT_EQ(dlg_->DoModal(), ui::IDCANCEL);
}

TEST_F(DialogTest, WindowMovesStaysOnTopAndKeepsItsMinimumSize) {
  ShowAndSettle();
  dlg_->MoveWindow(300, 200);
  // The window manager carries out moves and state changes in its own time, so the results are
  // polled.
  ASSERT_TRUE(Pump([&] { return dlg_->GetWindowRect().x == 300 && dlg_->GetWindowRect().y == 200; }))
      << dlg_->GetWindowRect().x << "," << dlg_->GetWindowRect().y;
  dlg_->SetTopMost(true);
  std::string id;
  // The condition also stores the X window id that the xprop and xdotool calls below need.
  ASSERT_TRUE(Pump([&] { return !(id = uitest::FindWindow("Sample")).empty(); }));
  auto above = [&] {
    return uitest::Run({"xprop", "-id", id, "_NET_WM_STATE"}).find("_NET_WM_STATE_ABOVE") != std::string::npos;
  };
  EXPECT_TRUE(Pump(above, milliseconds(3000)));
  dlg_->SetTopMost(false);
  EXPECT_TRUE(Pump([&] { return !above(); }, milliseconds(3000)));

  dlg_->SetMinWindowSize(640, 480);
  uitest::Run({"xdotool", "windowsize", id, "300", "200"});
  Settle(milliseconds(500));
  ui::Rect r = dlg_->GetWindowRect();
  // The margins leave room for the frame: at least 624 by 440 is accepted, far above the 300 by
  // 200 asked for.
  EXPECT_GE(r.cx, 640 - 16) << "the desktop keeps the window at its minimum (frame included)";
  EXPECT_GE(r.cy, 480 - 40);

  dlg_->Maximize();
  ASSERT_TRUE(Pump([&] { return dlg_->IsMaximized(); }));
  ui::Rect area = ui::GetWorkArea();
  ASSERT_TRUE(Pump([&] { return dlg_->GetClientRect().cx > area.cx - 40; }));
}

TEST(UiThreadTest, WorkFromOtherThreadsRunsWhileAMessageBoxIsOpen) {
  ui::Dialog dlg(SampleTemplate());
  ui::RegisterWindow(ui::Window::kSetting, &dlg);
  std::atomic<int> done{0};
  // Started by the first tick and joined after the box closes; until then joinable tells the timer
  // that it is already running.
  std::thread worker;
  // Once the box is up, a worker sets texts through the layer; then the box is answered.
  dlg.OnTimer([&](int) {
    if (!worker.joinable()) {
      worker = std::thread([&] {
        for (int i = 0; i < 20; i++) ui::SetText(ui::Window::kSetting, 12, std::to_string(i));
        done = 1;
      });
    } else if (done == 1) {
      // done goes from 0 to 1 when the worker has finished and to 2 when the key is sent, so
      // Return goes out only once.
      done = 2;
      dlg.KillTimer(7);
      uitest::Key("Return");
    }
  });
  dlg.SetTimer(7, 200);
  EXPECT_EQ(ui::MessageBox("问一下\r\n第二行", "", ui::MB_OKCANCEL), ui::IDOK);
  worker.join();
  EXPECT_EQ(done.load(), 2);
  EXPECT_EQ(dlg.GetText(12), "19");
  // The dialog is local to this test, so its registration is withdrawn before it is destroyed.
  ui::RegisterWindow(ui::Window::kSetting, nullptr);
}

TEST(UiThreadTest, EscapeAnswersCancelAndAWaitingHandlerDoesNotStopOthers) {
  ui::Dialog dlg(SampleTemplate());
  ui::RegisterWindow(ui::Window::kSetting, &dlg);
  dlg.OnTimer([&](int) {
    dlg.KillTimer(8);
    uitest::Key("Escape");
  });
  dlg.SetTimer(8, 300);
  EXPECT_EQ(ui::MessageBox("取消？", "caption", ui::MB_OKCANCEL), ui::IDCANCEL);
  // A handler that sleeps on the user-interface thread only delays a worker's call.
  std::atomic<bool> set{false};
  std::thread worker;
  ui::RunOnUiThread([&] {
    worker = std::thread([&] {
      ui::SetText(ui::Window::kSetting, 11, "after");
      set = true;
    });
    std::this_thread::sleep_for(milliseconds(200));
    // SetText returns to the worker only after the user-interface thread has run it, and that
    // thread is asleep here.
    EXPECT_FALSE(set.load());
  });
  // Pumping has to come before join: the worker waits for this thread to serve its call, so
  // joining first would block both for good.
  ASSERT_TRUE(Pump([&] { return set.load(); }));
  worker.join();
  EXPECT_EQ(dlg.GetText(11), "after");
  ui::RegisterWindow(ui::Window::kSetting, nullptr);
}

TEST(DesktopTest, WorkAreaLeavesOutThePanel) {
  // The tray host stands at the top edge, 28 pixels high, and reserves that strip.
  ui::Rect area = ui::GetWorkArea();
  // The strip's 28 pixels come off the top, leaving 1052 of 1080 rows.
  EXPECT_EQ(area, (ui::Rect{0, 28, 1920, 1080 - 28}));
}

TEST(DesktopTest, TrayIconReportsLeftAndRightPresses) {
  ASSERT_TRUE(Pump([] { return ui::TrayIcon::Available(); }));
  std::vector<std::pair<unsigned, unsigned>> seen;
  ui::TrayIcon tray(128, [&](unsigned id, unsigned mouse) { seen.push_back({id, mouse}); });
  ASSERT_TRUE(tray.Add("点击显示窗口", "批量解码程序已经最小化。", "", 3000));
  EXPECT_TRUE(tray.Shown());
  Settle(milliseconds(500));
  int x = 0, y = 0, cx = 0, cy = 0;
  ASSERT_TRUE(Pump([&] { return uitest::TrayIconRect(&x, &y, &cx, &cy); }));
  uitest::MoveTo(x + cx / 2, y + cy / 2);
  Settle(milliseconds(200));
  // The right press goes first, so once the left one has been reported the right one must be in
  // seen too and needs no wait of its own.
  uitest::Click(3);
  uitest::Click(1);
  bool left = Pump([&] {
    for (auto& s : seen) {
      if (s.second == ui::WM_LBUTTONDOWN) return true;
    }
    return false;
  });
  ASSERT_TRUE(left);
  bool right = false;
  for (auto& s : seen) {
    EXPECT_EQ(s.first, 128u);
    right = right || s.second == ui::WM_RBUTTONDOWN;
  }
  EXPECT_TRUE(right);
  tray.Remove();
  EXPECT_FALSE(tray.Shown());
}

}  // namespace
