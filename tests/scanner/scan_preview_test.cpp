// The preview thread against the real result buffer and two real picture controls on a private
// Xvfb: the newest annotated frame shown in the main control (grey or colour), the preview
// switched off and on again, and the frames going to the floating window's control alone while
// that window is shown.
#include "scanner/scan_preview.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/panel.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "scanner/ImageCtrl.h"
#include "scanner/VondrelDlg.h"
#include "scanner/scan_jpeg_decode.h"
#include "scanner/scan_pipeline.h"
#include "tests/scanner/preview_fixture.h"
#include "tqv/tqv_non_blocking_buffer.h"

namespace {

using previewtest::FaceColour;
using previewtest::GrabClient;
using previewtest::PumpUntil;

constexpr int kWidth = 320;
constexpr int kHeight = 240;

TQV_NON_BLOCKING_BUFFER g_stResultBuffer;

class ScanPreviewTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(previewtest::StartGui());
    if (g_hndResultNonBlockingBuffer == nullptr) {
      const TQV_NON_BLOCKING_BUFFER_PARAMS stParams = {kYFrameSlotSizeColor};
      g_hndResultNonBlockingBuffer = TQV_NON_BLOCKING_BUFFER_Init(&stParams, &g_stResultBuffer);
      ASSERT_NE(g_hndResultNonBlockingBuffer, nullptr);
    }
  }

  void SetUp() override {
    dlg_ = std::make_unique<CVondrelDlg>();
    dlg_->m_u32FrameWidth = kWidth;
    dlg_->m_u32FrameHeight = kHeight;
    main_frame_ = new wxFrame(nullptr, wxID_ANY, "main", wxPoint(0, 0), wxSize(500, 320));
    auto* panel = new wxPanel(main_frame_);
    auto* main = new CImageCtrl(panel, 1002, wxPoint(10, 10), wxSize(402, 282));
    main->m_u32FitMode = 0;
    main->m_bKeepAspect = false;
    main->m_u32Align = 0;
    main->m_bDrag = true;
    main->m_bZoom = true;
    fly_frame_ = new wxFrame(nullptr, wxID_ANY, "fly", wxPoint(520, 0), wxSize(260, 200));
    auto* fly = new CImageCtrl(fly_frame_, 1023, wxPoint(0, 0), wxSize(260, 200));
    dlg_->m_pPreviewCtrl = main;
    dlg_->m_dlgFly2.m_pPreviewCtrl = fly;
    main_frame_->Show();
    fly_frame_->Show();
    ASSERT_TRUE(PumpUntil([&] { return Colour(main) == FaceColour() && Colour(fly) == FaceColour(); }));
    g_bFirstLoad = 1;
    g_u32ProcPreviewRunning = 1;
    ended_ = false;
    thread_ = std::thread([this] {
      _ProcPreview(dlg_.get());
      ended_ = true;
    });
  }

  void TearDown() override {
    g_u32ProcPreviewRunning = 0;
    // The thread may be waiting for a paint: serve it until it has returned.
    EXPECT_TRUE(PumpUntil([&] { return ended_.load(); }, 20000));
    thread_.join();
    main_frame_->Destroy();
    fly_frame_->Destroy();
    previewtest::Pump();
  }

  // Publishes one annotated frame of one grey value (and its colour in the colour file).
  void Publish(uint8_t grey, uint32_t rgb) {
    uint8_t* pu8Slot = nullptr;
    ASSERT_EQ(TQV_NON_BLOCKING_BUFFER_Lock(g_hndResultNonBlockingBuffer, TQV_LOCKER_PRODUCER, &pu8Slot), 1);
    ASSERT_NE(pu8Slot, nullptr);
    _MakeBmpHeader(kBmpGrey, kWidth, kHeight, pu8Slot + kYFrameGreyOffset);
    std::memset(pu8Slot + kYFrameGreyPixels, grey, (size_t)kWidth * kHeight);
    _MakeBmpHeader(kBmpColor, kWidth, kHeight, pu8Slot + kYFrameColorOffset);
    uint8_t* pu8Bgr = pu8Slot + kYFrameColorPixels;
    for (int i = 0; i < kWidth * kHeight; i++, pu8Bgr += 3) {
      pu8Bgr[0] = rgb & 0xFF;
      pu8Bgr[1] = (rgb >> 8) & 0xFF;
      pu8Bgr[2] = rgb >> 16;
    }
    ASSERT_EQ(TQV_NON_BLOCKING_BUFFER_Unlock(g_hndResultNonBlockingBuffer, pu8Slot), 1);
  }

  static uint32_t Colour(CImageCtrl* ctrl) { return GrabClient(ctrl).At(100, 100); }
  CImageCtrl* main() const { return dlg_->m_pPreviewCtrl; }
  CImageCtrl* fly() const { return dlg_->m_dlgFly2.m_pPreviewCtrl; }

  std::unique_ptr<CVondrelDlg> dlg_;
  wxFrame* main_frame_ = nullptr;
  wxFrame* fly_frame_ = nullptr;
  std::thread thread_;
  std::atomic<bool> ended_{false};
};

TEST_F(ScanPreviewTest, ShowsTheNewestFrameGreyOrColour) {
  const uint32_t u32Before = g_u32PreviewFps;
  Publish(0x32, 0x102030);
  EXPECT_TRUE(PumpUntil([&] { return Colour(main()) == 0x323232; }));
  EXPECT_GT(g_u32PreviewFps - u32Before, 0u);
  // Two frames published between turns: the newer one is shown.
  Publish(0x40, 0x102030);
  Publish(0x60, 0x102030);
  EXPECT_TRUE(PumpUntil([&] { return Colour(main()) == 0x606060; }));
  dlg_->m_bColorPreview = 1;
  Publish(0x32, 0x4080C0);
  EXPECT_TRUE(PumpUntil([&] { return Colour(main()) == 0x4080C0; }));
  EXPECT_EQ(Colour(fly()), FaceColour());
  previewtest::SaveShot(GrabClient(main()), "preview_thread.png");
}

TEST_F(ScanPreviewTest, PreviewOffShowsTheButtonFaceAndHoldsNoImage) {
  Publish(0x20, 0);
  ASSERT_TRUE(PumpUntil([&] { return Colour(main()) == 0x202020; }));
  const auto start = std::chrono::steady_clock::now();
  dlg_->m_bOutputPreview = 0;
  EXPECT_TRUE(PumpUntil([&] { return !main()->HasImage() && Colour(main()) == FaceColour(); }));
  const double dMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("preview off: button face after %.1f ms\n", dMs);
  // Frames published meanwhile are not shown.
  Publish(0x70, 0);
  for (int i = 0; i < 3; i++) {
    previewtest::Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  EXPECT_EQ(Colour(main()), FaceColour());
  // Switched on again: the next frame is shown.
  dlg_->m_bOutputPreview = 1;
  Publish(0x90, 0);
  EXPECT_TRUE(PumpUntil([&] { return Colour(main()) == 0x909090; }));
}

TEST_F(ScanPreviewTest, FramesGoToTheFloatingControlAloneWhileItIsShown) {
  Publish(0x11, 0);
  ASSERT_TRUE(PumpUntil([&] { return Colour(main()) == 0x111111; }));
  dlg_->m_dlgFly2.m_bShown = 1;
  Publish(0x22, 0);
  EXPECT_TRUE(PumpUntil([&] { return Colour(fly()) == 0x222222; }));
  Publish(0x33, 0);
  EXPECT_TRUE(PumpUntil([&] { return Colour(fly()) == 0x333333; }));
  // The main control keeps its last frame.
  EXPECT_EQ(Colour(main()), 0x111111u);
  EXPECT_TRUE(main()->HasImage());
  // Hidden again: the main control takes the frames, the floating one keeps its last.
  dlg_->m_dlgFly2.m_bShown = 0;
  Publish(0x44, 0);
  EXPECT_TRUE(PumpUntil([&] { return Colour(main()) == 0x444444; }));
  EXPECT_EQ(Colour(fly()), 0x333333u);
}

}  // namespace
