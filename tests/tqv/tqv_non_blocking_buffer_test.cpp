// The three-slot frame buffer: which slot each side gets, the handle checks and the stops.
#include "tqv/tqv_non_blocking_buffer.h"

#include <gtest/gtest.h>

#include "tests/support/test_run.h"
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <list>
#include <sstream>
#include <string>

#include "platform/ui/ui_controls.h"
#include "tests/tqv/tqv_log_capture.h"

namespace {

using tqv_test::FatalLines;
using tqv_test::LogCapture;
using tqv_test::LogLine;

// Bytes per slot given to Init. Produce fills exactly this many, so a larger value there would
// write past the slot.
constexpr uint32_t kSlotSize = 64;

// Buffers are never destroyed: their records stay reachable here so that leak checks see the
// slot memory as still in use.
std::list<TQV_NON_BLOCKING_BUFFER>* const g_records = new std::list<TQV_NON_BLOCKING_BUFFER>;

// Gives each test a buffer of its own and small producer and consumer steps. Produce and Consume
// each pair a Lock with an Unlock; tests that need a slot to stay held call Lock and Unlock
// themselves.
class FrameBuffer : public ::testing::Test {
 protected:
  // A list never moves its elements, so this reference, and the handle that is the record's
  // address, remain valid when later tests add records.
  FrameBuffer() : rec_(g_records->emplace_back()) {}
  void SetUp() override {
    TQV_NON_BLOCKING_BUFFER_PARAMS stParams{kSlotSize};
    hnd_ = TQV_NON_BLOCKING_BUFFER_Init(&stParams, &rec_);
    ASSERT_EQ(hnd_, static_cast<TQV_HANDLE>(&rec_));
  }

  // Lock returns 1 even when the consumer finds no frame; that case shows only as a NULL address,
  // so a consumer's result must be tested before use.
  uint8_t* Lock(TQV_LOCKER_E enLocker) {
    uint8_t* p = reinterpret_cast<uint8_t*>(1);  // must be overwritten
    EXPECT_EQ(TQV_NON_BLOCKING_BUFFER_Lock(hnd_, enLocker, &p), 1);
    return p;
  }
  void Unlock(const uint8_t* p) { EXPECT_EQ(TQV_NON_BLOCKING_BUFFER_Unlock(hnd_, p), 1); }

  // The producer fills a slot with one frame number and gives it back; returns the slot.
  int Produce(uint8_t u8Frame) {
    uint8_t* p = Lock(TQV_LOCKER_PRODUCER);
    std::memset(p, u8Frame, kSlotSize);
    Unlock(p);
    // Compares addresses only and does not touch the slot's bytes, so it may run after the slot
    // was given back.
    return SlotOf(p);
  }
  // The frame number the consumer receives, or -1 for none.
  int Consume() {
    uint8_t* p = Lock(TQV_LOCKER_CONSUMER);
    if (p == nullptr) return -1;
    // Read before the Unlock, while the slot still belongs to the consumer. One byte is enough
    // because Produce writes the same number into all of them.
    int frame = p[0];
    Unlock(p);
    return frame;
  }
  // Recognises only the first byte of a slot; any other address, including one inside a slot,
  // gives -1.
  int SlotOf(const uint8_t* p) const {
    for (int i = 0; i < TQV_NON_BLOCKING_BUFFER_SLOTS; ++i)
      if (rec_.apu8SlotData[i] == p) return i;
    return -1;
  }
  // State 0 marks a slot that neither side holds.
  bool AllFree() const {
    for (int i = 0; i < TQV_NON_BLOCKING_BUFFER_SLOTS; ++i)
      if (rec_.au32SlotState[i] != 0) return false;
    return true;
  }

  TQV_NON_BLOCKING_BUFFER& rec_;
  TQV_HANDLE hnd_ = nullptr;
};

TEST_F(FrameBuffer, InitZeroesSlotsAndSetsTheValidityWordLast) {
  EXPECT_EQ(rec_.u32ValidMagie, TQV_NON_BLOCKING_BUFFER_VALID_MAGIE);
  EXPECT_EQ(rec_.u32SlotSize, kSlotSize);
  EXPECT_EQ(rec_.u32Sequence, 0u);
  for (int i = 0; i < TQV_NON_BLOCKING_BUFFER_SLOTS; ++i) {
    ASSERT_NE(rec_.apu8SlotData[i], nullptr);
    for (uint32_t b = 0; b < kSlotSize; ++b) ASSERT_EQ(rec_.apu8SlotData[i][b], 0) << i;
    EXPECT_EQ(rec_.au32SlotSequence[i], 0u);
    EXPECT_EQ(rec_.au32SlotTaken[i], 0u);
  }
  EXPECT_TRUE(AllFree());
}

// Each producer Lock raises the buffer's sequence number and stamps it on the slot it hands out,
// the one with the lowest stamp. At first all three are 0 and the lowest index wins; then slot 0
// holds 1 and slots 1 and 2 still hold 0, so slot 1 follows.
TEST_F(FrameBuffer, FreshBufferGivesSlotZeroThenSlotOne) {
  EXPECT_EQ(Produce(1), 0);
  EXPECT_EQ(rec_.au32SlotSequence[0], 1u);
  EXPECT_EQ(Produce(2), 1);
  EXPECT_EQ(rec_.au32SlotSequence[1], 2u);
  EXPECT_EQ(rec_.u32Sequence, 2u);
}

TEST_F(FrameBuffer, ConsumerBeforeAnyProducerGetsNothing) {
  EXPECT_EQ(Consume(), -1);
  EXPECT_TRUE(AllFree());
  // No slot mutex stays held: the producer still finds all three free.
  EXPECT_EQ(Produce(1), 0);
}

// The consumer takes the newest frame it has not had yet, so the order here is 2, then 1, then
// nothing. Giving a slot back does not make its frame available again.
TEST_F(FrameBuffer, ConsumerGetsTheOlderFrameAfterTheNewerOneAndNeverTwice) {
  Produce(1);
  Produce(2);
  EXPECT_EQ(Consume(), 2);
  EXPECT_EQ(Consume(), 1);
  EXPECT_EQ(Consume(), -1);
  EXPECT_TRUE(AllFree());
}

TEST_F(FrameBuffer, OlderFrameArrivesAfterNewerWhileProducerFillsTheThirdSlot) {
  Produce(1);  // slot 0
  Produce(2);  // slot 1
  EXPECT_EQ(Consume(), 2);
  // All three slots are free, but slot 2 still has sequence 0 and is therefore older than slots 0
  // and 1.
  uint8_t* pProducer = Lock(TQV_LOCKER_PRODUCER);  // slot 2, never filled
  EXPECT_EQ(SlotOf(pProducer), 2);
  EXPECT_EQ(Consume(), 1);
  EXPECT_EQ(Consume(), -1);  // the slot in the producer's hands is passed by
  std::memset(pProducer, 3, kSlotSize);
  Unlock(pProducer);
  // Once unlocked, the slot counts as a new frame, though the consumer passed it by a moment ago.
  EXPECT_EQ(Consume(), 3);
}

// Frame 1 sits in slot 0 and stays with the consumer, so the six frames 10 to 15 go to slots 1, 2,
// 1, 2, 1, 2. Slot 1 ends with 14 and slot 2 with 15.
TEST_F(FrameBuffer, WhileConsumerHoldsASlotProducerAlternatesOverTheOtherTwo) {
  Produce(1);
  uint8_t* pConsumer = Lock(TQV_LOCKER_CONSUMER);
  ASSERT_NE(pConsumer, nullptr);
  const int held = SlotOf(pConsumer);
  int expected[2] = {1, 2};  // free slots by age: slot 1 (never filled), then slot 2
  int got[6];
  for (int i = 0; i < 6; ++i) {
    got[i] = Produce(static_cast<uint8_t>(10 + i));
    EXPECT_NE(got[i], held);
  }
  for (int i = 0; i < 6; ++i) EXPECT_EQ(got[i], expected[i % 2]) << i;
  EXPECT_EQ(pConsumer[0], 1);  // the held frame is untouched
  Unlock(pConsumer);
  EXPECT_EQ(Consume(), 15);  // the newest; frames 10 to 13 were refilled before anyone took them
  EXPECT_EQ(Consume(), 14);
  // Frame 1 in slot 0 was already taken, so it does not come back after the two newer ones.
  EXPECT_EQ(Consume(), -1);
}

TEST_F(FrameBuffer, ProducerRefillsAnUntakenSlotAndDropsItsFrame) {
  // The slots used are 0, 1, 2, 0, 1. Frame 4 replaces frame 1 and frame 5 replaces frame 2, which
  // leaves 5, 4 and 3 for the consumer.
  for (int i = 1; i <= 5; ++i) Produce(static_cast<uint8_t>(i));
  EXPECT_EQ(Consume(), 5);
  EXPECT_EQ(Consume(), 4);
  EXPECT_EQ(Consume(), 3);
  EXPECT_EQ(Consume(), -1);
}

// Age alone decides which slot is refilled. A taken slot gets no preference: slot 0 with an unread
// frame goes before slot 1, whose frame was already read but is newer.
TEST_F(FrameBuffer, TakenSlotIsGivenToTheProducerFirstWhenOldest) {
  Produce(1);  // slot 0, seq 1
  Produce(2);  // slot 1, seq 2
  EXPECT_EQ(Consume(), 2);
  EXPECT_EQ(Produce(3), 2);  // slot 2 never filled
  EXPECT_EQ(Produce(4), 0);  // seq 1 is the oldest, untaken: dropped
  EXPECT_EQ(Produce(5), 1);  // seq 2, taken
  // Slot 1 had been taken before, so refilling it must also clear its taken mark, or frame 5 would
  // be skipped.
  EXPECT_EQ(Consume(), 5);
  EXPECT_EQ(Consume(), 4);
  EXPECT_EQ(Consume(), 3);
}

// Handle checks: a NULL handle or a wrong validity word gives 0 and two "FAILED" lines, and
// leaves the out address as it was.
TEST(FrameBufferHandle, BadHandlesAreRefused) {
  // Everything except the validity word is zero, so the slot addresses are NULL and the refusal
  // has to come before any slot is used.
  TQV_NON_BLOCKING_BUFFER stBad{};
  stBad.u32ValidMagie = 0x12345678;
  struct Case {
    TQV_HANDLE hnd;
    const char* first;
  } cases[] = {
      {nullptr, "_pstNonBlockingBuffer is NULL"},
      {&stBad, "u32ValidMagie is 12345678, expect 293b8957"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    uint8_t byte = 0;
    // A known address that is not NULL, so the check after Lock can tell an untouched out address
    // from one set to NULL.
    uint8_t* p = &byte;
    LogCapture log;
    EXPECT_EQ(TQV_NON_BLOCKING_BUFFER_Lock(c.hnd, TQV_LOCKER_PRODUCER, &p), 0);
    EXPECT_EQ(p, &byte);
    EXPECT_EQ(TQV_NON_BLOCKING_BUFFER_Unlock(c.hnd, p), 0);
    std::vector<LogLine> lines = log.Lines();
    ASSERT_EQ(lines.size(), 4u);
    const char* fn[2] = {"TQV_NON_BLOCKING_BUFFER_Lock", "TQV_NON_BLOCKING_BUFFER_Unlock"};
    for (int k = 0; k < 2; ++k) {
      EXPECT_EQ(lines[2 * k].level, "FAILED");
      EXPECT_EQ(lines[2 * k].function, "_NON_BLOCKING_BUFFER_IsValid");
      EXPECT_EQ(lines[2 * k].message, c.first);
      EXPECT_EQ(lines[2 * k + 1].level, "FAILED");
      EXPECT_EQ(lines[2 * k + 1].function, fn[k]);
      EXPECT_EQ(lines[2 * k + 1].message, "_hndNonBlockingBuffer is not valid");
    }
  }
}

TEST(FrameBufferInit, NullArgumentsAreRefused) {
  TQV_NON_BLOCKING_BUFFER_PARAMS stParams{16};
  TQV_NON_BLOCKING_BUFFER rec;
  // Init gets this record only together with a NULL parameter pointer, and the pattern must still
  // be in the validity word afterwards.
  std::memset(&rec, 0xAB, sizeof(rec));
  LogCapture log;
  EXPECT_EQ(TQV_NON_BLOCKING_BUFFER_Init(nullptr, &rec), nullptr);
  EXPECT_EQ(TQV_NON_BLOCKING_BUFFER_Init(&stParams, nullptr), nullptr);
  std::vector<LogLine> lines = log.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].level, "FAILED");
  EXPECT_EQ(lines[0].function, "TQV_NON_BLOCKING_BUFFER_Init");
  EXPECT_EQ(lines[0].message, "_pParams is NULL");
  EXPECT_EQ(lines[1].message, "_pNonBlockingBufferBuffer is NULL");
  EXPECT_EQ(rec.u32ValidMagie, 0xABABABABu);  // nothing written
}

// Broken invariants: an "ASSERT" line under the right function, then the fatal dump.
struct StopCase {
  const char* name;
  // Runs in the child process on the fixture's record. It is expected to end in an abort, so slots
  // it leaves locked do not matter to the parent.
  std::function<void(TQV_NON_BLOCKING_BUFFER&, TQV_HANDLE)> body;
  const char* function;
  const char* message;
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class FrameBufferStop : public FrameBuffer, public ::testing::WithParamInterface<StopCase> {};

TEST_P(FrameBufferStop, LogsAssertAndStops) {
  const StopCase& c = GetParam();
  std::vector<LogLine> lines = FatalLines([&] { c.body(rec_, hnd_); });
  ASSERT_FALSE(lines.empty());
  // Only the last line is compared, since the stop ends the child and ordinary lines may come
  // before it.
  EXPECT_EQ(lines.back().level, "ASSERT");
  EXPECT_EQ(lines.back().function, c.function);
  EXPECT_EQ(lines.back().message, c.message);
}

// For use inside the child. Exit code 4 still counts as a death for EXPECT_DEATH, so a refused
// Lock is noticed by the ASSERT line that is then missing.
uint8_t* LockOrDie(TQV_HANDLE hnd, TQV_LOCKER_E enLocker) {
  uint8_t* p = nullptr;
  if (TQV_NON_BLOCKING_BUFFER_Lock(hnd, enLocker, &p) != 1) std::_Exit(4);
  return p;
}

// The count in "u32LockCount 1" is the number of slots found free. With three slots, two Locks
// that are still held leave one, and the next Lock of either side stops there; a Lock that finds
// two free goes through. "i 3" is the slot search having run past indices 0 to 2 without a match.
INSTANTIATE_TEST_SUITE_P(
    Invariants, FrameBufferStop,
    ::testing::Values(
        StopCase{"UnlockOfAnAddressThatIsNoSlotStart",
                 [](TQV_NON_BLOCKING_BUFFER&, TQV_HANDLE hnd) {
                   uint8_t* p = LockOrDie(hnd, TQV_LOCKER_PRODUCER);
                   // One byte into the slot: the address lies within the slot's memory but equals
                   // no slot start.
                   TQV_NON_BLOCKING_BUFFER_Unlock(hnd, p + 1);
                 },
                 "TQV_NON_BLOCKING_BUFFER_Unlock", "i 3"},
        StopCase{"UnknownRole",
                 [](TQV_NON_BLOCKING_BUFFER&, TQV_HANDLE hnd) {
                   uint8_t* p = nullptr;
                   TQV_NON_BLOCKING_BUFFER_Lock(hnd, static_cast<TQV_LOCKER_E>(3), &p);
                 },
                 "TQV_NON_BLOCKING_BUFFER_Lock", "_enLocker 3"},
        StopCase{"ProducerTakesASecondSlotWhileTheConsumerHoldsOne",
                 [](TQV_NON_BLOCKING_BUFFER&, TQV_HANDLE hnd) {
                   // A frame has to exist first. Without it the consumer's Lock would return NULL
                   // and hold no slot, and the count would not fall to 1.
                   uint8_t* p = LockOrDie(hnd, TQV_LOCKER_PRODUCER);
                   TQV_NON_BLOCKING_BUFFER_Unlock(hnd, p);
                   LockOrDie(hnd, TQV_LOCKER_CONSUMER);
                   LockOrDie(hnd, TQV_LOCKER_PRODUCER);
                   // Free slots before each Lock since the Unlock: 3 for the consumer, 2 for the
                   // first producer Lock, 1 for this one, which stops.
                   LockOrDie(hnd, TQV_LOCKER_PRODUCER);
                 },
                 "_ProducerLock", "u32LockCount 1"},
        StopCase{"ConsumerFindsTooFewFreeSlots",
                 [](TQV_NON_BLOCKING_BUFFER&, TQV_HANDLE hnd) {
                   LockOrDie(hnd, TQV_LOCKER_PRODUCER);
                   // A second producer Lock still passes because two slots are free; it leaves a
                   // single one for the consumer.
                   LockOrDie(hnd, TQV_LOCKER_PRODUCER);
                   LockOrDie(hnd, TQV_LOCKER_CONSUMER);
                 },
                 "_ConsumerLock", "u32LockCount 1"},
        StopCase{"FreeSlotInAWrongState",
                 [](TQV_NON_BLOCKING_BUFFER& rec, TQV_HANDLE hnd) {
                   // Nobody holds slot 2, yet its state is no longer 0, which contradicts it being
                   // free.
                   rec.au32SlotState[2] = 2;
                   LockOrDie(hnd, TQV_LOCKER_PRODUCER);
                 },
                 "_ProducerLock", "2:2"}),
    [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

// Out of memory for a slot: the message is shown, then the process ends with exit code 0.
// Address-space limits and the sanitizers' shadow memory do not mix, so this runs only in the
// plain build.
class FrameBufferNoMemory : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef VONDREL_UNDER_SANITIZER
    // A skip in SetUp also keeps the test body from running, so the limit below is never set in
    // such a build.
    GTEST_SKIP() << "RLIMIT_AS cannot be lowered under a sanitizer";
#endif
  }
  // To be called only in the child process: it lowers the hard limit too, which an ordinary
  // process cannot raise again.
  static void LimitAddressSpace() {
    struct rlimit stLimit {};
    // 1 << 31 is 2 GiB. The tests ask for slots of 0xFFFFFFF0 bytes, just under 4 GiB, so not even
    // the first one can be allocated.
    stLimit.rlim_cur = stLimit.rlim_max = 1ull << 31;
    if (setrlimit(RLIMIT_AS, &stLimit) != 0) std::_Exit(5);
  }
};

// A user interface that reports each message box on standard error.
class BoxToStderr : public ui::Backend {
 public:
  void SetText(ui::Window, int, const std::string&) override {}
  std::string GetText(ui::Window, int) override { return std::string(); }
  void SetCheck(ui::Window, int, bool) override {}
  bool GetCheck(ui::Window, int) override { return false; }
  void SetComboSel(ui::Window, int, int) override {}
  int GetComboSel(ui::Window, int) override { return -1; }
  // Standard error is used because EXPECT_EXIT matches its pattern against what the child wrote
  // there. Returning IDOK at once stands for the user's click, so the child does not wait.
  int MessageBox(const std::string& text, const std::string& caption, unsigned type) override {
    std::fprintf(stderr, "box %u [%s] [%s]", type, caption.c_str(), text.c_str());
    return ui::IDOK;
  }
};

// The child ends with 7 if Init returns and with 5 if the limit cannot be set, so code 0 can only
// come from the out-of-memory path. The brackets of the printed text are escaped because the
// expected text is a regular expression.
TEST_F(FrameBufferNoMemory, ShowsTheMessageInTheUserInterfacesBoxAndExitsWithZero) {
  EXPECT_EXIT(
      {
        static BoxToStderr box;
        ui::SetBackend(&box);
        LimitAddressSpace();
        TQV_NON_BLOCKING_BUFFER_PARAMS stParams{0xFFFFFFF0u};
        static TQV_NON_BLOCKING_BUFFER rec;
        TQV_NON_BLOCKING_BUFFER_Init(&stParams, &rec);
        std::_Exit(7);
      },
      ::testing::ExitedWithCode(0),
      "box 0 \\[" + ui::DefaultCaption() + "\\] \\[电脑内存不足，请降低分辨率。\r\n点击\"确定\"按钮退出程序。\\]");
}

// No backend is set here, which sends the message to standard output. EXPECT_EXIT does not capture
// that stream, so the child redirects it to a file, before the limit is lowered, and the parent
// reads the file once the child has ended.
TEST_F(FrameBufferNoMemory, WithoutAUserInterfaceTheTextGoesToStandardOutput) {
  namespace fs = std::filesystem;
  fs::path out = fs::path(testsupport::TestDir("tqv_nomem")) / "stdout.txt";
  EXPECT_EXIT(
      {
        if (std::freopen(out.c_str(), "w", stdout) == nullptr) std::_Exit(6);
        LimitAddressSpace();
        TQV_NON_BLOCKING_BUFFER_PARAMS stParams{0xFFFFFFF0u};
        static TQV_NON_BLOCKING_BUFFER rec;
        TQV_NON_BLOCKING_BUFFER_Init(&stParams, &rec);
        std::_Exit(7);
      },
      ::testing::ExitedWithCode(0), "");
  std::ifstream in(out, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  // Searches the whole output, so other text around the message does no harm; on failure
  // everything that was printed is shown.
  EXPECT_NE(ss.str().find(g_szNonBlockingBufferNoMemory), std::string::npos) << ss.str();
}

}  // namespace
