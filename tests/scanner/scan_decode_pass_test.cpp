// Whole turns of the decode thread on prepared grey frames, with a stand-in decoder kit that
// delivers the results queued for each frame.
#include "scanner/scan_decode_pass.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/ui/ui_controls.h"
#include "platform/win32/win32.h"
#include "scanner/scan_decode_callback.h"
#include "scanner/scan_filters.h"
#include "scanner/scan_jpeg_decode.h"
#include "scanner/scan_pipeline.h"
#include "scanner/scan_decoder_kit.h"
#include "tests/scanner/fake_decoder_kit.h"
#include "scripts/scenegen/scenegen.h"
#include "tests/scanner/pass_test_support.h"
#include "tqv/tqv_non_blocking_buffer.h"

namespace {

using pass_test::Code;
using pass_test::CodeAt;
using pass_test::Entries;
using pass_test::PassDialog;

// Pixel offsets in the tests are computed as y * kW + x, so (12, 12) is pixel 780 of the 3072 in a
// frame.
constexpr uint32_t kW = 64, kH = 48;

// The global buffer handles are made from these objects and kept for the whole run, so the objects
// have static storage.
TQV_NON_BLOCKING_BUFFER g_stYBuffer, g_stResultBuffer;

// Both frame buffers with slots for colour preview, made once per process.
void InitBuffers() {
  // A handle that is already set comes from an earlier test and is used again. What such a test
  // left in the buffers is removed by Drain.
  if (g_hndYFrameNonBlockingBuffer) return;
  TQV_NON_BLOCKING_BUFFER_PARAMS stParams = {kYFrameSlotSizeColor};
  g_hndYFrameNonBlockingBuffer = TQV_NON_BLOCKING_BUFFER_Init(&stParams, &g_stYBuffer);
  g_hndResultNonBlockingBuffer = TQV_NON_BLOCKING_BUFFER_Init(&stParams, &g_stResultBuffer);
}

// Takes every frame that a consumer has not had yet.
void Drain(TQV_HANDLE hnd) {
  for (;;) {
    // The pointer starts at null in each round, so a lock that yields no frame leaves it null and
    // ends the loop.
    uint8_t* p = nullptr;
    TQV_NON_BLOCKING_BUFFER_Lock(hnd, TQV_LOCKER_CONSUMER, &p);
    if (!p) return;
    TQV_NON_BLOCKING_BUFFER_Unlock(hnd, p);
  }
}

std::string Text(ui::Window w, int id) { return ui::GetText(w, id); }

class DecodePassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitBuffers();
    Drain(g_hndYFrameNonBlockingBuffer);
    Drain(g_hndResultNonBlockingBuffer);
    fake_kit::Reset();
    fake_kit::Install();
    _MyDecoderKit().pfnInstallCallback(QR_DECODER_CALLBACK_RESULT, _MyDecodeCallback);
    ui::ResetRecording();
    _MyBarcodeDecodeStart(&state_);
    dlg_.m_u32FrameWidth = kW;
    dlg_.m_u32FrameHeight = kH;
    grey_.assign(kW * kH, 200);
  }
  // The batch is global, and entries left in it would show up in the next test.
  void TearDown() override { _MyResultBatchClear(&g_stResultBatch); }

  // Publishes grey_ (and bgr_ with colour preview) as the next frame; returns its Y slot.
  uint8_t* PushFrame() {
    uint8_t* p = nullptr;
    TQV_NON_BLOCKING_BUFFER_Lock(g_hndYFrameNonBlockingBuffer, TQV_LOCKER_PRODUCER, &p);
    // The header and the pixels use w_ and h_, not the size stored in the dialog. A test can
    // therefore announce a huge frame through the dialog while the slot receives 64 x 48 pixels.
    _MakeBmpHeader(kBmpGrey, w_, h_, p + kYFrameGreyOffset);
    memcpy(p + kYFrameGreyPixels, grey_.data(), grey_.size());
    if (dlg_.m_bColorPreview) {
      _MakeBmpHeader(kBmpColor, w_, h_, p + kYFrameColorOffset);
      bgr_.resize(w_ * h_ * 3);
      memcpy(p + kYFrameColorPixels, bgr_.data(), bgr_.size());
    }
    // The address is returned although the slot is unlocked here. Tests read it again after the
    // turn, when the outlines have been drawn into it and before another frame is pushed.
    TQV_NON_BLOCKING_BUFFER_Unlock(g_hndYFrameNonBlockingBuffer, p);
    return p;
  }

  // One turn of the thread on a new frame whose decode delivers the given results.
  uint8_t* Turn(std::vector<DecoderResult> results = {}) {
    // The frame and its results are both in place before the turn starts, as the turn takes them
    // at once. The return value 1 means that a frame was processed.
    uint8_t* p = PushFrame();
    fake_kit::QueueFrame(std::move(results));
    EXPECT_EQ(_MyBarcodeDecodeTurn(&dlg_, &state_), 1);
    return p;
  }

  // The BMP file that the preview shows of the newest annotated frame (the colour one with colour
  // preview, else the grey one); both empty when no new frame was published.
  struct Files {
    std::vector<uint8_t> grey, colour;
  };
  Files Published() {
    uint8_t* p = nullptr;
    TQV_NON_BLOCKING_BUFFER_Lock(g_hndResultNonBlockingBuffer, TQV_LOCKER_CONSUMER, &p);
    // A null pointer means that no frame was published since the last call. Reading takes the
    // frame, so a second call without a turn in between returns empty files.
    if (!p) return {};
    Files files;
    if (dlg_.m_bColorPreview) {
      files.colour.assign(p + kYFrameColorOffset, p + kYFrameColorPixels + w_ * h_ * 3);
    } else {
      files.grey.assign(p + kYFrameGreyOffset, p + kYFrameGreyPixels + w_ * h_);
    }
    TQV_NON_BLOCKING_BUFFER_Unlock(g_hndResultNonBlockingBuffer, p);
    return files;
  }

  // Waits until more than the given time has passed: 20 returns after at least 21 ticks, and 0
  // waits for the next change of the tick count. The unsigned difference stays right when the
  // counter wraps.
  static void WaitTicks(uint32_t u32Ms) {
    uint32_t u32Start = GetTickCount();
    while (GetTickCount() - u32Start <= u32Ms) Sleep(1);
  }

  // Frames of another size than 64 x 48.
  void FrameSize(uint32_t w, uint32_t h) {
    // The members and the dialog's size change together, so header, pixels and decoder settings
    // describe the same frame. bgr_ is not touched here, because PushFrame resizes it when colour
    // preview is on.
    w_ = w, h_ = h;
    dlg_.m_u32FrameWidth = w;
    dlg_.m_u32FrameHeight = h;
    grey_.assign((size_t)w * h, 200);
  }

  PassDialog dlg_;
  DecodePassState state_;
  uint32_t w_ = kW, h_ = kH;
  std::vector<uint8_t> grey_, bgr_;
};

using Sets = std::vector<std::pair<uint32_t, int32_t>>;

// The whole list is compared, so the order of the calls counts as well as their values. The last
// two values are half the frame size rounded down: 641 x 481 gives 320 and 240.
TEST_F(DecodePassTest, DecoderPropertiesFollowTheSettingsBeforeEveryFrame) {
  const Sets always = {{0x1D002005, 1}, {0x1D00100E, 1}, {0x1C014001, 1}, {0x1C015001, 1}};
  struct Case {
    const char* name;
    bool on;
    uint32_t gs1;
    uint32_t w, h;
    Sets expected;  // after the four that are always 1
  } cases[] = {
      {"every symbology off",
       false, 0, 641, 481,
       {{0x1C013001, 0}, {0x1C012001, 0}, {0x1C010001, 0}, {0x1C011001, 0}, {0x1C029001, 0},
        {0x1C02A001, 0}, {0x1C016001, 0},
        {0x1C001009, 641}, {0x1C001008, 481}, {0x1C00100A, 641}, {0x1C001011, 320}, {0x1C001012, 240}}},
      {"every symbology on, GS1 output",
       true, 2, 64, 48,
       {{0x1C014007, 1},
        {0x1C013001, 1}, {0x1C013002, 1}, {0x1C012001, 1}, {0x1C012002, 1},
        {0x1C010001, 1}, {0x1C010002, 1}, {0x1C010003, 1},
        {0x1C011001, 1}, {0x1C011004, 1}, {0x1C011005, 1},
        {0x1C029001, 3}, {0x1C02A001, 1}, {0x1C016001, 1},
        {0x1C001009, 64}, {0x1C001008, 48}, {0x1C00100A, 64}, {0x1C001011, 32}, {0x1C001012, 24}}},
  };
  for (const Case& c : cases) {
    // The switches are reached through member pointers of the settings class, which the dialog
    // inherits, so one loop can set all seven.
    for (auto m : {&CVondrelSettings::m_bOpenEAN13, &CVondrelSettings::m_bOpenEAN8,
                   &CVondrelSettings::m_bOpenUPCA, &CVondrelSettings::m_bOpenUPCE,
                   &CVondrelSettings::m_bOpenQR, &CVondrelSettings::m_bOpenDM,
                   &CVondrelSettings::m_bOpenCODE39}) {
      dlg_.*m = c.on ? 1 : 0;
    }
    dlg_.m_u32GS1OutputType = c.gs1;
    // Forgets the calls recorded for the previous case, which would otherwise stand in front of
    // this one's.
    fake_kit::Reset();
    _MyDecoderSetProperties(&dlg_, c.w, c.h);
    Sets expected = always;
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(fake_kit::Sets(), expected) << c.name;
  }
}

TEST_F(DecodePassTest, EveryTurnSetsThePropertiesAndDecodesTheGreyPixels) {
  dlg_.m_bOpenQR = 1;
  // Marks the first and the last pixel, so a start shifted by the header size or a frame cut short
  // would not compare equal.
  grey_[0] = 7;
  grey_[kW * kH - 1] = 9;
  Turn();
  const size_t u32PerFrame = fake_kit::Sets().size();
  EXPECT_EQ(fake_kit::LastPixels(), grey_);
  dlg_.m_bOpenQR = 0;  // the main window switches QR off
  Turn();
  Sets sets = fake_kit::Sets();
  // QR sets one property whether it is on or off, so both turns make the same number of calls and
  // the list can be split in the middle.
  ASSERT_EQ(sets.size(), 2 * u32PerFrame);
  EXPECT_EQ(fake_kit::Decodes(), 2);
  auto qr = [](const std::pair<uint32_t, int32_t>& set) { return set.first == 0x1C02A001u; };
  auto second = sets.begin() + u32PerFrame;
  EXPECT_EQ(std::find_if(sets.begin(), second, qr)->second, 1);
  EXPECT_EQ(std::find_if(second, sets.end(), qr)->second, 0);
}

TEST_F(DecodePassTest, NoNewFrameNoTurn) {
  EXPECT_EQ(_MyBarcodeDecodeTurn(&dlg_, &state_), 0);
  EXPECT_EQ(fake_kit::Decodes(), 0);
  EXPECT_TRUE(Published().grey.empty());
}

// x is held in 0 to 63 and y in 0 to 47. In the first case (64, 48) becomes (63, 47) and (1000,
// -1000) becomes (63, 0), while the second case lies inside and keeps its values.
TEST_F(DecodePassTest, ClampKeepsCornersInsideTheFrame) {
  struct Case {
    int32_t in[8];
    int32_t out[8];
  } cases[] = {
      {{-5, -1, 63, 47, 64, 48, 1000, -1000}, {0, 0, 63, 47, 63, 47, 63, 0}},
      {{0, 0, 10, 20, 30, 40, 50, 46}, {0, 0, 10, 20, 30, 40, 50, 46}},
      {{INT32_MIN, INT32_MAX, 64, 47, 63, 48, -1, 0}, {0, 47, 63, 47, 63, 47, 0, 0}},
  };
  for (const Case& c : cases) {
    DecoderResult r = Code("x");
    int32_t* fields[8] = {&r.s32X0, &r.s32Y0, &r.s32X1, &r.s32Y1, &r.s32X2, &r.s32Y2, &r.s32X3, &r.s32Y3};
    for (int i = 0; i < 8; i++) *fields[i] = c.in[i];
    _MyClampCorners(&r, 1, kW, kH);
    for (int i = 0; i < 8; i++) EXPECT_EQ(*fields[i], c.out[i]) << c.in[0] << " field " << i;
  }
}

// A code partly outside the frame is outlined along the frame's border, in black.
TEST_F(DecodePassTest, OutlinesAlongTheBorderForACodePartlyOutside) {
  DecoderResult r = Code("x");
  r.s32X0 = -20, r.s32Y0 = -20, r.s32X1 = 30, r.s32Y1 = -20;
  r.s32X2 = 30, r.s32Y2 = 30, r.s32X3 = -20, r.s32Y3 = 30;
  // The square from (-20, -20) to (30, 30) is clamped to the one from (0, 0) to (30, 30). Its
  // upper and left edges therefore fall on row 0 and column 0, which the loop below checks.
  Turn({r});
  EXPECT_EQ(g_astDecoderResult[0].s32X0, 0);
  EXPECT_EQ(g_astDecoderResult[0].s32Y0, 0);
  std::vector<uint8_t> file = Published().grey;
  ASSERT_EQ(file.size(), kGreyBmpHeaderSize + kW * kH);
  auto px = [&](uint32_t x, uint32_t y) { return file[kGreyBmpHeaderSize + y * kW + x]; };
  for (uint32_t i = 0; i <= 30; i++) {
    EXPECT_EQ(px(i, 0), 0) << "top border, column " << i;
    EXPECT_EQ(px(0, i), 0) << "left border, row " << i;
    EXPECT_EQ(px(30, i), 0) << "right edge, row " << i;
  }
  EXPECT_EQ(px(15, 15), 200) << "inside the code";
  EXPECT_EQ(px(50, 40), 200) << "outside the code";
}

// The result slot holds exactly the annotated file of the Y slot that the preview shows, for
// frames with and without codes.
TEST_F(DecodePassTest, PublishesTheAnnotatedFrameOnEveryTurn) {
  for (bool colour : {false, true}) {
    dlg_.m_bColorPreview = colour;
    bgr_.assign(kW * kH * 3, 90);
    for (auto results : {std::vector<DecoderResult>{CodeAt("a", 20, 20, 8)}, std::vector<DecoderResult>{}}) {
      grey_.assign(kW * kH, 200);
      const bool codes = !results.empty();
      uint8_t* pu8Y = Turn(results);
      std::vector<uint8_t> grey(pu8Y + kYFrameGreyOffset, pu8Y + kYFrameGreyPixels + kW * kH);
      std::vector<uint8_t> bgr(pu8Y + kYFrameColorOffset, pu8Y + kYFrameColorPixels + kW * kH * 3);
      // The code is centred at (20, 20) and reaches 8 pixels each way, so its corner is at (12,
      // 12). Grey outlines are 0 on a background of 200.
      EXPECT_EQ(grey[kGreyBmpHeaderSize + 12 * kW + 12] == 0, codes) << "outline drawn";
      Files files = Published();
      if (colour) {
        EXPECT_EQ(files.colour, bgr) << "codes " << codes;
        // The three bytes of a colour pixel are blue, green and red, so the added 1 picks green,
        // which is 255 on an outline and 90 elsewhere.
        EXPECT_EQ(bgr[kColorBmpHeaderSize + (12 * kW + 12) * 3 + 1] == 255, codes) << "outline drawn";
      } else {
        EXPECT_EQ(files.grey, grey) << "codes " << codes;
      }
    }
  }
}

// With colour preview the outlines are green in the colour image, also while the preview output
// is off.
TEST_F(DecodePassTest, GreenOutlinesInTheColourImageEvenWithThePreviewOff) {
  dlg_.m_bColorPreview = 1;
  dlg_.m_bOutputPreview = 0;
  bgr_.assign(kW * kH * 3, 0);
  // Centre (30, 24) with a reach of 10 puts the top edge on row 14 and the left edge on column 20,
  // the two places checked below.
  Turn({CodeAt("a", 30, 24, 10)});
  std::vector<uint8_t> file = Published().colour;
  ASSERT_FALSE(file.empty());
  auto px = [&](uint32_t x, uint32_t y) {
    const uint8_t* p = &file[kColorBmpHeaderSize + (y * kW + x) * 3];
    return std::vector<uint8_t>(p, p + 3);
  };
  EXPECT_EQ(px(30, 14), std::vector<uint8_t>({0, 255, 0})) << "top edge";
  EXPECT_EQ(px(20, 24), std::vector<uint8_t>({0, 255, 0})) << "left edge";
  EXPECT_EQ(px(30, 24), std::vector<uint8_t>({0, 0, 0})) << "inside";
}

// A code enters on its second sighting: a on the second turn and b on the third, while the fourth
// turn adds nothing. The count label is therefore set to 1, then 2, then 0 at the clear.
TEST_F(DecodePassTest, ABatchOpensGrowsOnlyByNewCodesAndClearsAfterTheQuietTime) {
  dlg_.m_u32ClearBufferTimeout = 600000;
  const DecoderResult a = Code("4006381333931", 'D'), b = Code("HELLO", 'U');
  Turn({a});
  EXPECT_NE(state_.u32LastResultTick, 0u) << "a batch is open";
  EXPECT_EQ(g_stResultBatch.u32Count, 0u) << "seen once";
  Turn({a, b});
  Turn({b, a});
  Turn({a, b});
  EXPECT_EQ(Entries(), std::vector<std::string>({"4006381333931", "HELLO"}));
  EXPECT_EQ(Text(ui::Window::kMain, 1006), "4006381333931\r\nHELLO\r\n");
  EXPECT_EQ(Text(ui::Window::kMain, 1007), "2");
  EXPECT_EQ(state_.stOutput.u32OutputCount, 2u);

  // With a timeout of ten minutes an empty frame leaves the batch open. Once the timeout is 20 and
  // more than 20 ticks have passed, the next empty frame clears it.
  Turn();
  EXPECT_EQ(g_stResultBatch.u32Count, 2u) << "not quiet for long enough";
  dlg_.m_u32ClearBufferTimeout = 20;
  WaitTicks(20);
  Turn();
  EXPECT_EQ(g_stResultBatch.u32Count, 0u);
  EXPECT_EQ(Text(ui::Window::kMain, 1006), "");
  EXPECT_EQ(Text(ui::Window::kMain, 1007), "0");
  EXPECT_EQ(dlg_.MistakeItems(), 0);
  EXPECT_EQ(dlg_.IgnoreItems(), 2) << "the ignore-same list outlives the batch";
  EXPECT_EQ(state_.u32LastResultTick, 0u);
  EXPECT_EQ(state_.stOutput.u32OutputCount, 0u);
  // Later empty frames change nothing: the texts are not set again.
  Turn();
  Turn();
  // The recording lists each time the text was set, so it also shows that turns without a change
  // leave the label alone.
  EXPECT_EQ(ui::RecordedTexts(ui::Window::kMain, 1007), std::vector<std::string>({"1", "2", "0"}));
  EXPECT_EQ(ui::RecordedTexts(ui::Window::kMain, 1006).back(), "");
}

// While the floating window is shown the count goes to its label, and the label of the main window
// receives no text at all.
TEST_F(DecodePassTest, TheCountLabelOfTheFloatingWindowWhileItIsShown) {
  // With zero retries a code enters the batch on the first frame that holds it, so one turn is
  // enough.
  dlg_.m_u32TestDecodeMistakePreventionRetryTimes = 0;
  dlg_.m_u32ClearBufferTimeout = 0;
  dlg_.m_dlgFly1.m_bShown = 1;
  Turn({Code("a")});
  EXPECT_EQ(Text(ui::Window::kCount, 1022), "1");
  WaitTicks(0);
  Turn();
  EXPECT_EQ(Text(ui::Window::kCount, 1022), "0");
  EXPECT_TRUE(ui::RecordedTexts(ui::Window::kMain, 1007).empty());
}

TEST_F(DecodePassTest, ClearBufferTimeoutZeroClearsOnTheFirstEmptyFrameAMillisecondLater) {
  dlg_.m_u32TestDecodeMistakePreventionRetryTimes = 0;
  dlg_.m_u32ClearBufferTimeout = 0;
  Turn({Code("a")});
  ASSERT_EQ(g_stResultBatch.u32Count, 1u);
  // The quiet time has to be exceeded even when it is 0, so the tick must move on before the empty
  // frame.
  WaitTicks(0);
  Turn();
  EXPECT_EQ(g_stResultBatch.u32Count, 0u);
}

TEST_F(DecodePassTest, IgnoreSameHoldsAcrossABatchClear) {
  dlg_.m_u32TestDecodeMistakePreventionRetryTimes = 0;
  dlg_.m_u32IgnoreSameMS = 600000;
  dlg_.m_u32ClearBufferTimeout = 0;
  Turn({Code("a")});
  WaitTicks(0);
  Turn();
  // A last result tick of 0 means that no batch is open. The code a is still held back afterwards,
  // so the ignore list does not depend on the batch.
  ASSERT_EQ(state_.u32LastResultTick, 0u);
  Turn({Code("a"), Code("b")});
  EXPECT_EQ(Entries(), std::vector<std::string>({"b"}));
  EXPECT_EQ(Text(ui::Window::kMain, 1006), "b\r\n");
}

// The warned code comes first in the frame, which shows that the rest of the frame is still
// processed after it. The warning flag belongs to one frame and is reset by the next.
TEST_F(DecodePassTest, AWarnedCodeIsNotAddedButMarksTheFrame) {
  dlg_.m_u32TestDecodeMistakePreventionRetryTimes = 0;
  dlg_.m_bWarnCODE39 = 1;
  Turn({Code("CODE39", 'I'), Code("4006381333931", 'D')});
  EXPECT_EQ(Entries(), std::vector<std::string>({"4006381333931"}));
  EXPECT_EQ(state_.stOutput.bWarnThisFrame, 1);
  Turn({Code("4006381333931", 'D')});
  EXPECT_EQ(state_.stOutput.bWarnThisFrame, 0) << "the next frame holds no warned code";
}

TEST_F(DecodePassTest, AFrameOfMoreThan128CodesKeepsTheFirst128) {
  dlg_.m_u32TestDecodeMistakePreventionRetryTimes = 0;
  std::vector<DecoderResult> results;
  // x runs from 2 to 61 and y from 2 to 4, so all 130 codes lie inside the frame at different
  // places.
  for (int i = 0; i < 130; i++) results.push_back(CodeAt("C" + std::to_string(i), 2 + i % 60, 2 + i / 60));
  Turn(results);
  EXPECT_EQ(g_u32DecoderResultCount, 128u);
  std::vector<std::string> entries = Entries();
  ASSERT_EQ(entries.size(), 128u);
  EXPECT_EQ(entries.front(), "C0");
  EXPECT_EQ(entries.back(), "C127");
  EXPECT_EQ(Text(ui::Window::kMain, 1007), "128");
}

// Three codes in a row and one off the line: with the default wait of 10 frames, the middle
// pack's code is selected on the tenth frame; a partial view sends package mode back to waiting.
TEST_F(DecodePassTest, PackageModeWaitsThenKeepsTheMiddlePack) {
  dlg_.m_u32PackageMode = 1;
  dlg_.m_u32TestDecodeMistakePreventionRetryTimes = 1;
  dlg_.m_u32ClearBufferTimeout = 600000;
  // Three codes share row 10 at columns 10, 20 and 30, and the fourth lies at (20, 40), away from
  // that row.
  const std::vector<DecoderResult> package = {CodeAt("left", 10, 10, 4), CodeAt("centre", 20, 10, 4),
                                              CodeAt("right", 30, 10, 4), CodeAt("middle", 20, 40, 4)};
  Turn(package);
  std::vector<uint8_t> file = Published().grey;
  // Package mode decides what enters the batch, not what is drawn, so the first frame shows all
  // four outlines although nothing is selected yet.
  for (const DecoderResult& r : package) {
    EXPECT_EQ(file[kGreyBmpHeaderSize + r.s32Y0 * kW + r.s32X0], 0) << "every code outlined";
  }
  for (int frame = 2; frame <= 9; frame++) Turn(package);
  EXPECT_EQ(g_stResultBatch.u32Count, 0u);
  // The tick of the last result is still set, so frames dropped by package mode count as frames
  // with codes and do not start the quiet time.
  EXPECT_NE(state_.u32LastResultTick, 0u) << "dropped frames still hold codes";
  Turn(package);
  EXPECT_EQ(Entries(), std::vector<std::string>({"middle"}));
  // Only some of the package: dropped, and the wait starts again.
  Turn({package[0], package[1]});
  EXPECT_EQ(state_.u32PackageRetry, 0u);
  // Nine complete views bring the restarted wait to 9, one short of the 10 it needs, and the batch
  // keeps its single entry.
  for (int frame = 1; frame <= 9; frame++) Turn(package);
  EXPECT_EQ(state_.u32PackageRetry, 9u);
  EXPECT_EQ(Entries(), std::vector<std::string>({"middle"}));
}

// Changing the mode while a batch is open would mix two selections, so the pending value waits for
// the clear. The first turn still adds all four codes under mode 0. After the clear mode 2
// applies, the pending field holds 255 for none, and the same view gives the three codes of the
// row.
TEST_F(DecodePassTest, APendingPackageModeTakesEffectAtTheBatchClear) {
  dlg_.m_u32TestDecodeMistakePreventionRetryTimes = 0;
  dlg_.m_u32TestPackageModeRetryCount = 0;
  dlg_.m_u32ClearBufferTimeout = 0;
  // The same codes are shown again after the clear, and an ignore time would keep them out of the
  // second batch.
  dlg_.m_u32IgnoreSameMS = 0;
  const std::vector<DecoderResult> package = {CodeAt("left", 10, 10, 4), CodeAt("centre", 20, 10, 4),
                                              CodeAt("right", 30, 10, 4), CodeAt("middle", 20, 40, 4)};
  dlg_.m_u32PendingPackageMode = 2;
  Turn(package);
  EXPECT_EQ(dlg_.m_u32PackageMode, 0u);
  EXPECT_EQ(g_stResultBatch.u32Count, 4u);
  WaitTicks(0);
  Turn();
  EXPECT_EQ(dlg_.m_u32PackageMode, 2u);
  EXPECT_EQ(dlg_.m_u32PendingPackageMode, 255u);
  Turn(package);
  EXPECT_EQ(Entries(), std::vector<std::string>({"left", "centre", "right"}));
}

// A frame larger than its slot's grey region (or than the outline drawing's 16-bit geometry) is
// neither decoded nor drawn; it is published with its headers alone.
TEST_F(DecodePassTest, AFrameTooLargeForItsSlotIsNotDecoded) {
  // 65536 is one more than 16 bits can hold, and is tried once as width and once as height. 4300 x
  // 4200 stays below that on both sides but has 18,060,000 pixels, which is too many for the slot.
  struct Case {
    uint32_t w, h;
  } cases[] = {{65536, 1}, {1, 65536}, {4300, 4200}};
  for (const Case& c : cases) {
    dlg_.m_u32FrameWidth = c.w;
    dlg_.m_u32FrameHeight = c.h;
    fake_kit::Reset();
    // Writes the usual 64 x 48 pixels, as only the dialog was given the large size, so the test
    // does not itself write past the slot.
    PushFrame();
    fake_kit::QueueFrame({Code("a")});
    // The turn still returns 1, because the frame is taken and passed on even though it is not
    // decoded.
    EXPECT_EQ(_MyBarcodeDecodeTurn(&dlg_, &state_), 1);
    EXPECT_EQ(fake_kit::Decodes(), 0) << c.w << " x " << c.h;
    EXPECT_EQ(g_u32DecoderResultCount, 0u);
  }
}

// The codes of a composed camera scene, as a reader reports them, at their places in the frame:
// every code enters the batch, and each is outlined at its corners.
TEST_F(DecodePassTest, TheCodesOfACameraScene) {
  scenegen::SceneOptions options;
  options.seed = 7;
  options.codeCount = 5;
  options.symbologies = {scenegen::Symbology::kEan13, scenegen::Symbology::kQrCode,
                         scenegen::Symbology::kGs1_128, scenegen::Symbology::kCode39,
                         scenegen::Symbology::kGs1DataMatrix};
  scenegen::Scene scene = scenegen::MakeScene(options);
  ASSERT_EQ(scene.codes.size(), 5u);
  FrameSize(scene.width, scene.height);
  // Set after FrameSize, which fills grey_ with a plain background.
  grey_ = scene.grey;
  dlg_.m_u32GS1OutputType = 1;
  std::vector<DecoderResult> results;
  std::vector<std::string> expected;
  for (const scenegen::PlacedCode& code : scene.codes) {
    DecoderResult r = Code(code.data, code.type, code.aimCode, code.aimModifier);
    int32_t* corners[8] = {&r.s32X0, &r.s32Y0, &r.s32X1, &r.s32Y1, &r.s32X2, &r.s32Y2, &r.s32X3, &r.s32Y3};
    for (int i = 0; i < 4; i++) {
      *corners[2 * i] = (int32_t)std::lround(code.corners[i].x);
      *corners[2 * i + 1] = (int32_t)std::lround(code.corners[i].y);
    }
    results.push_back(r);
    // A GS1 code is told by the type B or by the aim code d2. Its entry is reformatted, so an
    // empty expected text marks it and the check below looks just for the opening bracket.
    const bool gs1 = code.type == 'B' || (code.aimCode == 'd' && code.aimModifier == '2');
    expected.push_back(gs1 ? "" : code.data);
  }
  Turn(results);
  // The same results are shown a second time because a code enters the batch on its second
  // sighting with the default retries.
  Turn(results);
  std::vector<std::string> entries = Entries();
  ASSERT_EQ(entries.size(), 5u);
  for (size_t i = 0; i < entries.size(); i++) {
    if (expected[i].empty()) {
      EXPECT_EQ(entries[i][0], '(') << "GS1 entry formatted: " << entries[i];
    } else {
      EXPECT_EQ(entries[i], expected[i]);
    }
  }
  std::vector<uint8_t> file = Published().grey;
  ASSERT_EQ(file.size(), kGreyBmpHeaderSize + grey_.size());
  for (const DecoderResult& r : results) {
    // A corner may lie outside the frame, so it is limited to the last column and row just as the
    // decode pass does before it draws.
    uint32_t x = std::min<uint32_t>(std::max(r.s32X0, 0), w_ - 1);
    uint32_t y = std::min<uint32_t>(std::max(r.s32Y0, 0), h_ - 1);
    EXPECT_EQ(file[kGreyBmpHeaderSize + y * w_ + x], 0) << "corner " << x << "," << y;
  }
}

// The thread procedure runs turns while its running flag is 1.
TEST_F(DecodePassTest, TheThreadDecodesFramesWhileItsFlagIsSet) {
  dlg_.m_u32TestDecodeMistakePreventionRetryTimes = 0;
  // Set before the thread is created, as a thread that found 0 would leave its loop at once.
  g_u32ProcBarcodeDecodeRunning = 1;
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, nullptr, _ProcBarcodeDecode, &dlg_), 0);
  // Frames are offered until the thread has published one.
  std::vector<uint8_t> file;
  // Publishing depends on when the thread gets to run, so frames are offered repeatedly. 1000
  // rounds with a sleep of 5 ms each limit the wait to several seconds, after which the size check
  // below fails.
  for (int i = 0; i < 1000 && file.empty(); i++) {
    PushFrame();
    Sleep(5);
    file = Published().grey;
  }
  // Cleared before the join, which would otherwise wait for a thread that keeps looping. The
  // thread uses dlg_, so it has to end before the fixture is destroyed.
  g_u32ProcBarcodeDecodeRunning = 0;
  pthread_join(thread, nullptr);
  EXPECT_EQ(file.size(), kGreyBmpHeaderSize + kW * kH);
  EXPECT_GT(fake_kit::Decodes(), 0);
}

}  // namespace
