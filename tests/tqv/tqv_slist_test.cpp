// The fixed-capacity list in caller memory: block sizes, adding, deleting, slot reuse and walks.
#include "tqv/tqv_slist.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/tqv/tqv_log_capture.h"

namespace {

using tqv_test::FatalLines;
using tqv_test::LogCapture;
using tqv_test::LogLine;

constexpr int32_t kAlign = static_cast<int32_t>(alignof(TQV_SLIST_ITEM));

int32_t NeedFor(int32_t s32ItemSize, int32_t s32Max) {
  int32_t s32Align = (s32ItemSize + kAlign - 1) / kAlign * kAlign;
  return s32Max * (s32Align + static_cast<int32_t>(sizeof(TQV_SLIST_ITEM))) +
         static_cast<int32_t>(sizeof(TQV_SLIST));
}

// A block aligned for the list's pointers.
struct Block {
  explicit Block(size_t n) : words((n + 7) / 8 + 1, 0) {}
  void* data() { return words.data(); }
  std::vector<uint64_t> words;
};

void ExpectOneFailed(const LogCapture& log, const char* function, const std::string& message) {
  std::vector<LogLine> lines = log.Lines();
  ASSERT_EQ(lines.size(), 1u) << message;
  EXPECT_EQ(lines[0].level, "FAILED");
  EXPECT_EQ(lines[0].function, function);
  EXPECT_EQ(lines[0].message, message);
}

TEST(SlistInit, BlockSizes) {
  struct Case {
    int32_t s32ItemSize, s32Max, s32Extra;  // block = need + extra
    bool bOk;
  } cases[] = {
      {128, 64, 0, true}, {128, 64, -1, false}, {132, 128, 0, true}, {132, 128, -1, false},
      {130, 4, 0, true},  {1, 1, 0, true},      {0, 3, 0, true},     {5, 0, 0, true},
      {5, 0, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.s32ItemSize) + " x " + std::to_string(c.s32Max) + " extra " +
                 std::to_string(c.s32Extra));
    const int32_t s32Need = NeedFor(c.s32ItemSize, c.s32Max);
    Block block(static_cast<size_t>(s32Need) + 16);
    LogCapture log;
    TQV_HANDLE hnd = TQV_SLIST_Init(c.s32ItemSize, c.s32Max, block.data(), s32Need + c.s32Extra);
    if (!c.bOk) {
      EXPECT_EQ(hnd, nullptr);
      ExpectOneFailed(log, "TQV_SLIST_Init",
                      "_s32ItemBufferSize is too small, _s32ItemBufferSize=" + std::to_string(s32Need - 1) +
                          ", s32NeedBufferSize=" + std::to_string(s32Need));
      continue;
    }
    ASSERT_EQ(hnd, block.data());
    EXPECT_TRUE(log.Lines().empty());
    const TQV_SLIST* pstList = static_cast<const TQV_SLIST*>(hnd);
    EXPECT_EQ(pstList->s32ItemSize, c.s32ItemSize);
    EXPECT_EQ(pstList->s32ItemAlignSize % kAlign, 0);
    EXPECT_GE(pstList->s32ItemAlignSize, c.s32ItemSize);
    EXPECT_LT(pstList->s32ItemAlignSize, c.s32ItemSize + kAlign);
    EXPECT_EQ(pstList->s32ItemCount, 0);
    EXPECT_EQ(pstList->s32ItemMaxCount, c.s32Max);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(pstList->pstItemArray),
              static_cast<const uint8_t*>(block.data()) + sizeof(TQV_SLIST));
    EXPECT_EQ(pstList->pstHead, nullptr);
    EXPECT_EQ(pstList->pstTail, nullptr);
    EXPECT_EQ(pstList->u32NextId, 0u);
  }
}

TEST(SlistInit, ItemSizeRoundsUpToTheItemHeaderAlignment) {
  // 130 bytes: 132 on the 32-bit build, 136 here, so that every slot's header stays aligned.
  Block block(static_cast<size_t>(NeedFor(130, 3)));
  TQV_HANDLE hnd = TQV_SLIST_Init(130, 3, block.data(), NeedFor(130, 3));
  ASSERT_NE(hnd, nullptr);
  const TQV_SLIST* pstList = static_cast<const TQV_SLIST*>(hnd);
  EXPECT_EQ(pstList->s32ItemAlignSize, kAlign == 8 ? 136 : 132);
  const uint8_t u8Data[130] = {7};
  for (int i = 0; i < 3; ++i) ASSERT_EQ(TQV_SLIST_Add(hnd, u8Data), 1);
  int k = 0;
  for (const TQV_SLIST_ITEM* p = pstList->pstHead; p != nullptr; p = p->pstNext, ++k) {
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(p),
              reinterpret_cast<const uint8_t*>(pstList->pstItemArray) +
                  k * (sizeof(TQV_SLIST_ITEM) + pstList->s32ItemAlignSize));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignof(TQV_SLIST_ITEM), 0u);
    EXPECT_EQ(p->pu8Data, reinterpret_cast<const uint8_t*>(p) + sizeof(TQV_SLIST_ITEM));
    EXPECT_EQ(p->s32Size, 130);
  }
  EXPECT_EQ(k, 3);
}

TEST(SlistInit, BadArgumentsAreRefused) {
  Block block(4096);
  struct Case {
    int32_t s32ItemSize, s32Max;
    void* pBuffer;
    int32_t s32BufferSize;
    const char* message;
  } cases[] = {
      {8, 4, nullptr, 4096, "_pItemBuffer is NULL"},
      {-8, 4, block.data(), 4096, "_s32ItemSize -8"},
      {8, -4, block.data(), 4096, "_s32ItemMaxCount -4"},
      // A count whose need does not fit 32 bits must not wrap into a small one.
      {8, 0x7FFFFFFF, block.data(), 4096,
       "_s32ItemBufferSize is too small, _s32ItemBufferSize=4096, s32NeedBufferSize=2147483647"},
      {8, 4, block.data(), -1, "_s32ItemBufferSize is too small, _s32ItemBufferSize=-1, s32NeedBufferSize="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    LogCapture log;
    EXPECT_EQ(TQV_SLIST_Init(c.s32ItemSize, c.s32Max, c.pBuffer, c.s32BufferSize), nullptr);
    std::vector<LogLine> lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, "FAILED");
    EXPECT_EQ(lines[0].message.rfind(c.message, 0), 0u) << lines[0].message;
  }
}

// A list of small items, each an int, with helpers to read it in list order.
class Slist : public ::testing::Test {
 protected:
  void Make(int32_t s32Max) {
    block_ = std::make_unique<Block>(static_cast<size_t>(NeedFor(sizeof(int), s32Max)));
    hnd_ = TQV_SLIST_Init(sizeof(int), s32Max, block_->data(), NeedFor(sizeof(int), s32Max));
    ASSERT_NE(hnd_, nullptr);
  }
  void SetUp() override { Make(4); }
  TQV_SLIST* List() { return static_cast<TQV_SLIST*>(hnd_); }
  int Add(int v) { return TQV_SLIST_Add(hnd_, &v); }
  static int Value(const TQV_SLIST_ITEM* p) {
    int v;
    std::memcpy(&v, p->pu8Data, sizeof(v));
    return v;
  }
  TQV_SLIST_ITEM* Slot(int k) {
    return reinterpret_cast<TQV_SLIST_ITEM*>(reinterpret_cast<uint8_t*>(List()->pstItemArray) +
                                             k * (sizeof(TQV_SLIST_ITEM) + List()->s32ItemAlignSize));
  }
  TQV_SLIST_ITEM* Nth(int n) {
    TQV_SLIST_ITEM* p = List()->pstHead;
    while (n-- > 0 && p != nullptr) p = p->pstNext;
    return p;
  }
  // Values in list order; also checks the links both ways, the indexes and the count.
  std::vector<int> Values() {
    std::vector<int> out;
    const TQV_SLIST_ITEM* pPrev = nullptr;
    for (const TQV_SLIST_ITEM* p = List()->pstHead; p != nullptr; p = p->pstNext) {
      EXPECT_EQ(p->pstPrev, pPrev);
      EXPECT_EQ(p->u32Used, 1u);
      EXPECT_EQ(p->s32Index, static_cast<int>(out.size()));
      out.push_back(Value(p));
      pPrev = p;
    }
    EXPECT_EQ(List()->pstTail, pPrev);
    EXPECT_EQ(List()->s32ItemCount, static_cast<int32_t>(out.size()));
    return out;
  }
  std::vector<uint64_t> Snapshot() const { return block_->words; }

  std::unique_ptr<Block> block_;
  TQV_HANDLE hnd_ = nullptr;
};

TEST_F(Slist, AddAppendsAtTheTailWithGrowingIds) {
  for (int v : {10, 20, 30}) ASSERT_EQ(Add(v), 1);
  EXPECT_EQ(Values(), (std::vector<int>{10, 20, 30}));
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(Nth(k), Slot(k));
    EXPECT_EQ(Nth(k)->u32Id, static_cast<uint32_t>(k));
  }
  EXPECT_EQ(List()->u32NextId, 3u);
  EXPECT_EQ(Nth(0)->pstPrev, nullptr);
  EXPECT_EQ(Nth(2)->pstNext, nullptr);
}

TEST_F(Slist, AddToAFullListFailsAndChangesNothing) {
  for (int v : {1, 2, 3, 4}) ASSERT_EQ(Add(v), 1);
  std::vector<uint64_t> before = Snapshot();
  LogCapture log;
  EXPECT_EQ(Add(5), 0);
  ExpectOneFailed(log, "TQV_SLIST_Add", "Slist is full");
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(Slist, NullArgumentsAreRefused) {
  ASSERT_EQ(Add(1), 1);
  std::vector<uint64_t> before = Snapshot();
  int v = 2;
  struct Case {
    std::function<int()> call;
    const char* function;
    const char* message;
  } cases[] = {
      {[&] { return TQV_SLIST_Add(nullptr, &v); }, "TQV_SLIST_Add", "_hndSlist is NULL"},
      {[&] { return TQV_SLIST_Add(hnd_, nullptr); }, "TQV_SLIST_Add", "_pData is NULL"},
      {[&] { return TQV_SLIST_DeleteByHandle(nullptr, Nth(0)); }, "TQV_SLIST_DeleteByHandle", "_hndSlist is NULL"},
      {[&] { return TQV_SLIST_DeleteByHandle(hnd_, nullptr); }, "TQV_SLIST_DeleteByHandle", "_hndItem is NULL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    LogCapture log;
    EXPECT_EQ(c.call(), 0);
    ExpectOneFailed(log, c.function, c.message);
  }
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(Slist, DeleteFromAnEmptyListFails) {
  ASSERT_EQ(Add(1), 1);
  TQV_SLIST_ITEM* p = Nth(0);
  ASSERT_EQ(TQV_SLIST_DeleteByHandle(hnd_, p), 1);
  LogCapture log;
  EXPECT_EQ(TQV_SLIST_DeleteByHandle(hnd_, p), 0);
  ExpectOneFailed(log, "TQV_SLIST_DeleteByHandle", "s32ItemCount is 0");
}

TEST_F(Slist, DeleteTheMiddleOfThree) {
  for (int v : {10, 20, 30}) Add(v);
  TQV_SLIST_ITEM* pFirst = Nth(0);
  TQV_SLIST_ITEM* pMiddle = Nth(1);
  TQV_SLIST_ITEM* pLast = Nth(2);
  ASSERT_EQ(TQV_SLIST_DeleteByHandle(hnd_, pMiddle), 1);
  EXPECT_EQ(List()->pstHead, pFirst);
  EXPECT_EQ(List()->pstTail, pLast);
  EXPECT_EQ(pLast->s32Index, 1);
  EXPECT_EQ(Values(), (std::vector<int>{10, 30}));
  // The deleted item keeps its links and bytes.
  EXPECT_EQ(pMiddle->u32Used, 0u);
  EXPECT_EQ(pMiddle->pstNext, pLast);
  EXPECT_EQ(pMiddle->pstPrev, pFirst);
  EXPECT_EQ(Value(pMiddle), 20);
}

TEST_F(Slist, DeleteHeadAndTail) {
  for (int v : {10, 20, 30}) Add(v);
  ASSERT_EQ(TQV_SLIST_DeleteByHandle(hnd_, Nth(0)), 1);
  EXPECT_EQ(Values(), (std::vector<int>{20, 30}));
  ASSERT_EQ(TQV_SLIST_DeleteByHandle(hnd_, Nth(1)), 1);
  EXPECT_EQ(Values(), (std::vector<int>{20}));
}

TEST_F(Slist, DeleteTheOnlyItem) {
  Add(10);
  ASSERT_EQ(TQV_SLIST_DeleteByHandle(hnd_, Nth(0)), 1);
  EXPECT_EQ(List()->pstHead, nullptr);
  EXPECT_EQ(List()->pstTail, nullptr);
  EXPECT_EQ(List()->s32ItemCount, 0);
}

TEST_F(Slist, DeleteOfAnItemNotInTheListFailsAndChangesNothing) {
  Add(10);
  int outside = 0;
  struct Case {
    const char* name;
    TQV_HANDLE hnd;
  } cases[] = {
      {"a free slot", Slot(1)},
      {"an address outside the block", &outside},
      {"the middle of an item", reinterpret_cast<uint8_t*>(Slot(0)) + 4},
  };
  for (int n : {1, 3}) {
    if (n == 3) {
      Add(20);
      Add(30);
      cases[0].hnd = Slot(3);
    }
    std::vector<uint64_t> before = Snapshot();
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " with " + std::to_string(n) + " items");
      LogCapture log;
      EXPECT_EQ(TQV_SLIST_DeleteByHandle(hnd_, c.hnd), 0);
      ExpectOneFailed(log, "TQV_SLIST_DeleteByHandle", "_hndItem not found");
      EXPECT_EQ(Snapshot(), before);
    }
  }
}

TEST_F(Slist, ADeletedItemIsNotFoundAgain) {
  for (int v : {10, 20}) Add(v);
  TQV_SLIST_ITEM* p = Nth(0);
  ASSERT_EQ(TQV_SLIST_DeleteByHandle(hnd_, p), 1);
  LogCapture log;
  EXPECT_EQ(TQV_SLIST_DeleteByHandle(hnd_, p), 0);
  ExpectOneFailed(log, "TQV_SLIST_DeleteByHandle", "_hndItem not found");
  EXPECT_EQ(Values(), (std::vector<int>{20}));
}

TEST_F(Slist, AFreedSlotIsReusedLowestFirstButTheItemGoesLast) {
  for (int v : {10, 20, 30}) Add(v);
  ASSERT_EQ(TQV_SLIST_DeleteByHandle(hnd_, Slot(0)), 1);
  ASSERT_EQ(Add(40), 1);
  EXPECT_EQ(List()->pstTail, Slot(0));
  EXPECT_EQ(Slot(0)->u32Id, 3u);
  EXPECT_EQ(Values(), (std::vector<int>{20, 30, 40}));
  ASSERT_EQ(Add(50), 1);  // the next free slot is 3
  EXPECT_EQ(List()->pstTail, Slot(3));
  EXPECT_EQ(Values(), (std::vector<int>{20, 30, 40, 50}));
}

TEST_F(Slist, AWalkThatDeletesWhileReadingReadsEveryItemIntact) {
  for (int v : {10, 20, 30, 40}) Add(v);
  std::vector<int> read;
  TQV_SLIST_ITEM* p = List()->pstHead;
  while (p != nullptr) {
    TQV_SLIST_ITEM* pNext = p->pstNext;
    ASSERT_EQ(TQV_SLIST_DeleteByHandle(hnd_, p), 1);
    read.push_back(Value(p));
    p = pNext;
  }
  EXPECT_EQ(read, (std::vector<int>{10, 20, 30, 40}));
  EXPECT_EQ(List()->pstHead, nullptr);
  EXPECT_EQ(List()->pstTail, nullptr);
  EXPECT_EQ(List()->s32ItemCount, 0);
}

TEST_F(Slist, PaddingBytesAfterTheItemKeepWhatTheyHeld) {
  block_ = std::make_unique<Block>(static_cast<size_t>(NeedFor(3, 2)));
  hnd_ = TQV_SLIST_Init(3, 2, block_->data(), NeedFor(3, 2));
  ASSERT_NE(hnd_, nullptr);
  std::memset(reinterpret_cast<uint8_t*>(Slot(0)) + sizeof(TQV_SLIST_ITEM), 0xEE, List()->s32ItemAlignSize);
  const uint8_t u8Item[3] = {1, 2, 3};
  ASSERT_EQ(TQV_SLIST_Add(hnd_, u8Item), 1);
  const uint8_t* pu8 = Slot(0)->pu8Data;
  EXPECT_EQ(pu8[0], 1);
  EXPECT_EQ(pu8[2], 3);
  for (int i = 3; i < List()->s32ItemAlignSize; ++i) EXPECT_EQ(pu8[i], 0xEE) << i;
}

TEST_F(Slist, ACountThatDisagreesWithTheFreeSlotsStops) {
  Add(10);
  List()->s32ItemCount = 4;  // says full while three slots are free
  std::vector<LogLine> lines = FatalLines([&] { Add(20); });
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().level, "ASSERT");
  EXPECT_EQ(lines.back().function, "TQV_SLIST_Add");
  EXPECT_EQ(lines.back().message, "s32ItemMaxCount>s32ItemCount, 4>4");
}

}  // namespace
