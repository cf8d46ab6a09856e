// The picture control on a real display (a private Xvfb): what a load paints, where, with which
// layout; drag, wheel zoom and their bounds through real pointer events (XTest); the freeze of
// loads while the button is held; loads from another thread while the user-interface thread is
// busy. Pixels are read back from the X server.
#include "scanner/ImageCtrl.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/timer.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <thread>

#include "platform/ui/ui_thread.h"
#include "scanner/scan_preview.h"
#include "tests/scanner/preview_fixture.h"

namespace {

using previewtest::FaceColour;
using previewtest::GrabClient;
using previewtest::PumpUntil;
using previewtest::Shot;

// A colour that tells every pixel of an image up to 4096 x 4096 from every other.
uint32_t Unique(int x, int y) {
  return ((uint32_t)(x & 0xFF) << 16) | ((uint32_t)(y & 0xFF) << 8) | (uint32_t)((x >> 8) | ((y >> 8) << 4));
}

// Runs ctrl->load on a thread of its own while this (the user-interface) thread serves it. The
// bytes are overwritten and freed once load returns, as a result slot is given back and reused:
// the control must have taken all it needs by then.
int LoadFromWorker(CImageCtrl* ctrl, const std::vector<uint8_t>& file) {
  auto slot = std::make_unique<std::vector<uint8_t>>(file);
  std::atomic<int> result{-1};
  std::thread worker([&] {
    const int r = ctrl->load(slot->data(), (uint32_t)slot->size());
    std::fill(slot->begin(), slot->end(), 0xEE);
    slot.reset();
    result = r;
  });
  const bool bDone = PumpUntil([&] { return result.load() != -1; }, 20000);
  worker.join();
  EXPECT_TRUE(bDone);
  return result;
}

class ImageCtrlTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(previewtest::StartGui()); }

  void SetUp() override {
    g_bFirstLoad = 1;
    frame_ = new wxFrame(nullptr, wxID_ANY, "preview", wxPoint(0, 0), wxSize(640, 480));
    auto* panel = new wxPanel(frame_);
    ctrl_ = new CImageCtrl(panel, 1002, wxPoint(20, 20), wxSize(402, 202));
    frame_->Show();
    ASSERT_TRUE(PumpUntil([&] { return ctrl_->IsShownOnScreen() && GrabClient(ctrl_).At(200, 100) == FaceColour(); }));
    ASSERT_EQ(ctrl_->GetClientSize(), wxSize(400, 200));
  }

  void TearDown() override {
    if (ctrl_->HasCapture()) ctrl_->ReleaseMouse();
    frame_->Destroy();
    previewtest::Pump();
  }

  // The main window's options: own size, no aspect, top left, drag and zoom on.
  void MainOptions() {
    ctrl_->m_u32FitMode = 0;
    ctrl_->m_bKeepAspect = false;
    ctrl_->m_u32Align = 0;
    ctrl_->m_bDrag = true;
    ctrl_->m_bZoom = true;
  }

  wxPoint Screen(int x, int y) const { return ctrl_->ClientToScreen(wxPoint(x, y)); }

  // Shows file with the main window's options and puts the pointer on client point (100, 100);
  // returns that point on the screen.
  wxPoint ShowDraggable(const std::vector<uint8_t>& file) {
    MainOptions();
    EXPECT_EQ(LoadFromWorker(ctrl_, file), 1);
    const wxPoint start = Screen(100, 100);
    previewtest::PointerMove(start.x, start.y);
    return start;
  }

  // Waits until the screen shows colour at client point (x, y).
  bool ShowsAt(int x, int y, uint32_t colour) {
    return PumpUntil([&] { return GrabClient(ctrl_).At(x, y) == colour; });
  }

  wxFrame* frame_ = nullptr;
  CImageCtrl* ctrl_ = nullptr;
};

TEST_F(ImageCtrlTest, StartsWithTheClientSizeAsDisplayAndImageSize) {
  EXPECT_EQ(ctrl_->m_dWidth, 400);
  EXPECT_EQ(ctrl_->m_dHeight, 200);
  EXPECT_EQ(ctrl_->m_dImageWidth, 400);
  EXPECT_EQ(ctrl_->m_dImageHeight, 200);
  EXPECT_DOUBLE_EQ(ctrl_->m_dAspect, 0.5);
  EXPECT_EQ(ctrl_->m_u32FitMode, 1);
  EXPECT_TRUE(ctrl_->m_bKeepAspect);
  EXPECT_EQ(ctrl_->m_u32Align, 4);
  EXPECT_FALSE(ctrl_->m_bDrag);
  EXPECT_FALSE(ctrl_->m_bZoom);
  EXPECT_EQ(ctrl_->m_bBusy.load(), 0);
}

TEST_F(ImageCtrlTest, FirstLoadFitsTheImageAndLaterLoadsKeepTheLayout) {
  // 1280 x 960: left half black, right half white, fitted into 400 x 200 and centred.
  const auto file = previewtest::GreyBmp(1280, 960, [](int x, int) { return x < 640 ? 0 : 255; });
  EXPECT_EQ(LoadFromWorker(ctrl_, file), 1);
  EXPECT_EQ(g_bFirstLoad.load(), 0u);
  EXPECT_EQ(ctrl_->m_bRelayout, 0);
  EXPECT_NEAR(ctrl_->m_dX, 66.6667, 1e-3);
  EXPECT_NEAR(ctrl_->m_dY, 0, 1e-9);
  EXPECT_NEAR(ctrl_->m_dWidth, 266.6667, 1e-3);
  EXPECT_NEAR(ctrl_->m_dHeight, 200, 1e-9);
  const Shot shot = GrabClient(ctrl_);
  previewtest::SaveShot(shot, "preview_fit.png");
  // Drawn at (66, 0), 266 x 200: the button face left and right of it.
  EXPECT_EQ(shot.At(65, 100), FaceColour());
  EXPECT_EQ(shot.At(70, 100), 0x000000u);
  EXPECT_EQ(shot.At(70, 0), 0x000000u);
  EXPECT_EQ(shot.At(70, 199), 0x000000u);
  EXPECT_EQ(shot.At(320, 100), 0xFFFFFFu);
  EXPECT_EQ(shot.At(331, 100), 0xFFFFFFu);
  EXPECT_EQ(shot.At(332, 100), FaceColour());

  // A new frame of another size: the layout stays as it was.
  const auto other = previewtest::GreyBmp(640, 480, [](int, int) { return 128; });
  EXPECT_EQ(LoadFromWorker(ctrl_, other), 1);
  EXPECT_NEAR(ctrl_->m_dX, 66.6667, 1e-3);
  EXPECT_NEAR(ctrl_->m_dWidth, 266.6667, 1e-3);
  EXPECT_EQ(ctrl_->m_dImageWidth, 1280);
  EXPECT_TRUE(ShowsAt(100, 100, 0x808080));
  EXPECT_EQ(GrabClient(ctrl_).At(60, 100), FaceColour());
}

TEST_F(ImageCtrlTest, ScaledDownFrameKeepsThinOutlinesVisible) {
  // A 1920 x 1080 colour frame, light grey, with a green outline 3 pixels wide (as the decode
  // pass draws them) around (600..1000) x (300..700), fitted into 400 x 200 (about a fifth).
  const auto file = previewtest::ColorBmp(1920, 1080, [](int x, int y) {
    const bool inBox = x >= 600 && x < 1000 && y >= 300 && y < 700;
    const bool inner = x >= 603 && x < 997 && y >= 303 && y < 697;
    return inBox && !inner ? 0x00FF00u : 0xC0C0C0u;
  });
  EXPECT_EQ(LoadFromWorker(ctrl_, file), 1);
  const Shot shot = GrabClient(ctrl_);
  previewtest::SaveShot(shot, "preview_scaled.png");
  // Drawn at x 22.2 with a scale of 200 / 1080: the left edge near x 22 + 600 * 0.185 = 133.
  const double scale = 200.0 / 1080, x0 = ctrl_->m_dX;
  const int edgeX = (int)(x0 + 601 * scale), midY = (int)(500 * scale);
  int greenest = 0;
  for (int x = edgeX - 2; x <= edgeX + 2; x++) {
    const uint32_t c = shot.At(x, midY);
    greenest = std::max(greenest, (int)((c >> 8) & 0xFF) - (int)(c >> 16));
  }
  EXPECT_GT(greenest, 40) << "the outline's column shows no green";
  EXPECT_EQ(shot.At(edgeX + 20, midY), 0xC0C0C0u);
}

TEST_F(ImageCtrlTest, MainOptionsDrawTheImageInItsOwnSizeClipped) {
  MainOptions();
  const auto file = previewtest::ColorBmp(1280, 960, Unique);
  EXPECT_EQ(LoadFromWorker(ctrl_, file), 1);
  EXPECT_EQ(ctrl_->m_dX, 0);
  EXPECT_EQ(ctrl_->m_dY, 0);
  EXPECT_EQ(ctrl_->m_dWidth, 1280);
  EXPECT_EQ(ctrl_->m_dHeight, 960);
  const Shot shot = GrabClient(ctrl_);
  for (const wxPoint& p : {wxPoint(0, 0), wxPoint(399, 199), wxPoint(123, 45), wxPoint(300, 7)}) {
    EXPECT_EQ(shot.At(p.x, p.y), Unique(p.x, p.y)) << p.x << "," << p.y;
  }
}

TEST_F(ImageCtrlTest, BottomRightAlignmentPutsTheImageCornerAtTheControlCorner) {
  ctrl_->m_u32FitMode = 0;
  ctrl_->m_u32Align = 8;
  const auto file = previewtest::ColorBmp(1000, 500, Unique);
  EXPECT_EQ(LoadFromWorker(ctrl_, file), 1);
  EXPECT_EQ(ctrl_->m_dX, -600);
  EXPECT_EQ(ctrl_->m_dY, -300);
  // -600 + 0.000001 truncated toward zero is -599: the image is drawn at (-599, -299).
  const Shot shot = GrabClient(ctrl_);
  EXPECT_EQ(shot.At(399, 199), Unique(998, 498));
  EXPECT_EQ(shot.At(0, 0), Unique(599, 299));
}

TEST_F(ImageCtrlTest, UnreadableFileLeavesTheControlEmpty) {
  const auto good = previewtest::GreyBmp(400, 200, [](int, int) { return 0; });
  EXPECT_EQ(LoadFromWorker(ctrl_, good), 1);
  EXPECT_TRUE(ShowsAt(200, 100, 0x000000));
  const std::vector<std::vector<uint8_t>> bad = {
      std::vector<uint8_t>(good.begin(), good.end() - 1),  // truncated
      std::vector<uint8_t>(good.begin(), good.begin() + 1078),
      std::vector<uint8_t>(),
      std::vector<uint8_t>(3000, 0x42),
  };
  for (const auto& file : bad) {
    EXPECT_EQ(LoadFromWorker(ctrl_, good), 1);
    EXPECT_EQ(LoadFromWorker(ctrl_, file), 0) << file.size();
    EXPECT_EQ(ctrl_->m_pBitmap, nullptr);
    EXPECT_EQ(ctrl_->m_bDrawOk, 0);
    const Shot shot = GrabClient(ctrl_);
    EXPECT_EQ(shot.At(0, 0), FaceColour());
    EXPECT_EQ(shot.At(200, 100), FaceColour());
    EXPECT_EQ(shot.At(399, 199), FaceColour());
  }
}

TEST_F(ImageCtrlTest, DragMovesTheImageAndItStaysForLaterFramesAndRepaints) {
  const auto file = previewtest::ColorBmp(800, 600, Unique);
  const wxPoint start = ShowDraggable(file);
  previewtest::PointerButton(1, true);
  ASSERT_TRUE(PumpUntil([&] { return ctrl_->m_bDragging == 1; }));
  EXPECT_EQ(ctrl_->m_bBusy.load(), 1);
  ASSERT_TRUE(previewtest::PointerMoveUntil(start.x + 12, start.y - 4, [&] { return ctrl_->m_dX == 12; }));
  ASSERT_TRUE(previewtest::PointerMoveUntil(start.x + 30, start.y - 10, [&] { return ctrl_->m_dX == 30; }));
  previewtest::PointerButton(1, false);
  ASSERT_TRUE(PumpUntil([&] { return ctrl_->m_bBusy.load() == 0 && ctrl_->m_bDragging == 0; }));
  EXPECT_EQ(ctrl_->m_dX, 30);
  EXPECT_EQ(ctrl_->m_dY, -10);
  // Drawn at (30, -9): a negative corner is truncated toward zero.
  EXPECT_TRUE(ShowsAt(130, 90, Unique(100, 99)));
  // The bottom row shows image row 208, below every row the load's own paint read.
  EXPECT_TRUE(ShowsAt(130, 199, Unique(100, 208)));
  EXPECT_EQ(GrabClient(ctrl_).At(10, 50), FaceColour());  // left of the moved image

  // The following frames keep the position.
  for (int i = 0; i < 3; i++) EXPECT_EQ(LoadFromWorker(ctrl_, file), 1);
  EXPECT_EQ(ctrl_->m_dX, 30);
  EXPECT_EQ(ctrl_->m_dY, -10);
  // Covering and uncovering the window repaints it without moving the image again.
  auto* cover = new wxFrame(nullptr, wxID_ANY, "cover", wxPoint(0, 0), wxSize(640, 480));
  cover->SetBackgroundColour(*wxRED);
  cover->Show();
  ASSERT_TRUE(ShowsAt(130, 90, 0xFF0000));
  cover->Destroy();
  EXPECT_TRUE(ShowsAt(130, 90, Unique(100, 99)));
  EXPECT_TRUE(ShowsAt(10, 50, FaceColour()));  // the exposure repaints the face around the image too
  EXPECT_EQ(ctrl_->m_dX, 30);
  EXPECT_EQ(ctrl_->m_dY, -10);
  previewtest::SaveShot(GrabClient(ctrl_), "preview_drag.png");
}

TEST_F(ImageCtrlTest, SecondPressOfADoubleClickDragsAndFreezesToo) {
  const auto file = previewtest::ColorBmp(800, 600, Unique);
  const wxPoint start = ShowDraggable(file);
  previewtest::PointerButton(1, true);
  previewtest::PointerButton(1, false);
  previewtest::PointerButton(1, true);  // within the double-click time
  ASSERT_TRUE(PumpUntil([&] { return ctrl_->m_bDragging == 1 && ctrl_->m_bBusy.load() == 1; }));
  ASSERT_TRUE(previewtest::PointerMoveUntil(start.x + 5, start.y + 7, [&] { return ctrl_->m_dX == 5; }));
  previewtest::PointerButton(1, false);
  ASSERT_TRUE(PumpUntil([&] { return ctrl_->m_bBusy.load() == 0 && ctrl_->m_bDragging == 0; }));
  EXPECT_EQ(ctrl_->m_dY, 7);
}

TEST_F(ImageCtrlTest, HeldButtonFreezesLoadsUntilReleased) {
  // The floating window's options: drag off; a press alone freezes the loads.
  const auto first = previewtest::GreyBmp(400, 200, [](int, int) { return 10; });
  const auto second = previewtest::GreyBmp(400, 200, [](int, int) { return 200; });
  EXPECT_EQ(LoadFromWorker(ctrl_, first), 1);
  const PreviewImage* held = ctrl_->m_pBitmap.get();
  const wxPoint p = Screen(200, 100);
  previewtest::PointerMove(p.x, p.y);
  previewtest::PointerButton(1, true);
  ASSERT_TRUE(PumpUntil([&] { return ctrl_->m_bBusy.load() == 1; }));
  EXPECT_EQ(ctrl_->m_bDragging, 0);
  EXPECT_EQ(LoadFromWorker(ctrl_, second), 0);
  EXPECT_EQ(ctrl_->m_pBitmap.get(), held);
  EXPECT_TRUE(ShowsAt(200, 100, 0x0A0A0A));
  previewtest::PointerButton(1, false);
  ASSERT_TRUE(PumpUntil([&] { return ctrl_->m_bBusy.load() == 0; }));
  EXPECT_EQ(LoadFromWorker(ctrl_, second), 1);
  EXPECT_TRUE(ShowsAt(200, 100, 0xC8C8C8));
}

TEST_F(ImageCtrlTest, WheelNotchZoomsAboutTheCursorOrTheNearestEdgePoint) {
  MainOptions();
  const auto file = previewtest::ColorBmp(200, 100, Unique);
  EXPECT_EQ(LoadFromWorker(ctrl_, file), 1);
  const auto notch = [&](int x, int y, unsigned button) {
    const double before = ctrl_->m_dWidth;
    const wxPoint p = Screen(x, y);
    previewtest::PointerMove(p.x, p.y);
    previewtest::PointerButton(button, true);
    previewtest::PointerButton(button, false);
    return PumpUntil([&] { return ctrl_->m_dWidth != before; });
  };
  // Inside: about the cursor (50, 40).
  ASSERT_TRUE(notch(50, 40, 4));
  EXPECT_NEAR(ctrl_->m_dWidth, 220, 1e-9);
  EXPECT_NEAR(ctrl_->m_dHeight, 110, 1e-9);
  EXPECT_NEAR(ctrl_->m_dX, 50 - 1.1 * 50, 1e-9);
  EXPECT_NEAR(ctrl_->m_dY, 40 - 1.1 * 40, 1e-9);
  EXPECT_EQ(ctrl_->m_bBusy.load(), 0);
  EXPECT_FALSE(ctrl_->m_bZoomPending);
  // The pixel under the cursor stays under it (up to the truncation of the drawn corner).
  // Outside, right of and below the image (which now spans -5..215 x -4..106): about its corner.
  const double x0 = ctrl_->m_dX, y0 = ctrl_->m_dY;
  ASSERT_TRUE(notch(300, 150, 4));
  EXPECT_NEAR(ctrl_->m_dX, 215 - 1.1 * (215 - x0), 1e-9);
  EXPECT_NEAR(ctrl_->m_dY, 106 - 1.1 * (106 - y0), 1e-9);
  EXPECT_NEAR(ctrl_->m_dWidth, 242, 1e-9);
  // One notch back: 0.9.
  ASSERT_TRUE(notch(100, 50, 5));
  EXPECT_NEAR(ctrl_->m_dWidth, 242 * 0.9, 1e-9);
  previewtest::SaveShot(GrabClient(ctrl_), "preview_zoom.png");
}

TEST_F(ImageCtrlTest, WheelNotchBeyondTheBoundsDoesNothing) {
  MainOptions();
  const auto file = previewtest::ColorBmp(200, 100, Unique);
  EXPECT_EQ(LoadFromWorker(ctrl_, file), 1);
  const auto notch = [&](unsigned button) {
    const wxPoint p = Screen(10, 10);
    previewtest::PointerMove(p.x, p.y);
    previewtest::PointerButton(button, true);
    previewtest::PointerButton(button, false);
  };
  // 99990 wide: a notch forward would pass 99999; the notch back that follows is the first to act.
  ctrl_->SetDisplaySize(99990, 49995);
  notch(4);
  notch(5);
  ASSERT_TRUE(PumpUntil([&] { return ctrl_->m_dWidth != 99990; }));
  EXPECT_NEAR(ctrl_->m_dWidth, 99990 * 0.9, 1e-6);
  // 1.05 wide: a notch back would fall below 1; the notch forward that follows acts alone.
  ctrl_->SetDisplaySize(1.05, 2);
  notch(5);
  notch(4);
  ASSERT_TRUE(PumpUntil([&] { return ctrl_->m_dWidth != 1.05; }));
  EXPECT_NEAR(ctrl_->m_dWidth, 1.05 * 1.1, 1e-9);
}

TEST_F(ImageCtrlTest, WheelWithoutZoomOrImageLeavesTheLayout) {
  const auto file = previewtest::ColorBmp(200, 100, Unique);
  EXPECT_EQ(LoadFromWorker(ctrl_, file), 1);
  const double before = ctrl_->m_dWidth;
  const wxPoint p = Screen(200, 100);
  previewtest::PointerMove(p.x, p.y);
  previewtest::PointerButton(4, true);
  previewtest::PointerButton(4, false);
  // A press and release after it shows that the wheel event has been handled.
  previewtest::PointerButton(1, true);
  ASSERT_TRUE(PumpUntil([&] { return ctrl_->m_bBusy.load() == 1; }));
  previewtest::PointerButton(1, false);
  ASSERT_TRUE(PumpUntil([&] { return ctrl_->m_bBusy.load() == 0; }));
  EXPECT_EQ(ctrl_->m_dWidth, before);
  EXPECT_FALSE(ctrl_->m_bZoomPending);
}

TEST_F(ImageCtrlTest, RefitFromAnotherThreadLaysOutAfresh) {
  MainOptions();
  const auto file = previewtest::ColorBmp(800, 600, Unique);
  EXPECT_EQ(LoadFromWorker(ctrl_, file), 1);
  ctrl_->SetDisplaySize(640, 480);
  ctrl_->m_dX = 55;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    ctrl_->RefitNow();
    ctrl_->SetDisplaySize(640, 480);
    done = true;
  });
  ASSERT_TRUE(PumpUntil([&] { return done.load(); }));
  worker.join();
  EXPECT_EQ(ctrl_->m_dX, 0);
  EXPECT_EQ(ctrl_->m_dWidth, 640);
  EXPECT_EQ(ctrl_->m_bRelayout, 0);
  EXPECT_TRUE(ShowsAt(10, 10, Unique(10, 10)));
  // The button face on demand, from another thread; the image stays held.
  done = false;
  std::thread painter([&] {
    ctrl_->PaintEmpty();
    done = true;
  });
  ASSERT_TRUE(PumpUntil([&] { return done.load(); }));
  painter.join();
  EXPECT_EQ(GrabClient(ctrl_).At(10, 10), FaceColour());
  EXPECT_NE(ctrl_->m_pBitmap, nullptr);
}

TEST_F(ImageCtrlTest, LoadDoesNotDeadlockWhileTheInterfaceThreadIsBusy) {
  const auto file = previewtest::GreyBmp(400, 200, [](int, int) { return 99; });
  // A handler that sleeps 200 ms, queued before the load: the load waits for it, then paints.
  wxTheApp->CallAfter([] { std::this_thread::sleep_for(std::chrono::milliseconds(200)); });
  EXPECT_EQ(LoadFromWorker(ctrl_, file), 1);

  // A modal dialog: its own loop serves the load; the dialog closes once the load is back.
  std::atomic<int> result{-1};
  std::atomic<bool> modal{false};
  wxDialog dialog(frame_, wxID_ANY, "modal", wxPoint(450, 300), wxSize(100, 80));
  wxTimer timer(&dialog);
  const auto start = std::chrono::steady_clock::now();
  dialog.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    modal = true;
    if (result.load() != -1 || std::chrono::steady_clock::now() - start > std::chrono::seconds(20)) {
      dialog.EndModal(wxID_OK);
    }
  });
  dialog.Bind(wxEVT_INIT_DIALOG, [&](wxInitDialogEvent& e) {
    timer.Start(10);
    e.Skip();
  });
  std::thread worker([&] {
    // Load only once the dialog runs its loop (its timer ticks inside it).
    while (!modal.load() && std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    result = ctrl_->load(file.data(), (uint32_t)file.size());
  });
  dialog.ShowModal();
  timer.Stop();
  worker.join();
  EXPECT_EQ(result.load(), 1);
}

}  // namespace
