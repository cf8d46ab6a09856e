// Package mode on decoder results made by hand: the centres, the scores, the choice of the top
// code and the waiting and selecting phases against the batch.
#include "scanner/scan_package_mode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "scanner/scan_filters.h"
#include "tests/scanner/pass_test_support.h"
#include "tqv/tqv_gs_1_profile.h"

namespace {

using pass_test::Bytes;
using pass_test::Code;
using pass_test::CodeAt;
using pass_test::PassDialog;

TEST(ResultCenterTest, MeanOfTheCornersTruncatedTowardZero) {
  struct Case {
    // Four corners as x, y pairs. The third row sums to 11 and 7, so the means 2.75 and 1.75
    // become 2 and 1. The row near -7 sums to -27, and -6.75 becomes -6, where rounding down would
    // give -7.
    int32_t corners[8];
    int32_t x, y;
  } cases[] = {
      {{0, 0, 10, 0, 10, 10, 0, 10}, 5, 5},
      {{0, 0, 1, 0, 1, 1, 1, 1}, 0, 0},            // 0.75, 0.5
      {{3, 1, 3, 2, 3, 2, 2, 2}, 2, 1},            // 2.75, 1.75
      {{-1, -3, 0, 0, 0, 0, 0, 0}, 0, 0},          // -0.25, -0.75: toward zero
      {{-7, -7, -7, -7, -7, -7, -6, -6}, -6, -6},  // -6.75
      {{1919, 1079, 1919, 1079, 1919, 1079, 1919, 1079}, 1919, 1079},
  };
  for (const Case& c : cases) {
    PackageItem item = {};
    _MyResultCenter(c.corners, &item);
    EXPECT_EQ(item.s32X, c.x) << c.corners[0] << "," << c.corners[1];
    EXPECT_EQ(item.s32Y, c.y) << c.corners[0] << "," << c.corners[1];
  }
}

std::vector<PackageItem> Items(std::initializer_list<std::pair<int32_t, int32_t>> centres) {
  std::vector<PackageItem> v;
  // The third field is the item's position in the list, taken from the size before the item is
  // appended.
  for (auto [x, y] : centres) v.push_back({x, y, (int32_t)v.size(), 0.0f});
  return v;
}

TEST(PackageScoresTest, TheCodeOffTheLineOfTheOthersScoresHighest) {
  auto items = Items({{100, 100}, {200, 100}, {300, 100}, {200, 300}});
  _MyPackageScores(items.data(), (uint32_t)items.size());
  // The off-line code lies 200 from the line through each pair of the three, each pair twice.
  EXPECT_EQ(items[3].f32Score, 6 * 200.0f);
  // The others stay well below 1200: each lies on the line through the remaining two of the row,
  // which adds 0, and the slanted or upright lines to the fourth code add about 558 for the outer
  // codes and 358 for the centre one.
  EXPECT_EQ(_MyPackageTop(items.data(), (uint32_t)items.size()), 3u);
}

// A score is built from the lines through pairs of other codes. With one or two codes there is no
// such pair, so the sum stays 0.
TEST(PackageScoresTest, OneOrTwoCodesScoreZero) {
  for (uint32_t n : {1u, 2u}) {
    auto items = Items({{10, 10}, {500, 300}});
    _MyPackageScores(items.data(), n);
    for (uint32_t i = 0; i < n; i++) EXPECT_EQ(items[i].f32Score, 0.0f) << n;
    EXPECT_EQ(_MyPackageTop(items.data(), n), 0u) << "ties go to the first";
  }
}

// Comparisons with a NaN are false, so a NaN can neither replace the best score so far nor be
// replaced once it is the first. In {1, nan, 4} the best stays 1 past the NaN and then 4 beats it.
TEST(PackageScoresTest, TopItemTiesAndScoresThatAreNotNumbers) {
  const float nan = std::nanf("");
  struct Case {
    const char* name;
    std::vector<float> scores;
    uint32_t top;
  } cases[] = {
      {"largest wins", {1, 5, 3}, 1},
      {"ties go to the earlier", {2, 7, 7, 1}, 1},
      {"a later score that is not a number never wins", {1, nan, 0.5f}, 0},
      {"a first score that is not a number is never replaced", {nan, 9, 100}, 0},
      {"after a non-number the largest still wins", {1, nan, 4}, 2},
  };
  for (const Case& c : cases) {
    std::vector<PackageItem> items;
    for (float f : c.scores) items.push_back({0, 0, (int32_t)items.size(), f});
    EXPECT_EQ(_MyPackageTop(items.data(), (uint32_t)items.size()), c.top) << c.name;
  }
}

TEST(PackageScoresTest, TwoCoincidingOtherCentresMakeTheScoreNotANumber) {
  // The two other centres seen from the first item are the same point, so no line runs through
  // them and its distance is undefined. Being first, that item then stays on top.
  auto items = Items({{0, 0}, {5, 5}, {5, 5}});
  _MyPackageScores(items.data(), 3);
  EXPECT_TRUE(std::isnan(items[0].f32Score));
  EXPECT_EQ(_MyPackageTop(items.data(), 3), 0u);
}

class PackageModeTest : public ::testing::Test {
 protected:
  void SetUp() override { _MyResultBatchClear(&g_stResultBatch); }
  void TearDown() override { _MyResultBatchClear(&g_stResultBatch); }

  // One frame through package mode; returns the codes that remain.
  std::vector<std::string> Frame(std::vector<DecoderResult> results) {
    uint32_t n = (uint32_t)results.size();
    // Package mode works in place: it leaves the codes to keep at the front of the array and
    // lowers n. The retry count belongs to the caller and has to persist from frame to frame.
    _MyPackageMode(&dlg_, &g_stResultBatch, results.data(), &n, &retry_);
    std::vector<std::string> kept;
    for (uint32_t i = 0; i < n; i++) kept.push_back(Bytes(results[i]));
    return kept;
  }
  // Goes straight to the batch, past both filters, so one call is enough to store a code.
  void AddToBatch(const std::string& s) { _MyResultAdd(&dlg_, &g_stResultBatch, ptr(Code(s))); }
  static const DecoderResult* ptr(const DecoderResult& r) { return &r; }

  // Three codes in a row and one well below the centre one: the package's middle pack.
  static std::vector<DecoderResult> Package() {
    // The code off the row is second in the list, so choosing it cannot be confused with the rule
    // that ties go to the first.
    return {CodeAt("left", 100, 100), CodeAt("middle", 200, 300), CodeAt("centre", 200, 100),
            CodeAt("right", 300, 100)};
  }

  PassDialog dlg_;
  uint32_t retry_ = 0;
};

TEST_F(PackageModeTest, ModesKeepTheMiddlePackOrTheSmallPacks) {
  struct Case {
    uint32_t mode;
    std::vector<std::string> kept;
  } cases[] = {
      {1, {"middle"}},
      {2, {"left", "centre", "right"}},
      {3, {"left", "middle", "centre", "right"}},
  };
  // Mode 1 keeps the top code, mode 2 the rest in their order, and mode 3 all of them. The batch
  // is empty, which counts as fully held by the frame.
  for (const Case& c : cases) {
    dlg_.m_u32PackageMode = c.mode;
    dlg_.m_u32TestPackageModeRetryCount = 0;
    retry_ = 0;
    EXPECT_EQ(Frame(Package()), c.kept) << "mode " << c.mode;
  }
}

// A single code is itself the top one, so mode 2 leaves nothing. Two codes tie at 0 and the first
// is taken as top.
TEST_F(PackageModeTest, OneAndTwoCodes) {
  dlg_.m_u32TestPackageModeRetryCount = 1;
  struct Case {
    uint32_t mode;
    std::vector<DecoderResult> frame;
    std::vector<std::string> kept;
  } cases[] = {
      {1, {CodeAt("only", 50, 50)}, {"only"}},
      {2, {CodeAt("only", 50, 50)}, {}},
      {1, {CodeAt("first", 50, 50), CodeAt("second", 400, 300)}, {"first"}},
      {2, {CodeAt("first", 50, 50), CodeAt("second", 400, 300)}, {"second"}},
  };
  for (const Case& c : cases) {
    dlg_.m_u32PackageMode = c.mode;
    EXPECT_EQ(Frame(c.frame), c.kept) << "mode " << c.mode << " codes " << c.frame.size();
  }
}

TEST_F(PackageModeTest, WaitsForTheRetryCountOfFramesHoldingTheBatch) {
  struct Case {
    uint32_t retry_count;
    int first_selected;  // the frame that is selected first
  } cases[] = {{0, 1}, {1, 1}, {2, 2}, {10, 10}};
  for (const Case& c : cases) {
    dlg_.m_u32PackageMode = 1;
    dlg_.m_u32TestPackageModeRetryCount = c.retry_count;
    retry_ = 0;
    // Runs one frame beyond the first selected one to show that selection goes on. With a count of
    // 2 the frames give nothing, a selection and again a selection.
    for (int frame = 1; frame <= c.first_selected + 1; frame++) {
      auto kept = Frame(Package());
      EXPECT_EQ(kept.empty(), frame < c.first_selected)
          << "retry count " << c.retry_count << " frame " << frame;
      EXPECT_EQ(retry_, (uint32_t)frame) << "the count goes on while selecting";
    }
  }
}

TEST_F(PackageModeTest, AFrameWithoutTheWholeBatchRestartsTheWait) {
  dlg_.m_u32PackageMode = 1;
  dlg_.m_u32TestPackageModeRetryCount = 3;
  AddToBatch("middle");
  AddToBatch("left");
  EXPECT_TRUE(Frame(Package()).empty());
  EXPECT_TRUE(Frame(Package()).empty());
  EXPECT_EQ(Frame(Package()), std::vector<std::string>({"middle"}));
  // A partial view (the batch's "left" missing), then fewer codes than the batch.
  auto partial = Package();
  // Removes "left", which the batch holds. The frame still has more codes than the batch, so it is
  // the search for each entry that fails, not a comparison of counts.
  partial.erase(partial.begin());
  EXPECT_TRUE(Frame(partial).empty());
  EXPECT_EQ(retry_, 0u);
  EXPECT_TRUE(Frame({CodeAt("middle", 200, 300)}).empty());
  EXPECT_EQ(retry_, 0u);
  // The count restarted at 0, so three whole frames are needed again before one is selected.
  EXPECT_TRUE(Frame(Package()).empty());
  EXPECT_TRUE(Frame(Package()).empty());
  EXPECT_EQ(Frame(Package()), std::vector<std::string>({"middle"}));
}

TEST_F(PackageModeTest, ABatchEntryMatchesOnlyACodeOfTheSameLength) {
  dlg_.m_u32PackageMode = 1;
  dlg_.m_u32TestPackageModeRetryCount = 0;
  AddToBatch("left");
  auto frame = Package();
  // A comparison over the entry's own 4 bytes would match "left!". With a retry count of 0 a match
  // would be selected at once, so the empty result comes from the length.
  frame[0] = CodeAt("left!", 100, 100);
  EXPECT_TRUE(Frame(frame).empty());
  EXPECT_EQ(retry_, 0u);
}

TEST_F(PackageModeTest, AFormattedGs1EntryIsNeverFoundInAFrame) {
  dlg_.m_u32PackageMode = 1;
  dlg_.m_u32TestPackageModeRetryCount = 0;
  dlg_.m_u32GS1OutputType = 1;
  alignas(8) static uint8_t au8Profile[10240];
  TQV_GS_1_PROFILE_PARAMS stParams = {};
  // The handle is global, so it is saved here and put back at the end, to keep later tests off the
  // profile made for this one.
  TQV_HANDLE hndSaved = g_hndGs1Profile;
  g_hndGs1Profile = TQV_GS_1_PROFILE_Init(&stParams, au8Profile, sizeof(au8Profile));
  DecoderResult dm = CodeAt("10ABC", 100, 100);
  dm.cType = 'V', dm.cAimCode = 'd', dm.cAimModifier = '2';
  _MyResultAdd(&dlg_, &g_stResultBatch, &dm);
  ASSERT_STREQ(g_stResultBatch.apszText[0], "(10)ABC");
  // The batch holds "(10)ABC" while the frame offers "10ABC", so the frame does not count as
  // holding the batch and nothing is selected, even with a retry count of 0.
  EXPECT_TRUE(Frame({dm, CodeAt("other", 300, 300)}).empty());
  g_hndGs1Profile = hndSaved;
}

}  // namespace
