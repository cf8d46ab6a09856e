// The decode thread with its helper threads against the decode thread alone: the same frame and
// the same codes must give byte for byte the same Y slot and the same published file, whatever
// the codes' places (scattered, overlapping, partly outside the frame, in one cluster of rows).
#include "scanner/scan_decode_pass.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "scanner/scan_decode_callback.h"
#include "scanner/scan_filters.h"
#include "scanner/scan_jpeg_decode.h"
#include "scanner/scan_pipeline.h"
#include "scanner/scan_decoder_kit.h"
#include "tests/scanner/fake_decoder_kit.h"
#include "tests/scanner/pass_test_support.h"
#include "tqv/tqv_non_blocking_buffer.h"

namespace {

using pass_test::Code;
using pass_test::PassDialog;

// Large enough that the copy into the result slot is shared out too.
constexpr uint32_t kW = 900, kH = 700;

TQV_NON_BLOCKING_BUFFER g_stYBuffer, g_stResultBuffer;

// A code at (cx, cy) of half side `half`, turned by `angle`, each corner moved by up to `jitter`.
DecoderResult Quad(std::mt19937& rng, int32_t cx, int32_t cy, int32_t half, int32_t jitter) {
  std::uniform_real_distribution<double> angle(0, 6.283);
  std::uniform_int_distribution<int32_t> jit(-jitter, jitter);
  DecoderResult r = Code("code");
  double a = angle(rng);
  int32_t* const aps32[8] = {&r.s32X0, &r.s32Y0, &r.s32X1, &r.s32Y1,
                             &r.s32X2, &r.s32Y2, &r.s32X3, &r.s32Y3};
  for (int k = 0; k < 4; k++) {
    double b = a + k * 1.5708;
    *aps32[2 * k] = cx + (int32_t)std::lround(half * 1.4142 * std::cos(b)) + jit(rng);
    *aps32[2 * k + 1] = cy + (int32_t)std::lround(half * 1.4142 * std::sin(b)) + jit(rng);
  }
  return r;
}

struct Layout {
  const char* name;
  int count;
  int32_t margin;  // centres lie up to this far outside the frame
  int32_t halfMin, halfMax;
  int32_t rowsFrom, rowsTo;  // rows of the centres
};

// A frame's codes by a layout, the same for the same seed.
std::vector<DecoderResult> Codes(const Layout& l, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int32_t> x(-l.margin, (int32_t)kW + l.margin);
  std::uniform_int_distribution<int32_t> y(l.rowsFrom, l.rowsTo);
  std::uniform_int_distribution<int32_t> half(l.halfMin, l.halfMax);
  std::vector<DecoderResult> v;
  for (int i = 0; i < l.count; i++) v.push_back(Quad(rng, x(rng), y(rng), half(rng), 6));
  return v;
}

class DecodePassHelpersTest : public ::testing::TestWithParam<Layout> {
 protected:
  void SetUp() override {
    if (!g_hndYFrameNonBlockingBuffer) {
      TQV_NON_BLOCKING_BUFFER_PARAMS stParams = {kYFrameSlotSizeColor};
      g_hndYFrameNonBlockingBuffer = TQV_NON_BLOCKING_BUFFER_Init(&stParams, &g_stYBuffer);
      g_hndResultNonBlockingBuffer = TQV_NON_BLOCKING_BUFFER_Init(&stParams, &g_stResultBuffer);
    }
    fake_kit::Reset();
    fake_kit::Install();
    _MyDecoderKit().pfnInstallCallback(QR_DECODER_CALLBACK_RESULT, _MyDecodeCallback);
    dlg_.m_u32FrameWidth = kW;
    dlg_.m_u32FrameHeight = kH;
    std::mt19937 rng(5);
    grey_.resize(kW * kH);
    bgr_.resize(kW * kH * 3);
    for (uint8_t& b : grey_) b = (uint8_t)rng();
    for (uint8_t& b : bgr_) b = (uint8_t)rng();
  }
  void TearDown() override {
    g_bDecodePassHelpers = 1;
    _MyResultBatchClear(&g_stResultBatch);
  }

  // What one turn leaves: the Y slot's two BMP files and the file published for the preview.
  struct Outcome {
    std::vector<uint8_t> yGrey, yColour, published;
  };

  Outcome Turn(const std::vector<DecoderResult>& results, bool colour, bool helpers) {
    g_bDecodePassHelpers = helpers ? 1 : 0;
    dlg_.m_bColorPreview = colour;
    _MyResultBatchClear(&g_stResultBatch);
    _MyBarcodeDecodeStart(&state_);
    uint8_t* p = nullptr;
    TQV_NON_BLOCKING_BUFFER_Lock(g_hndYFrameNonBlockingBuffer, TQV_LOCKER_PRODUCER, &p);
    _MakeBmpHeader(kBmpGrey, kW, kH, p + kYFrameGreyOffset);
    memcpy(p + kYFrameGreyPixels, grey_.data(), grey_.size());
    _MakeBmpHeader(kBmpColor, kW, kH, p + kYFrameColorOffset);
    memcpy(p + kYFrameColorPixels, bgr_.data(), bgr_.size());
    TQV_NON_BLOCKING_BUFFER_Unlock(g_hndYFrameNonBlockingBuffer, p);
    fake_kit::QueueFrame(results);
    EXPECT_EQ(_MyBarcodeDecodeTurn(&dlg_, &state_), 1);
    Outcome o;
    o.yGrey.assign(p + kYFrameGreyOffset, p + kYFrameGreyPixels + kW * kH);
    o.yColour.assign(p + kYFrameColorOffset, p + kYFrameColorPixels + kW * kH * 3);
    uint8_t* r = nullptr;
    TQV_NON_BLOCKING_BUFFER_Lock(g_hndResultNonBlockingBuffer, TQV_LOCKER_CONSUMER, &r);
    EXPECT_NE(r, nullptr);
    if (r == nullptr) return o;
    if (colour) {
      o.published.assign(r + kYFrameColorOffset, r + kYFrameColorPixels + kW * kH * 3);
    } else {
      o.published.assign(r + kYFrameGreyOffset, r + kYFrameGreyPixels + kW * kH);
    }
    TQV_NON_BLOCKING_BUFFER_Unlock(g_hndResultNonBlockingBuffer, r);
    return o;
  }

  PassDialog dlg_;
  DecodePassState state_;
  std::vector<uint8_t> grey_, bgr_;
};

TEST_P(DecodePassHelpersTest, SameBytesAsTheDecodeThreadAlone) {
  const Layout& l = GetParam();
  for (uint32_t seed : {1u, 2u, 3u}) {
    std::vector<DecoderResult> codes = Codes(l, seed);
    for (bool colour : {false, true}) {
      Outcome alone = Turn(codes, colour, false);
      Outcome shared = Turn(codes, colour, true);
      std::string where = std::string(l.name) + " seed " + std::to_string(seed) +
                          (colour ? " colour" : " grey");
      EXPECT_TRUE(alone.yGrey == shared.yGrey) << where << ": grey file of the Y slot";
      EXPECT_TRUE(alone.yColour == shared.yColour) << where << ": colour file of the Y slot";
      EXPECT_TRUE(alone.published == shared.published) << where << ": published file";
      const uint8_t* pu8Pixels = alone.yGrey.data() + kGreyBmpHeaderSize;
      bool bDrawn = memcmp(pu8Pixels, grey_.data(), grey_.size()) != 0;
      EXPECT_EQ(bDrawn, l.count > 0) << where << ": outlines drawn";
    }
  }
}

// Codes far apart split into runs of rows; codes that overlap, or all on a few rows, do not; the
// 128 small ones give the most runs; codes reaching past every edge are clamped first.
INSTANTIATE_TEST_SUITE_P(
    Layouts, DecodePassHelpersTest,
    ::testing::Values(Layout{"no code", 0, 0, 10, 10, 0, (int32_t)kH},
                      Layout{"one code", 1, 0, 20, 60, 0, (int32_t)kH},
                      Layout{"scattered", 40, 0, 10, 40, 0, (int32_t)kH},
                      Layout{"overlapping", 30, 0, 60, 200, 0, (int32_t)kH},
                      Layout{"one band of rows", 20, 0, 10, 30, 300, 320},
                      Layout{"past the edges", 30, 120, 20, 150, -120, (int32_t)kH + 120},
                      Layout{"128 small codes", 128, 0, 3, 8, 0, (int32_t)kH}),
    [](const ::testing::TestParamInfo<Layout>& info) {
      std::string s = info.param.name;
      for (char& c : s) c = std::isalnum((unsigned char)c) ? c : '_';
      return s;
    });

}  // namespace
