// A producer and a consumer thread at full speed on one buffer for a few seconds. The consumer
// must never receive the same frame twice nor a slot that is half written, and the sequence
// number of the producer's slot must grow by one with each of its Locks.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "tqv/tqv_non_blocking_buffer.h"

namespace {

constexpr uint32_t kWords = 1024;  // slot of 4 KiB: each word holds the frame number

TEST(FrameBufferStress, ProducerAndConsumerAtFullSpeed) {
  static TQV_NON_BLOCKING_BUFFER rec;
  TQV_NON_BLOCKING_BUFFER_PARAMS stParams{kWords * sizeof(uint32_t)};
  TQV_HANDLE hnd = TQV_NON_BLOCKING_BUFFER_Init(&stParams, &rec);
  ASSERT_NE(hnd, nullptr);

  std::atomic<bool> bStop{false};
  uint32_t u32Produced = 0;
  uint32_t u32SequenceFaults = 0;

  std::thread producer([&] {
    uint32_t u32LastSequence = 0;
    while (!bStop.load(std::memory_order_relaxed)) {
      uint8_t* p = nullptr;
      if (TQV_NON_BLOCKING_BUFFER_Lock(hnd, TQV_LOCKER_PRODUCER, &p) != 1 || p == nullptr) {
        ++u32SequenceFaults;
        break;
      }
      // Only the producer writes sequence numbers, so reading its own slot's number is safe.
      uint32_t u32Slot = 0;
      while (rec.apu8SlotData[u32Slot] != p) ++u32Slot;
      if (rec.au32SlotSequence[u32Slot] != u32LastSequence + 1) ++u32SequenceFaults;
      u32LastSequence = rec.au32SlotSequence[u32Slot];
      ++u32Produced;
      uint32_t* pu32 = reinterpret_cast<uint32_t*>(p);
      for (uint32_t i = 0; i < kWords; ++i) pu32[i] = u32Produced;
      TQV_NON_BLOCKING_BUFFER_Unlock(hnd, p);
    }
  });

  std::vector<uint32_t> received;
  uint32_t u32Torn = 0;
  uint32_t u32Empty = 0;
  const auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (std::chrono::steady_clock::now() < tEnd) {
    uint8_t* p = nullptr;
    ASSERT_EQ(TQV_NON_BLOCKING_BUFFER_Lock(hnd, TQV_LOCKER_CONSUMER, &p), 1);
    if (p == nullptr) {
      ++u32Empty;
      continue;
    }
    const uint32_t* pu32 = reinterpret_cast<const uint32_t*>(p);
    for (uint32_t i = 1; i < kWords; ++i)
      if (pu32[i] != pu32[0]) {
        ++u32Torn;
        break;
      }
    received.push_back(pu32[0]);
    TQV_NON_BLOCKING_BUFFER_Unlock(hnd, p);
  }
  bStop = true;
  producer.join();

  EXPECT_EQ(u32Torn, 0u);
  EXPECT_EQ(u32SequenceFaults, 0u);
  ASSERT_FALSE(received.empty());
  EXPECT_GT(u32Produced, 0u);
  // Never the same frame twice (an older frame may follow a newer one).
  std::vector<bool> seen(u32Produced + 1, false);
  uint32_t u32Repeats = 0;
  for (uint32_t f : received) {
    ASSERT_GE(f, 1u);
    ASSERT_LE(f, u32Produced);
    if (seen[f]) ++u32Repeats;
    seen[f] = true;
  }
  EXPECT_EQ(u32Repeats, 0u);
  RecordProperty("produced", static_cast<int>(u32Produced));
  RecordProperty("received", static_cast<int>(received.size()));
  RecordProperty("empty_locks", static_cast<int>(u32Empty));
}

}  // namespace
