// The main window in the test process, on a private desktop with a window manager and a tray:
// the layout rule, every handler through real clicks, wheel turns and keys, the floating
// windows' corners of the work area, the minimum size, the preview switched off, and the tray.
#include <gtest/gtest.h>
#include <wx/toplevel.h>
#include <wx/window.h>

#include <string>
#include <vector>

#include "platform/ui/ui_app.h"
#include "platform/ui/ui_dialog.h"
#include "platform/ui/ui_tray.h"
#include "scanner/ImageCtrl.h"
#include "scanner/VondrelDlg.h"
#include "scanner/vondrel_ids.h"
#include "tests/platform/ui/ui_test_main.h"
#include "tests/platform/ui/x_input.h"
#include "tests/platform/ui/x_session.h"
#include "tests/scanner/preview_fixture.h"

namespace {

using std::chrono::milliseconds;
using uitest::Pump;
using uitest::Settle;

// --- layout numbers, no window --------------------------------------------------------------------

TEST(LayoutRuleTest, MarginsRecordedFromTheTemplateFollowTheWindow) {
  // Client 894 x 664 with the template's places (pixels): preview, list and button 1003.
  ui::Rect P{480, 49, 402, 603}, E{12, 366, 459, 285}, B{12, 13, 88, 26};
  // The tops are recorded from the button's bottom edge, 13 + 26 = 39, so the preview's 49 becomes
  // 10 and the list's 366 becomes 327. Right and bottom margins are distances from the far edges:
  // 480 + 402 = 882 leaves 12 of 894.
  LayoutMargins m = _MyRecordMargins(894, 664, P, E, B);
  EXPECT_EQ(m.s32PreviewLeft, 480);
  EXPECT_EQ(m.s32PreviewTop, 49 - 39);
  EXPECT_EQ(m.s32PreviewRight, 894 - 882);
  EXPECT_EQ(m.s32PreviewBottom, 664 - 652);
  EXPECT_EQ(m.s32ListLeft, 12);
  EXPECT_EQ(m.s32ListTop, 366 - 39);
  // The gap runs sideways from the list's right edge, 12 + 459 = 471, to the preview's left edge
  // at 480, which makes 9.
  EXPECT_EQ(m.s32ListGap, 480 - 471);
  EXPECT_EQ(m.s32ListBottom, 664 - 651);
  struct Case {
    int w, h;
    ui::Rect p, e;
  };
  // Only the far edges move with the client size. At 1920 x 1050 the preview is 1920 - 12 - 480 =
  // 1428 wide and 1050 - 12 - 49 = 989 high, and the list is 1050 - 13 - 366 = 671 high. At 640 x
  // 480 the same sums give 148, 419 and 101.
  const Case cases[] = {
      {894, 664, P, E},                                              // the template's own size
      {1920, 1050, {480, 49, 1428, 989}, {12, 366, 459, 671}},      // maximised: preview grows right and down
      {640, 480, {480, 49, 148, 419}, {12, 366, 459, 101}},          // small: the list keeps its width
  };
  for (const Case& c : cases) {
    ui::Rect p, e;
    // The button's rectangle goes in again because the recorded tops count from its bottom: 39 +
    // 10 puts the preview back at 49, and 39 + 327 the list at 366.
    _MyApplyMargins(m, c.w, c.h, B, &p, &e);
    EXPECT_EQ(p, c.p) << c.w << "x" << c.h;
    EXPECT_EQ(e, c.e) << c.w << "x" << c.h;
  }
}

TEST(LayoutRuleTest, SizingStopsAt640By480OnTheDraggedEdge) {
  struct Case {
    unsigned edge;
    ui::Rect in, out;
  };
  // Rectangles are x, y, width, height. Dragging the left edge of {600, 100, 500, 600} keeps the
  // right edge at 1100, so x becomes 1100 - 640 = 460. With the top dragged the bottom stays at
  // 400, so y becomes 400 - 480 = -80: the rule does not hold the result inside the screen.
  const Case cases[] = {
      {WMSZ_LEFT, {600, 100, 500, 600}, {460, 100, 640, 600}},      // the right edge stays
      {WMSZ_BOTTOMLEFT, {600, 100, 500, 600}, {460, 100, 640, 600}},
      {WMSZ_TOPLEFT, {600, 100, 500, 300}, {460, -80, 640, 480}},
      {WMSZ_RIGHT, {600, 100, 500, 600}, {600, 100, 640, 600}},     // the left edge stays
      {WMSZ_BOTTOM, {600, 100, 800, 300}, {600, 100, 800, 480}},    // the top stays
      {WMSZ_TOP, {600, 100, 800, 300}, {600, -80, 800, 480}},       // the bottom stays
      {WMSZ_TOPRIGHT, {600, 100, 500, 300}, {600, -80, 640, 480}},
      {WMSZ_BOTTOMRIGHT, {0, 0, 700, 500}, {0, 0, 700, 500}},       // large enough: unchanged
  };
  for (const Case& c : cases) {
    // The rule changes the rectangle in place, so each case works on a copy.
    ui::Rect r = c.in;
    _MyKeepMinimumSize(c.edge, &r);
    EXPECT_EQ(r, c.out) << "edge " << c.edge;
  }
}

// --- the real window ---------------------------------------------------------------------------------

class MainWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    dlg_ = new CVondrelDlg;  // as in the program, the dialog and its windows live on
    dlg_->BuildWindow();
    dlg_->LayOutWindow();
    dlg_->CreateFloatingWindows();
    dlg_->SetPreviewOptions();
    wnd_ = dlg_->m_pWnd;
    // The window manager maximises the window in its own time, so the state is polled. Without
    // this wait a test could read the layout or click before the controls are in their final
    // places.
    ASSERT_TRUE(Pump([&] { return wnd_->IsMaximized() && wnd_->Control(IDC_RESET_IMAGE)->IsShownOnScreen(); }));
    Settle(milliseconds(300));
  }
  // The windows stay (as in the program), out of sight of the next test of the process.
  void TearDown() override {
    // gtest calls TearDown after a failed SetUp too, so the pointers may still be null here. The
    // tray object is tested separately because a test need not have created one.
    if (dlg_ == nullptr || wnd_ == nullptr) return;
    if (dlg_->m_pTray != nullptr) dlg_->m_pTray->Remove();
    dlg_->m_dlgFly1.m_pWnd->Show(false);
    dlg_->m_dlgFly2.m_pWnd->Show(false);
    wnd_->Show(false);
    Settle(milliseconds(200));
  }
  // Clicks through the X server at the control's place on the screen, so the control must be
  // visible and uncovered. The point is at most 8 pixels in from the left and halfway down: an 88
  // x 26 control is hit at (8, 13), one 10 pixels wide at 5. The effect comes later through the
  // event loop, so callers poll for it with Pump.
  void ClickControl(int id, int button = 1) {
    wxWindow* w = wnd_->Control(id);
    wxPoint p = w->GetScreenPosition();
    uitest::MoveTo(p.x + std::min(8, w->GetSize().x / 2), p.y + w->GetSize().y / 2);
    uitest::Click(button);
  }
  CVondrelDlg* dlg_ = nullptr;
  ui::Dialog* wnd_ = nullptr;
};

TEST_F(MainWindowTest, MaximisedWindowKeepsTheRecordedMargins) {
  ui::Rect c = wnd_->GetClientRect();
  ui::Rect p = wnd_->GetControlRect(IDC_PREVIEW), e = wnd_->GetControlRect(IDC_RESULT_LIST);
  ui::Rect tp = wnd_->TemplateRect(IDC_PREVIEW), te = wnd_->TemplateRect(IDC_RESULT_LIST);
  // Dialog units depend on the panel's font, so the template's client size is converted at run
  // time instead of being written in pixels.
  ui::Rect tmplClient = wnd_->Panel()->ConvertDialogToPixels(wxSize(511, 354)).x > 0
                            ? ui::Rect{0, 0, wnd_->Panel()->ConvertDialogToPixels(wxSize(511, 354)).x,
                                       wnd_->Panel()->ConvertDialogToPixels(wxSize(511, 354)).y}
                            : ui::Rect{};
  // The window must really be larger than the template; at equal sizes the margin checks below
  // would hold even if nothing had been laid out again.
  EXPECT_GT(c.cx, tmplClient.cx);
  EXPECT_EQ(p.x, tp.x);
  EXPECT_EQ(p.y, tp.y);
  // Left and top are unchanged and the client has grown, so an equal right margin means that the
  // preview took up all the extra width.
  EXPECT_EQ(c.cx - p.Right(), tmplClient.cx - tp.Right()) << "right margin";
  EXPECT_EQ(c.cy - p.Bottom(), tmplClient.cy - tp.Bottom()) << "bottom margin";
  EXPECT_EQ(e.cx, te.cx) << "the list keeps its width";
  EXPECT_EQ(c.cy - e.Bottom(), tmplClient.cy - te.Bottom());
  EXPECT_FALSE(wnd_->Control(IDC_TEST)->IsShown());
  EXPECT_EQ(wnd_->GetText(IDC_COUNT), "0");
  EXPECT_EQ(wnd_->Control(IDC_COUNT)->GetForegroundColour(), wxColour(255, 0, 0));
  EXPECT_EQ(wnd_->Control(IDC_COUNT)->GetFont().GetPointSize(), 150);
  EXPECT_TRUE(dlg_->m_pPreviewCtrl->m_bDrag && dlg_->m_pPreviewCtrl->m_bZoom);
  EXPECT_EQ(dlg_->m_pPreviewCtrl->m_u32FitMode, 0);
}

TEST_F(MainWindowTest, CheckBoxesSwitchTheirRunningValuesAtOnce) {
  // Pairs a check box with the setting it drives. The pointer to member is applied to the dialog
  // itself, which works because the dialog derives from CVondrelSettings.
  struct Box {
    int id;
    Relaxed<uint8_t> CVondrelSettings::*value;
  };
  const Box boxes[] = {
      {IDC_OUTPUT_TXT, &CVondrelSettings::m_bOutputTxt},       {IDC_OUTPUT_AUDIO, &CVondrelSettings::m_bOutputAudio},
      {IDC_OUTPUT_KEYEVENT, &CVondrelSettings::m_bOutputKeyevent},
      {IDC_OUTPUT_WEBSOCKET, &CVondrelSettings::m_bOutputWebsocket},
      {IDC_OPEN_EAN13, &CVondrelSettings::m_bOpenEAN13},       {IDC_OPEN_EAN8, &CVondrelSettings::m_bOpenEAN8},
      {IDC_OPEN_UPCA, &CVondrelSettings::m_bOpenUPCA},         {IDC_OPEN_UPCE, &CVondrelSettings::m_bOpenUPCE},
      {IDC_OPEN_QR, &CVondrelSettings::m_bOpenQR},             {IDC_OPEN_DM, &CVondrelSettings::m_bOpenDM},
      {IDC_OPEN_CODE39, &CVondrelSettings::m_bOpenCODE39},
  };
  for (const Box& b : boxes) {
    SCOPED_TRACE(b.id);
    // Box and running value both start at off, whatever the settings were before, so the first
    // click has to give 1 and the second 0.
    wnd_->SetCheck(b.id, false);
    dlg_->*b.value = 0;
    ClickControl(b.id);
    EXPECT_TRUE(Pump([&] { return (dlg_->*b.value) == 1; }));
    EXPECT_TRUE(wnd_->GetCheck(b.id));
    ClickControl(b.id);
    EXPECT_TRUE(Pump([&] { return (dlg_->*b.value) == 0; }));
  }
}

TEST_F(MainWindowTest, ListChoicesSetTheGs1FormAtOnceAndThePackageModeLater) {
  dlg_->m_u32PackageMode = 0;
  wnd_->SetComboSel(IDC_PACKAGE_MODE, 1);
  ClickControl(IDC_PACKAGE_MODE, 5);  // the wheel steps a closed list to its next item
  // Waiting for the pending mode to go from 1 to 2 proves that the handler has run. Only then does
  // the next check mean anything, since the running mode would also be 0 before the wheel turn
  // arrived.
  ASSERT_TRUE(Pump([&] { return dlg_->m_u32PendingPackageMode == 2; }));
  EXPECT_EQ(dlg_->m_u32PackageMode, 0u) << "the running batch keeps its mode";
  wnd_->SetComboSel(IDC_GS1_OUTPUT_TYPE, 0);
  ClickControl(IDC_GS1_OUTPUT_TYPE, 5);
  ASSERT_TRUE(Pump([&] { return dlg_->m_u32GS1OutputType == 1; }));
}

TEST_F(MainWindowTest, EnterAndEscapeDoNothingInAnyOfTheThreeWindows) {
  dlg_->OnBnClickedTopPreview();
  ASSERT_TRUE(Pump([&] { return dlg_->m_dlgFly2.m_pWnd->IsShown(); }));
  for (ui::Dialog* w : {wnd_, dlg_->m_dlgFly2.m_pWnd}) {
    for (const char* key : {"Return", "Escape", "KP_Enter"}) {
      SCOPED_TRACE(key);
      // This button opens the count window. If a key pressed it, m_dlgFly1.m_bShown would become 1
      // and the check below would fail.
      if (w == wnd_) wnd_->Control(IDC_TOP_COUNT)->SetFocus();
      w->Panel()->SetFocus();
      Settle(milliseconds(100));
      uitest::Key(key);
      // The expected result is that nothing happens, which cannot be polled for, so a fixed time
      // is given for a wrong reaction to show.
      Settle(milliseconds(200));
      EXPECT_TRUE(w->IsShown());
      EXPECT_EQ(dlg_->m_dlgFly1.m_bShown, 0) << "the focused button was not pressed";
    }
  }
  // The count window stays closed in this test, so its key filter is called directly: true means
  // the key is swallowed, false that it goes on to the window.
  EXPECT_TRUE(CFlyDlg1::PreTranslateMessage(ui::VK_RETURN));
  EXPECT_FALSE(CFlyDlg1::PreTranslateMessage('A'));
}

TEST_F(MainWindowTest, FloatingWindowsLandInTheWorkAreasCornersAndHideOnClose) {
  ui::Rect area = ui::GetWorkArea();
  // The strip is 28 pixels high at the top, so the area runs from y 28 to 28 + 1052 = 1080.
  ASSERT_EQ(area, (ui::Rect{0, 28, 1920, 1052})) << "the tray host's strip is left out";
  ClickControl(IDC_TOP_COUNT);
  ui::Dialog* count = dlg_->m_dlgFly1.m_pWnd;
  ASSERT_TRUE(Pump([&] { return dlg_->m_dlgFly1.m_bShown == 1 && count->IsShown(); }));
  // The count window belongs in the top right corner, 50 pixels below the work area's top: its
  // right edge at 1920 and y at 28 + 50 = 78.
  ASSERT_TRUE(Pump([&] {
    ui::Rect r = count->GetWindowRect();
    return r.Right() == area.Right() && r.y == area.y + 50;
  })) << count->GetWindowRect().x << "," << count->GetWindowRect().y;
  EXPECT_EQ(count->GetText(IDC_FLY_COUNT), "0");

  ClickControl(IDC_TOP_PREVIEW);
  ui::Dialog* preview = dlg_->m_dlgFly2.m_pWnd;
  ASSERT_TRUE(Pump([&] { return dlg_->m_dlgFly2.m_bShown == 1 && preview->IsShown(); }));
  ASSERT_TRUE(Pump([&] {
    ui::Rect r = preview->GetWindowRect();
    return r.Right() == area.Right() && r.Bottom() == area.Bottom();
  })) << preview->GetWindowRect().x << "," << preview->GetWindowRect().y << " " << preview->GetWindowRect().cx << "x"
      << preview->GetWindowRect().cy << " client " << preview->GetClientRect().cx << "x" << preview->GetClientRect().cy
      << uitest::Run({"xdotool", "search", "--name", "^Dialog$", "getwindowgeometry", "%@"});
  std::string id;
  // The search gives an empty string until the window is found, so it is repeated; xprop needs the
  // id to read the window's state.
  ASSERT_TRUE(Pump([&] { return !(id = uitest::FindWindow("Dialog")).empty(); }));
  EXPECT_TRUE(Pump([&] {
    return uitest::Run({"xprop", "-id", id, "_NET_WM_STATE"}).find("_NET_WM_STATE_ABOVE") != std::string::npos;
  }));

  // A second press while shown moves it back to its corner.
  preview->MoveWindow(100, 100);
  // The move has to arrive first. Otherwise the check after the click could pass on the old corner
  // position without any move back.
  ASSERT_TRUE(Pump([&] { return preview->GetWindowRect().x == 100; }));
  ClickControl(IDC_TOP_PREVIEW);
  ASSERT_TRUE(Pump([&] { return preview->GetWindowRect().Right() == area.Right(); }));

  // The close box hides a floating window; the count goes to 1007 again from then on.
  count->Control(IDC_FLY_COUNT)->GetParent()->GetParent()->Close();
  ASSERT_TRUE(Pump([&] { return !count->IsShown(); }));
  EXPECT_EQ(dlg_->m_dlgFly1.m_bShown, 0);
  preview->Control(IDC_FLY_PREVIEW)->GetParent()->GetParent()->Close();
  ASSERT_TRUE(Pump([&] { return !preview->IsShown(); }));
  EXPECT_EQ(dlg_->m_dlgFly2.m_bShown, 0);
}

TEST_F(MainWindowTest, WindowTellsTheDesktopItsMinimumOf640By480) {
  // The window manager keeps every drag of an edge at the minimum size hint; with the frame
  // the window is then 640 x 480 (the rule tested above).
  std::string id;
  ASSERT_TRUE(Pump([&] { return !(id = uitest::FindWindow("Vondrel")).empty(); }));
  std::string hints;
  // The result of this wait is not checked here; the assertion on the position below fails instead
  // and prints the last hints read.
  Pump([&] {
    hints = uitest::Run({"xprop", "-id", id, "WM_NORMAL_HINTS"});
    return hints.find("minimum size: ") != std::string::npos;
  });
  int w = 0, h = 0;
  size_t at = hints.find("minimum size: ");
  ASSERT_NE(at, std::string::npos) << hints;
  ASSERT_EQ(sscanf(hints.c_str() + at, "minimum size: %d by %d", &w, &h), 2) << hints;
  ui::Rect frame = wnd_->GetWindowRect(), client = wnd_->GetClientRect();
  // The hint counts the client area without the frame, so the frame's share is added. If the
  // window were 10 pixels wider than its client, the hint would have to say 630.
  EXPECT_EQ(w + (frame.cx - client.cx), 640) << hints;
  EXPECT_EQ(h + (frame.cy - client.cy), 480) << hints;
}

// Drags of the frame's edges and corners with the pointer, as a user sizes the window: the
// window manager stops each at 640 x 480, on the dragged edge, while the opposite edge stays.
TEST_F(MainWindowTest, EdgeDragsStopAt640By480WithTheOppositeEdgeInPlace) {
  wxWindow* frame = wxGetTopLevelParent(wnd_->Panel());  // the main window's frame
  const ui::Rect start{300, 200, 900, 700};
  struct Drag {
    const char* edge;
    double fx, fy;  // where the pointer takes the frame: 0 its left or top pixel, 1 its last
    int dx, dy;     // how far it is dragged, well past the minimum
    ui::Rect out;
  };
  // Each drag goes well past the limit. From the left, 900 - 500 would leave 400, so the width
  // stops at 640 and x at 1200 - 640 = 560. From the top, 700 - 400 would leave 300, so the height
  // stops at 480 and y at 900 - 480 = 420.
  const Drag drags[] = {
      {"left", 0, 0.5, 500, 0, {560, 200, 640, 700}},
      {"right", 1, 0.5, -500, 0, {300, 200, 640, 700}},
      {"top", 0.5, 0, 0, 400, {300, 420, 900, 480}},
      {"bottom", 0.5, 1, 0, -400, {300, 200, 900, 480}},
      {"top-left", 0, 0, 500, 400, {560, 420, 640, 480}},
      {"bottom-right", 1, 1, -500, -400, {300, 200, 640, 480}},
      {"bottom-left", 0, 1, 500, -400, {560, 200, 640, 480}},
      {"top-right", 1, 0, -500, 400, {300, 420, 640, 480}},
  };
  for (const Drag& d : drags) {
    SCOPED_TRACE(d.edge);
    // A maximised window cannot be sized by its edges, so it is restored before it gets the start
    // rectangle.
    static_cast<wxTopLevelWindow*>(frame)->Maximize(false);
    ASSERT_TRUE(Pump([&] { return !wnd_->IsMaximized(); }));
    frame->SetSize(start.x, start.y, start.cx, start.cy);
    ASSERT_TRUE(Pump([&] { return wnd_->GetWindowRect() == start; })) << wnd_->GetWindowRect().x << ","
                                                                       << wnd_->GetWindowRect().y << " "
                                                                       << wnd_->GetWindowRect().cx << "x"
                                                                       << wnd_->GetWindowRect().cy;
    Settle(milliseconds(200));
    // One is taken off because the last pixel still belongs to the frame: the right edge is
    // gripped at 300 + 899 = 1199, while 1200 is already outside.
    int x = start.x + (int)(d.fx * (start.cx - 1)), y = start.y + (int)(d.fy * (start.cy - 1));
    uitest::MoveTo(x, y);
    Settle(milliseconds(100));
    uitest::Press(1);
    // The pointer moves in ten steps with pauses, 50 pixels across or 40 down at a time, so that
    // the window manager sees a drag and not a single jump.
    for (int step = 1; step <= 10; step++) {
      uitest::MoveTo(x + d.dx * step / 10, y + d.dy * step / 10);
      Settle(milliseconds(30));
    }
    uitest::Release(1);
    ui::Rect r;
    // The lambda stores each rectangle it reads in r, so a failure prints the last one seen. The
    // longer limit gives the window manager time to work through the queued moves.
    EXPECT_TRUE(Pump([&] { return (r = wnd_->GetWindowRect()) == d.out; }, milliseconds(10000)))
        << r.x << "," << r.y << " " << r.cx << "x" << r.cy;
  }
  wnd_->Maximize();
  ASSERT_TRUE(Pump([&] { return wnd_->IsMaximized(); }));
}

TEST_F(MainWindowTest, PreviewOffEmptiesTheControlAndOnLetsFramesIn) {
  CImageCtrl* ctrl = dlg_->m_pPreviewCtrl;
  std::vector<uint8_t> bmp = previewtest::GreyBmp(320, 240, [](int x, int y) { return (uint8_t)((x + y) & 0xff); });
  // The control must hold an image first, or the later wait for an empty control would succeed at
  // once.
  ASSERT_EQ(ctrl->load(bmp.data(), (uint32_t)bmp.size()), 1);
  wnd_->SetCheck(IDC_OUTPUT_PREVIEW, true);
  dlg_->m_bOutputPreview = 1;
  auto start = std::chrono::steady_clock::now();
  ClickControl(IDC_OUTPUT_PREVIEW);
  ASSERT_TRUE(Pump([&] { return !ctrl->HasImage(); }, milliseconds(3000))) << "box " << wnd_->GetCheck(IDC_OUTPUT_PREVIEW);
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(dlg_->m_bOutputPreview, 0);
  // The time also covers the pointer's move and the polling, so it can only serve as a lower bound
  // for the handler's wait.
  EXPECT_GE(took, milliseconds(200)) << "a load in progress had its time to finish";
  ClickControl(IDC_OUTPUT_PREVIEW);
  ASSERT_TRUE(Pump([&] { return dlg_->m_bOutputPreview == 1; }));
}

TEST_F(MainWindowTest, OnlyALeftPressOnTheTrayIconBringsTheWindowBack) {
  ClickControl(IDC_HIDE_WINDOW);
  // The order of the terms matters: the tray pointer is tested before it is used, as it may still
  // be null when the window has just been hidden.
  ASSERT_TRUE(Pump([&] { return !wnd_->IsShown() && dlg_->m_pTray != nullptr && dlg_->m_pTray->Shown(); }));
  // The handler is called directly with an id that is not its own icon's. It returns 1 but must
  // leave the window hidden, although the message is the left press that would otherwise show it.
  EXPECT_EQ(dlg_->OnTrayNotify(129, ui::WM_LBUTTONDOWN), 1) << "another icon";
  EXPECT_FALSE(wnd_->IsShown());
  int x = 0, y = 0, cx = 0, cy = 0;
  // The tray host takes the icon in at its own pace, so its rectangle is asked for until there is
  // one to click.
  ASSERT_TRUE(Pump([&] { return uitest::TrayIconRect(&x, &y, &cx, &cy); }));
  uitest::MoveTo(x + cx / 2, y + cy / 2);
  Settle(milliseconds(200));
  uitest::Click(3);
  Settle(milliseconds(500));
  EXPECT_FALSE(wnd_->IsShown()) << "a right press does nothing";
  uitest::Click(1);
  ASSERT_TRUE(Pump([&] { return wnd_->IsShown(); }));
  EXPECT_FALSE(dlg_->m_pTray->Shown()) << "the icon goes";
  // Coming back from the tray also leaves the preview's size values at 640 x 480.
  EXPECT_EQ(dlg_->m_pPreviewCtrl->m_dWidth, 640.0);
  EXPECT_EQ(dlg_->m_pPreviewCtrl->m_dHeight, 480.0);
}

TEST_F(MainWindowTest, WithoutATrayTheWindowIsMinimisedInstead) {
  uitest::Desktop().StopTray();
  // The click must wait until the tray is seen to be gone; before that the hide button could still
  // choose the icon.
  ASSERT_TRUE(Pump([] { return !ui::TrayIcon::Available(); }));
  std::string id;
  // The id is looked up while the window is still on the screen, and then serves to read its state
  // once it is minimised.
  ASSERT_TRUE(Pump([&] { return !(id = uitest::FindWindow("Vondrel")).empty(); }));
  ClickControl(IDC_HIDE_WINDOW);
  // Minimised by the window manager: still listed (the task list), in the iconic state.
  EXPECT_TRUE(Pump([&] { return uitest::Run({"xprop", "-id", id, "WM_STATE"}).find("Iconic") != std::string::npos; }))
      << uitest::Run({"xprop", "-id", id, "WM_STATE"});
  // Either no tray object was ever made or its icon is not shown; the null test comes first to
  // protect the call.
  EXPECT_TRUE(dlg_->m_pTray == nullptr || !dlg_->m_pTray->Shown());
}

}  // namespace
