// The result filters and the batch, fed with decoder results made by hand.
#include "scanner/scan_filters.h"
#include "tqv/tqv_slist.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/win32.h"
#include "scanner/scan_outputs.h"
#include "tests/scanner/pass_test_support.h"
#include "tests/tqv/tqv_log_capture.h"
#include "tqv/tqv_gs_1_profile.h"

namespace {

using pass_test::Code;
using pass_test::Entries;
using pass_test::LongText;
using pass_test::PassDialog;

// Working memory handed to the GS1 profile. It has static storage because the global handle made
// from it outlives each test's fixture.
alignas(8) uint8_t g_au8Profile[10240];

// The address of a result made for one call.
const DecoderResult* ptr(const DecoderResult& r) { return &r; }

// gtest builds a new fixture for each test, so dlg_ starts afresh with empty lists. The result
// batch and the GS1 profile handle are globals, so SetUp has to bring them back to a known state.
class FiltersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    _MyResultBatchClear(&g_stResultBatch);
    TQV_GS_1_PROFILE_PARAMS stParams = {};
    g_hndGs1Profile = TQV_GS_1_PROFILE_Init(&stParams, g_au8Profile, sizeof(g_au8Profile));
    ASSERT_NE(g_hndGs1Profile, nullptr);
  }
  void TearDown() override { _MyResultBatchClear(&g_stResultBatch); }

  // One frame's results through the three steps.
  void Frame(const std::vector<DecoderResult>& results) {
    // One call is one frame, so several results in the vector are several sightings within the
    // same frame. Mistake prevention has to run before ignore-same: the other way round, the first
    // sighting would be recorded and the second dropped, and a threshold of 2 could not be
    // reached.
    _MyResultFilter(&dlg_, &g_stResultBatch, results.data(), (uint32_t)results.size());
  }

  // Tests that leave the retry setting alone rely on a threshold of 2: the first sighting of a
  // code is held back and the second passes.
  PassDialog dlg_;
};

// ---- keys of long codes -------------------------------------------------------------------------

// Bytes 1..255 in a pattern, never zero, so that the code has a key with a hash.
std::string Pattern(uint32_t n) {
  std::string s;
  // The remainder is 0 to 254, so adding 1 keeps zero out. For example i = 36 gives 252 + 1 = 253,
  // and i = 37 gives 259 % 255 + 1 = 5. As 7 and 255 share no factor, the pattern repeats only
  // after 255 bytes.
  for (uint32_t i = 0; i < n; i++) s.push_back((char)((i * 7) % 255 + 1));
  return s;
}

std::string Hex(const char* p, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; i++) {
    // The cast comes before the shift because char may be signed, and a byte such as 0x81 would
    // then give a negative index.
    s.push_back(kDigits[(uint8_t)p[i] >> 4]);
    s.push_back(kDigits[(uint8_t)p[i] & 15]);
  }
  return s;
}

// The key of a long code fills 128 bytes: 90 of prefix, a zero, 4 of length, 32 of SHA-256 and a
// final zero. The offsets 90, 91, 95 and 127 below follow from that.
TEST(CodeKeyTest, LongCodeKeepsPrefixLengthAndSha256) {
  // The lengths sit on edges. 128 is the shortest long code. 183 and 184 leave 55 and 56 bytes in
  // the last 64-byte SHA-256 block: with 55 the padding still fits, with 56 it needs one more
  // block. 8192 is the full data field.
  struct Case {
    uint32_t length;
    const char* sha256;  // of Pattern(length), by an independent implementation
  } cases[] = {
      {128, "c07432bf9dd27c65d8861f552b4d14c4af9661257d8d71764bc6782f35e6305f"},
      {183, "c820f39281bf72cd53dde67d3efd9bf8c309c3d07575e61f5c84146db8bc1722"},
      {184, "9338ab0a50951ff990693a474aecdf507a723c595874277f9d3facac4a08a3e7"},
      {8192, "04bd0b8396f30b2535a820c60ae28472fe7f467e809b035456b09f0b32721220"},
  };
  for (const Case& c : cases) {
    std::string text = Pattern(c.length);
    DecoderResult r = Code(text);
    char key[kCodeKeySize];
    _MyCodeKey(&r, key);
    EXPECT_EQ(std::string(key, 90), text.substr(0, 90)) << c.length;
    EXPECT_EQ(key[90], 0) << c.length;
    uint32_t u32Length;
    // The length starts at the odd offset 91, where reading it through a uint32_t pointer would be
    // misaligned, so it is copied out.
    memcpy(&u32Length, key + 91, 4);
    EXPECT_EQ(u32Length, c.length);
    EXPECT_EQ(Hex(key + 95, 32), c.sha256) << c.length;
    EXPECT_EQ(key[127], 0) << c.length;
  }
}

TEST(CodeKeyTest, ShortCodeIsItsBytesFollowedByZeros) {
  DecoderResult r = Code(LongText(127));
  char key[kCodeKeySize];
  // Filling the key with a non-zero byte first proves that the closing zero is written by
  // _MyCodeKey and was not there by chance. At 127 bytes, that one byte is all that is left after
  // the code.
  memset(key, 'z', sizeof(key));
  _MyCodeKey(&r, key);
  EXPECT_EQ(std::string(key), LongText(127));
  EXPECT_EQ(key[127], 0);
}

// A key alone does not settle equality, since a short code equal to the first 90 bytes of a long
// one yields the same string up to the zero at offset 90. Codes holding a zero byte equal nothing,
// not even themselves, which is why those rows expect false for identical input.
TEST(CodeKeyTest, WhichCodesAnItemStandsFor) {
  const std::string long200 = LongText(200);
  struct Case {
    const char* name;
    std::string stored;  // the code whose key the item holds
    std::string offered;
    bool equal;
  } cases[] = {
      {"same short code", "4006381333931", "4006381333931", true},
      {"other short code", "4006381333931", "4006381333948", false},
      {"item is a prefix of the code", "ABC", "ABCD", false},
      {"code is a prefix of the item", "ABCD", "ABC", false},
      {"empty code, empty item", "", "", true},
      {"127 bytes, the longest short code", LongText(127), LongText(127), true},
      {"same long code", long200, long200, true},
      {"long codes sharing 127 bytes, same length", long200, LongText(200, 'y', 150), false},
      {"long codes differing in the last byte", long200, LongText(200, 'y', 199), false},
      {"long codes sharing 127 bytes, other length", long200, long200 + "Q", false},
      {"long code sharing 127 bytes with a short one", LongText(127), LongText(128), false},
      {"short code of the long key's prefix length", long200, long200.substr(0, 90), false},
      {"long code against a short item of its prefix", long200.substr(0, 90), long200, false},
      {"code with a zero byte", std::string("AB\0CD", 5), std::string("AB\0CD", 5), false},
      {"code with a zero byte, item of its first bytes", "AB", std::string("AB\0CD", 5), false},
      {"long code with a zero byte", long200 + std::string(1, '\0'), long200 + std::string(1, '\0'),
       false},
  };
  for (const Case& c : cases) {
    DecoderResult stored = Code(c.stored), offered = Code(c.offered);
    char item[kCodeKeySize], key[kCodeKeySize];
    _MyCodeKey(&stored, item);
    _MyCodeKey(&offered, key);
    // The comparison takes the offered result as well as its key. The result must be the one the
    // key was made from.
    EXPECT_EQ(_MyCodeKeyEquals(item, &offered, key), c.equal ? 1 : 0) << c.name;
  }
}

TEST(CodeKeyTest, LengthBeyondTheDataFieldIsCutToIt) {
  DecoderResult r = Code(Pattern(8192));
  char key[kCodeKeySize], again[kCodeKeySize];
  _MyCodeKey(&r, key);
  // Only the length changes and the data stays, so an equal key shows that 100000 was cut to 8192
  // both for the stored length and for the hash.
  r.u32Length = 100000;
  _MyCodeKey(&r, again);
  EXPECT_EQ(memcmp(key, again, kCodeKeySize), 0);
  // The result still claims 100000 bytes here, so the comparison has to cope with the oversized
  // length too.
  EXPECT_EQ(_MyCodeKeyEquals(key, &r, again), 1);
}

// Two long codes that share their first 127 bytes are two codes for both filters: the second is
// counted on its own and not ignored as a repeat of the first.
TEST_F(FiltersTest, LongCodesSharingTheirFirst127BytesAreBothAdded) {
  // Both codes are 300 bytes long, so their keys agree in prefix and length, and only the hash
  // tells them apart.
  const std::string a = LongText(300), b = LongText(300, 'y', 200);
  dlg_.m_u32IgnoreSameMS = 600000;
  Frame({Code(a)});
  Frame({Code(a)});
  Frame({Code(b)});
  EXPECT_EQ(Entries(), std::vector<std::string>({a}));
  // The second sighting of b reaches the threshold. Had b been taken for a, ignore-same would have
  // dropped it and the batch would still hold a alone.
  Frame({Code(b)});
  EXPECT_EQ(Entries(), std::vector<std::string>({a, b}));
  EXPECT_EQ(dlg_.MistakeItems(), 2);
  EXPECT_EQ(dlg_.IgnoreItems(), 2);
  // Seen again, the long code is found by both filters.
  Frame({Code(a)});
  EXPECT_EQ(dlg_.MistakeItems(), 2);
  EXPECT_EQ(dlg_.IgnoreItems(), 2);
}

// ---- decode-mistake prevention ------------------------------------------------------------------

TEST_F(FiltersTest, ACodeCountsOnceSeenTheRetryNumberOfTimes) {
  struct Case {
    uint32_t retry;
    int first_frame;  // the frame of one sighting each on which the code is added
  } cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 3}};
  for (const Case& c : cases) {
    // A new dialog brings empty lists for each threshold, but the batch is global and has to be
    // cleared separately.
    PassDialog dlg;
    dlg.m_u32TestDecodeMistakePreventionRetryTimes = c.retry;
    _MyResultBatchClear(&g_stResultBatch);
    for (int frame = 1; frame <= 4; frame++) {
      DecoderResult r = Code("6901234567892", 'D');
      _MyResultFilter(&dlg, &g_stResultBatch, &r, 1);
      // The count stays at 1 on the frames after the first add, because a repeat adds no second
      // entry. With retry 3 the four frames give 0, 0, 1, 1.
      EXPECT_EQ(g_stResultBatch.u32Count, frame >= c.first_frame ? 1u : 0u)
          << "retry " << c.retry << " frame " << frame;
    }
  }
}

// Sightings are counted per result and not per frame, so the second result of the frame already
// meets the threshold of 2.
TEST_F(FiltersTest, ACodeHeldTwiceInOneFrameCountsAtOnce) {
  Frame({Code("4006381333931", 'D'), Code("4006381333931", 'D')});
  EXPECT_EQ(Entries(), std::vector<std::string>({"4006381333931"}));
}

TEST_F(FiltersTest, AFullMistakePreventionListLetsNoNewCodeThrough) {
  dlg_.m_u32TestDecodeMistakePreventionRetryTimes = 2;
  // Codes C0 to C127 are each seen once, which fills the list's 128 places without any of them
  // reaching the threshold.
  for (int i = 0; i < 128; i++) Frame({Code("C" + std::to_string(i))});
  EXPECT_EQ(dlg_.MistakeItems(), 128);
  // With no free item the sightings of "new" cannot be counted, so even a third frame does not get
  // it through.
  for (int frame = 0; frame < 3; frame++) Frame({Code("new")});
  EXPECT_EQ(g_stResultBatch.u32Count, 0u);
  EXPECT_EQ(dlg_.MistakeItems(), 128);
  // With a threshold of 1 a code seen once is enough.
  dlg_.m_u32TestDecodeMistakePreventionRetryTimes = 1;
  Frame({Code("new")});
  EXPECT_EQ(Entries(), std::vector<std::string>({"new"}));
}

// A code holding a zero byte is never found in a list: it passes only while one sighting is
// enough, and is never ignored as a repeat (the batch still holds it once).
TEST_F(FiltersTest, ACodeWithAZeroByte) {
  // The explicit length of 5 is needed: built from the literal alone, the string would end at the
  // zero byte and be plain "AB".
  const std::string zero("AB\0CD", 5);
  for (int frame = 0; frame < 3; frame++) Frame({Code(zero)});
  EXPECT_EQ(g_stResultBatch.u32Count, 0u) << "retry 2";

  dlg_.m_u32TestDecodeMistakePreventionRetryTimes = 1;
  dlg_.m_u32IgnoreSameMS = 600000;
  Frame({Code(zero)});
  // Calling the filter directly leaves the batch out of it, so the 1 shows that ignore-same itself
  // lets the repeat through.
  EXPECT_EQ(_MyIgnoreSameFilter(&dlg_, ptr(Code(zero))), 1) << "not ignored as a repeat";
  EXPECT_EQ(Entries(), std::vector<std::string>({"AB"}));
}

// Such a code in view frame after frame takes no room in the lists, so later codes of the batch
// still pass; nor does it stand for the code of its bytes before the zero.
TEST_F(FiltersTest, ACodeWithAZeroByteTakesNoRoomInTheLists) {
  dlg_.m_u32IgnoreSameMS = 600000;
  // 200 frames are more than the 128 places of a list, so one item taken per frame would have
  // filled both lists.
  for (int frame = 0; frame < 200; frame++) Frame({Code(std::string("AB\0CD", 5))});
  EXPECT_EQ(dlg_.MistakeItems(), 0);
  EXPECT_EQ(dlg_.IgnoreItems(), 0);
  // Had the frames above been counted for "AB", this first sighting would already pass.
  Frame({Code("AB")});
  EXPECT_EQ(g_stResultBatch.u32Count, 0u) << "AB seen once";
  Frame({Code("AB")});
  EXPECT_EQ(Entries(), std::vector<std::string>({"AB"}));
}

// ---- ignore-same ----------------------------------------------------------------------------------

TEST_F(FiltersTest, IgnoreSameDropsACodeSeenWithinTheTime) {
  dlg_.m_u32TestDecodeMistakePreventionRetryTimes = 0;
  dlg_.m_u32IgnoreSameMS = 600000;
  DecoderResult r = Code("ABC");
  // The filter returns 1 to let a code through and 0 to drop it, and records the code on the way,
  // so the same call gives 0 the next time.
  EXPECT_EQ(_MyIgnoreSameFilter(&dlg_, &r), 1);
  EXPECT_EQ(_MyIgnoreSameFilter(&dlg_, &r), 0);
  EXPECT_EQ(dlg_.IgnoreItems(), 1);
}

TEST_F(FiltersTest, IgnoreSameForgetsACodeOnceTheTimeHasPassed) {
  // With a time of 0 an item stays valid within the tick of its sighting and expires as soon as
  // the tick moves on.
  dlg_.m_u32IgnoreSameMS = 0;
  DecoderResult r = Code("ABC");
  EXPECT_EQ(_MyIgnoreSameFilter(&dlg_, &r), 1);
  // GetTickCount advances in steps of several milliseconds, so the test waits for a visible
  // change. Without that, both calls could fall into one tick and the second would be dropped.
  uint32_t u32Seen = GetTickCount();
  while (GetTickCount() == u32Seen) Sleep(1);
  EXPECT_EQ(_MyIgnoreSameFilter(&dlg_, &r), 1) << "more than 0 ms later";
  // One item means the expired one was deleted before the code was recorded again. Otherwise there
  // would be two.
  EXPECT_EQ(dlg_.IgnoreItems(), 1);
}

// Each sighting refreshes the tick: the expiry measures from the last sighting, not the first.
TEST_F(FiltersTest, IgnoreSameMeasuresFromTheLastSighting) {
  dlg_.m_u32IgnoreSameMS = 1000;
  DecoderResult refreshed = Code("refreshed"), stale = Code("stale");
  EXPECT_EQ(_MyIgnoreSameFilter(&dlg_, &refreshed), 1);
  EXPECT_EQ(_MyIgnoreSameFilter(&dlg_, &stale), 1);
  uint32_t u32First = GetTickCount();
  while (GetTickCount() == u32First) Sleep(1);
  // The wait makes this tick later than the sighting of "stale", and "refreshed" is seen again at
  // this tick or after it.
  uint32_t u32Second = GetTickCount();
  EXPECT_EQ(_MyIgnoreSameFilter(&dlg_, &refreshed), 0);
  // Passing the tick in avoids a real wait. If the two ticks were 5000 and 5016, expiry runs at
  // 6016: "stale" is then at least 1016 ms old and goes, while "refreshed" is at most 1000 ms old
  // and stays.
  _MyIgnoreSame(&dlg_, u32Second + 1000);
  EXPECT_EQ(dlg_.IgnoreItems(), 1);
  EXPECT_EQ(_MyIgnoreSameFilter(&dlg_, &refreshed), 0);
  EXPECT_EQ(_MyIgnoreSameFilter(&dlg_, &stale), 1);
}

TEST_F(FiltersTest, ExpiryDeletesEveryItemOlderThanTheTime) {
  dlg_.m_u32IgnoreSameMS = 50;
  for (const char* s : {"a", "b", "c"}) {
    DecoderResult r = Code(s);
    _MyIgnoreSameFilter(&dlg_, &r);
  }
  // Give every item one known sighting tick, so that a slow machine between the adds and the
  // expiry cannot move the boundary.
  const uint32_t u32Now = GetTickCount();
  // The handle is read as the list itself so that the items can be reached from its head. The
  // payload of each node is an IgnoreSameItem, and only its tick is overwritten.
  auto* pstList = static_cast<TQV_SLIST*>(dlg_.m_hndIgnoreSameSlist);
  for (TQV_SLIST_ITEM* p = pstList->pstHead; p != nullptr; p = p->pstNext)
    reinterpret_cast<IgnoreSameItem*>(p->pu8Data)->u32Tick = u32Now;
  _MyIgnoreSame(&dlg_, u32Now + 50);
  EXPECT_EQ(dlg_.IgnoreItems(), 3) << "exactly the time is not older";
  // All three neighbouring items expire in one call, so the walk has to carry on correctly after
  // deleting the item it stands on.
  _MyIgnoreSame(&dlg_, u32Now + 1000);
  EXPECT_EQ(dlg_.IgnoreItems(), 0);
}

TEST_F(FiltersTest, AFullIgnoreSameListLetsNewCodesThroughUnrecorded) {
  dlg_.m_u32TestDecodeMistakePreventionRetryTimes = 0;
  dlg_.m_u32IgnoreSameMS = 600000;
  for (int i = 0; i < 128; i++) {
    DecoderResult r = Code("C" + std::to_string(i));
    _MyIgnoreSameFilter(&dlg_, &r);
  }
  // Capture starts after the list is filled, so it covers just the two calls that find it full.
  tqv_test::LogCapture log;
  DecoderResult r = Code("new");
  EXPECT_EQ(_MyIgnoreSameFilter(&dlg_, &r), 1);
  // The second pass is the proof that nothing was recorded, as a recorded code would give 0 here.
  EXPECT_EQ(_MyIgnoreSameFilter(&dlg_, &r), 1);
  EXPECT_EQ(dlg_.IgnoreItems(), 128);
  EXPECT_TRUE(log.Lines().empty()) << "a full list is not reported";
}

// ---- the batch ------------------------------------------------------------------------------------

TEST_F(FiltersTest, ResultAddStoresNewCodesAndDropsDuplicates) {
  uint32_t u32Before = GetTickCount();
  EXPECT_EQ(_MyResultAdd(&dlg_, &g_stResultBatch, ptr(Code("one"))), 1);
  EXPECT_EQ(_MyResultAdd(&dlg_, &g_stResultBatch, ptr(Code("two"))), 1);
  // A duplicate also returns 1. The return value says that the code was dealt with, not that it
  // was stored, so the entries are checked separately.
  EXPECT_EQ(_MyResultAdd(&dlg_, &g_stResultBatch, ptr(Code("one"))), 1);
  EXPECT_EQ(Entries(), std::vector<std::string>({"one", "two"}));
  EXPECT_GE(g_stResultBatch.u32FirstTick, u32Before);
  EXPECT_GE(g_stResultBatch.u32LastAddTick, g_stResultBatch.u32FirstTick);
  EXPECT_NE(g_stResultBatch.s64FirstTime, 0);
  EXPECT_EQ(g_stResultBatch.apszText[2], nullptr);
}

TEST_F(FiltersTest, AWarnedCodeIsNeverAddedButOpensTheBatchTime) {
  dlg_.m_bWarnQR = 1;
  int64_t s64Before = _time64(nullptr);
  EXPECT_EQ(_MyResultAdd(&dlg_, &g_stResultBatch, ptr(Code("warned", 'U'))), 1);
  EXPECT_EQ(g_stResultBatch.u32Count, 0u);
  EXPECT_GE(g_stResultBatch.s64FirstTime, s64Before);
  // The batch can have its first time and tick set while it holds no code, so a count of 0 does
  // not mean that they are unset.
  EXPECT_NE(g_stResultBatch.u32FirstTick, 0u);
  int64_t s64First = g_stResultBatch.s64FirstTime;
  EXPECT_EQ(_MyResultAdd(&dlg_, &g_stResultBatch, ptr(Code("4006381333931", 'D'))), 1);
  EXPECT_EQ(Entries(), std::vector<std::string>({"4006381333931"}));
  EXPECT_EQ(g_stResultBatch.s64FirstTime, s64First);
}

TEST_F(FiltersTest, AFullBatchRefusesFurtherCodes) {
  for (int i = 0; i < 128; i++) {
    ASSERT_EQ(_MyResultAdd(&dlg_, &g_stResultBatch, ptr(Code("C" + std::to_string(i)))), 1);
  }
  tqv_test::LogCapture log;
  // The test for a full batch comes before the search for duplicates, so "C0" is refused although
  // the batch holds it.
  EXPECT_EQ(_MyResultAdd(&dlg_, &g_stResultBatch, ptr(Code("C0"))), 0) << "also a duplicate";
  EXPECT_EQ(_MyResultAdd(&dlg_, &g_stResultBatch, ptr(Code("more"))), 0);
  EXPECT_EQ(g_stResultBatch.u32Count, 128u);
  auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].level, "FAILED");
  EXPECT_EQ(lines[0].function, "_MyResultAdd");
  EXPECT_EQ(lines[0].message, "u32Count 128");
}

TEST_F(FiltersTest, GS1OutputForms) {
  // The literals are split because a hex escape takes in every hex digit that follows: "\x81"
  // joined to "01" would be read as one longer escape.
  const std::string gs1_128 = "\x81" "0109501101530003" "10ABC";
  // Field 10 has variable length, so the GS byte 0x1d ends it before field 17. Field 01 above has
  // a fixed 14 digits and needs no separator.
  const std::string gs1_dm = "10ABC\x1d" "17250101";
  struct Case {
    const char* name;
    uint32_t form;
    std::string data;
    char type, aim, mod;
    std::string entry;
  } cases[] = {
      {"GS1-128 raw", 0, gs1_128, 'B', 'C', '1', gs1_128},
      {"GS1-128 formatted", 1, gs1_128, 'B', 'C', '1', "(01)09501101530003(10)ABC"},
      {"GS1-128 without its lead byte", 2, gs1_128, 'B', 'C', '1', "0109501101530003" "10ABC"},
      {"GS1-128, unknown form", 3, gs1_128, 'B', 'C', '1', gs1_128},
      {"GS1-128 by its type letter alone", 1, gs1_128, 'B', 'd', '2', "(01)09501101530003(10)ABC"},
      {"GS1-128 that does not format", 1, "\x81" "23999", 'B', 'C', '1', "\x81" "23999"},
      {"GS1-128 without its lead byte keeps GS", 2, "\x81" "10A\x1d" "17250101", 'B', 'C', '1',
       "10A\x1d" "17250101"},
      {"empty GS1-128 without its lead byte", 2, "", 'B', 'C', '1', ""},
      {"empty GS1-128 formatted", 1, "", 'B', 'C', '1', ""},
      {"GS1 DataMatrix raw", 0, gs1_dm, 'V', 'd', '2', gs1_dm},
      {"GS1 DataMatrix formatted", 1, gs1_dm, 'V', 'd', '2', "(10)ABC(17)250101"},
      {"GS1 DataMatrix, form 2 keeps it raw", 2, gs1_dm, 'V', 'd', '2', gs1_dm},
      {"Data Matrix without GS1 modifier", 1, gs1_dm, 'V', 'd', '1', gs1_dm},
      {"QR code with GS1-like data", 1, "0109501101530003", 'U', 'Q', '1', "0109501101530003"},
  };
  // Form 1 formats and falls back to the raw bytes if that fails, form 2 drops the lead byte of a
  // GS1-128 code, and the other forms tested store the code as it is. Type 'B' alone marks
  // GS1-128, while Data Matrix counts as GS1 only with modifier '2'. An empty code still makes an
  // entry.
  for (const Case& c : cases) {
    _MyResultBatchClear(&g_stResultBatch);
    dlg_.m_u32GS1OutputType = c.form;
    EXPECT_EQ(_MyResultAdd(&dlg_, &g_stResultBatch, ptr(Code(c.data, c.type, c.aim, c.mod))), 1);
    EXPECT_EQ(Entries(), std::vector<std::string>({c.entry})) << c.name;
  }
}

// A GS1 code stored formatted differs from its own bytes, so the batch does not find it again.
TEST_F(FiltersTest, AFormattedGs1CodeIsNotFoundByTheDuplicateTest) {
  dlg_.m_u32GS1OutputType = 1;
  DecoderResult r = Code("10ABC", 'V', 'd', '2');
  _MyResultAdd(&dlg_, &g_stResultBatch, &r);
  _MyResultAdd(&dlg_, &g_stResultBatch, &r);
  EXPECT_EQ(Entries(), std::vector<std::string>({"(10)ABC", "(10)ABC"}));
  // Through the filters it enters once: ignore-same stops the repeat.
  _MyResultBatchClear(&g_stResultBatch);
  // Ignore-same works on the decoder result before any formatting, so it recognises "10ABC"
  // whatever text the batch stored. The threshold of 0 lets the first frame through.
  dlg_.m_u32TestDecodeMistakePreventionRetryTimes = 0;
  Frame({r});
  Frame({r});
  EXPECT_EQ(Entries(), std::vector<std::string>({"(10)ABC"}));
}

TEST_F(FiltersTest, BatchClearFreesEveryEntryAndZeroesTheBatch) {
  // Each code reaches the threshold of 2 at its second place in the frame, so one frame is enough
  // to store both.
  Frame({Code("a"), Code("b"), Code("a"), Code("b")});
  ASSERT_EQ(g_stResultBatch.u32Count, 2u);
  _MyResultBatchClear(&g_stResultBatch);
  ResultBatch stZero = {};
  // Comparing all the bytes also covers the entry pointers, the ticks and the first time, not just
  // the count.
  EXPECT_EQ(memcmp(&g_stResultBatch, &stZero, sizeof(stZero)), 0);
}

// ---- the warning test -----------------------------------------------------------------------------

TEST(WarnTest, AFrameIsWarnedWhenItHoldsACodeOfAWarnedSymbology) {
  struct Case {
    const char* name;
    // A pointer to member lets each row name its own switch. It is null in the row that leaves all
    // of them off.
    Relaxed<uint8_t> CVondrelSettings::*warn;  // switch set to 1, or none
    std::vector<char> types;
    uint8_t warned_before;
    // Set to the opposite of the expected value in most rows, so that a flag left over from the
    // previous frame cannot pass for a fresh answer.
    uint8_t this_frame_before;
    uint8_t expected;
  } cases[] = {
      {"EAN-13 warned", &CVondrelSettings::m_bWarnEAN13, {'U', 'D'}, 0, 0, 1},
      {"EAN-8 warned", &CVondrelSettings::m_bWarnEAN8, {'C'}, 0, 0, 1},
      {"UPC-A warned", &CVondrelSettings::m_bWarnUPCA, {'F'}, 0, 0, 1},
      {"UPC-E warned", &CVondrelSettings::m_bWarnUPCE, {'E'}, 0, 0, 1},
      {"QR warned", &CVondrelSettings::m_bWarnQR, {'U'}, 0, 0, 1},
      {"DM warned", &CVondrelSettings::m_bWarnDM, {'V'}, 0, 0, 1},
      {"Code 39 warned", &CVondrelSettings::m_bWarnCODE39, {'I'}, 0, 0, 1},
      {"other symbology", &CVondrelSettings::m_bWarnEAN13, {'U', 'C', 'B'}, 0, 1, 0},
      {"no switch on", nullptr, {'D'}, 0, 1, 0},
      {"GS1-128 has no switch", &CVondrelSettings::m_bWarnCODE39, {'B'}, 0, 1, 0},
      {"already warned in this batch", &CVondrelSettings::m_bWarnEAN13, {'U'}, 1, 1, 1},
  };
  for (const Case& c : cases) {
    // A new dialog for each row keeps the switch of an earlier row from staying on.
    PassDialog dlg;
    if (c.warn) dlg.*(c.warn) = 1;
    std::vector<DecoderResult> results;
    for (char t : c.types) results.push_back(Code("x", t));
    OutputPassState st;
    st.bWarned = c.warned_before;
    st.bWarnThisFrame = c.this_frame_before;
    _MyWarnTest(&dlg, results.data(), (uint32_t)results.size(), &st);
    EXPECT_EQ(st.bWarnThisFrame, c.expected) << c.name;
  }
}

}  // namespace
