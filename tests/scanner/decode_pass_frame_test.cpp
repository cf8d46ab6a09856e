// The decode thread's work on the frame itself: the copy of a frame file into the result slot,
// and package mode working on the corners as clamped into the frame.
#include "scanner/scan_decode_pass.h"

#include <gtest/gtest.h>

#include <cstring>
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

using pass_test::CodeAt;
using pass_test::Entries;
using pass_test::PassDialog;

// Every start alignment of the destination and sizes around the 16-byte head and the 64-byte
// blocks: the copy holds the source's bytes and writes nothing before or after them.
TEST(CopyFrameFileTest, CopiesExactlyTheBytesAtAnyAlignment) {
  const size_t sizes[] = {0, 1, 15, 16, 63, 64, 65, 79, 80, 127, 128, 129, 1000, 4096 + 13};
  std::vector<uint8_t> src(5000);
  for (size_t i = 0; i < src.size(); i++) src[i] = (uint8_t)(i * 31 + 7);
  for (size_t offset = 0; offset < 16; offset++) {
    for (size_t size : sizes) {
      alignas(16) static uint8_t dst[5200];
      memset(dst, 0xA5, sizeof(dst));
      _MyCopyFrameFile(dst + 32 + offset, src.data() + 3, size);
      std::string where = "offset " + std::to_string(offset) + " size " + std::to_string(size);
      EXPECT_EQ(memcmp(dst + 32 + offset, src.data() + 3, size), 0) << where;
      for (size_t i = 0; i < 32 + offset; i++) ASSERT_EQ(dst[i], 0xA5) << where << " before, " << i;
      for (size_t i = 32 + offset + size; i < sizeof(dst); i++) {
        ASSERT_EQ(dst[i], 0xA5) << where << " after, " << i;
      }
    }
  }
}

constexpr uint32_t kW = 64, kH = 48;
TQV_NON_BLOCKING_BUFFER g_stYBuffer, g_stResultBuffer;

class DecodePassFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!g_hndYFrameNonBlockingBuffer) {
      TQV_NON_BLOCKING_BUFFER_PARAMS stParams = {kYFrameSlotSize};
      g_hndYFrameNonBlockingBuffer = TQV_NON_BLOCKING_BUFFER_Init(&stParams, &g_stYBuffer);
      g_hndResultNonBlockingBuffer = TQV_NON_BLOCKING_BUFFER_Init(&stParams, &g_stResultBuffer);
    }
    fake_kit::Reset();
    fake_kit::Install();
    _MyDecoderKit().pfnInstallCallback(QR_DECODER_CALLBACK_RESULT, _MyDecodeCallback);
    _MyBarcodeDecodeStart(&state_);
    dlg_.m_u32FrameWidth = kW;
    dlg_.m_u32FrameHeight = kH;
  }
  void TearDown() override { _MyResultBatchClear(&g_stResultBatch); }

  // One turn on a plain grey frame whose decode delivers the given results.
  void Turn(std::vector<DecoderResult> results) {
    uint8_t* p = nullptr;
    TQV_NON_BLOCKING_BUFFER_Lock(g_hndYFrameNonBlockingBuffer, TQV_LOCKER_PRODUCER, &p);
    _MakeBmpHeader(kBmpGrey, kW, kH, p + kYFrameGreyOffset);
    memset(p + kYFrameGreyPixels, 200, kW * kH);
    TQV_NON_BLOCKING_BUFFER_Unlock(g_hndYFrameNonBlockingBuffer, p);
    fake_kit::QueueFrame(std::move(results));
    ASSERT_EQ(_MyBarcodeDecodeTurn(&dlg_, &state_), 1);
  }

  PassDialog dlg_;
  DecodePassState state_;
};

// Three codes in a row and one below them; the right code reaches far below the frame. Taken from
// its clamped corners its centre lies just below the row and the lower code is the middle pack's;
// from the corners as delivered, the right code would be.
TEST_F(DecodePassFrameTest, PackageModeTakesCentresFromTheClampedCorners) {
  dlg_.m_u32PackageMode = 1;
  dlg_.m_u32TestPackageModeRetryCount = 0;
  dlg_.m_u32TestDecodeMistakePreventionRetryTimes = 0;
  DecoderResult right = CodeAt("right", 30, 10, 4);
  right.s32Y2 = 2000, right.s32Y3 = 2000;
  Turn({CodeAt("left", 10, 10, 4), CodeAt("centre", 20, 10, 4), right, CodeAt("lower", 20, 40, 4)});
  EXPECT_EQ(Entries(), std::vector<std::string>({"lower"}));
}

}  // namespace
