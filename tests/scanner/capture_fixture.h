// Shared by the capture and frame decoding tests: the pipeline's frame buffers made as start-up
// makes them, and helpers to wait for what a worker thread does.
#ifndef TESTS_SCANNER_CAPTURE_FIXTURE_H
#define TESTS_SCANNER_CAPTURE_FIXTURE_H

#include "tests/support/wait_until.h"
#include <chrono>
#include <functional>
#include <thread>

#include "scanner/scan_jpeg_decode.h"
#include "scanner/scan_pipeline.h"
#include "tqv/tqv_non_blocking_buffer.h"

namespace camtest {

// Creates g_hndJpegFrameNonBlockingBuffer and g_hndYFrameNonBlockingBuffer (colour-sized slots
// when asked); once per test process.
inline void MakeFrameBuffers(bool colour) {
  static TQV_NON_BLOCKING_BUFFER s_stJpeg, s_stY;
  TQV_NON_BLOCKING_BUFFER_PARAMS stJpeg = {kJpegFrameSlotSize};
  TQV_NON_BLOCKING_BUFFER_PARAMS stY = {colour ? kYFrameSlotSizeColor : kYFrameSlotSize};
  g_hndJpegFrameNonBlockingBuffer = TQV_NON_BLOCKING_BUFFER_Init(&stJpeg, &s_stJpeg);
  g_hndYFrameNonBlockingBuffer = TQV_NON_BLOCKING_BUFFER_Init(&stY, &s_stY);
}

// Polls cond every 10 ms for up to seconds; returns its last value.
inline bool WaitUntil(const std::function<bool()>& cond, double seconds) {
  return testsupport::WaitUntil(cond, std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000)),
                                std::chrono::milliseconds(10));
}

// Takes the newest unseen slot of a buffer as consumer, hands it to use and gives it back.
// Returns false when no slot had new contents.
inline bool TakeNewest(TQV_HANDLE buffer, const std::function<void(const uint8_t*)>& use) {
  uint8_t* slot = nullptr;
  if (TQV_NON_BLOCKING_BUFFER_Lock(buffer, TQV_LOCKER_CONSUMER, &slot) != 1 || slot == nullptr) return false;
  use(slot);
  TQV_NON_BLOCKING_BUFFER_Unlock(buffer, slot);
  return true;
}

}  // namespace camtest

#endif
