// The GS1 AI table and the formatter that puts each AI in parentheses before its value.
#include "tqv/tqv_gs_1_profile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/tqv/tqv_log_capture.h"

namespace {

using tqv_test::FatalLines;
using tqv_test::LogCapture;
using tqv_test::LogLine;

// Byte that ends a variable-length value. It stays a separate string because a hex escape takes in
// every hex digit after it: "\x1D17" in one literal would not be GS followed by "17".
const std::string GS = "\x1D";
// Lead byte that an input of kind 1 has to start with; it does not appear in the output. Inputs of
// kind 2 start directly with an AI.
const std::string FNC1 = "\x81";

// Builds a new table for each test in a buffer the fixture owns, so a test may damage a row
// without affecting the next one.
class Gs1 : public ::testing::Test {
 protected:
  void SetUp() override {
    TQV_GS_1_PROFILE_PARAMS stParams{};
    // A non-zero fill makes a field that Init leaves alone visible: the check of the unused rows
    // below expects NULL and 0, which this pattern can never give.
    std::memset(buffer_, 0xCD, sizeof(buffer_));
    hnd_ = TQV_GS_1_PROFILE_Init(&stParams, buffer_, sizeof(buffer_));
    // The handle is the buffer's own address. Profile() relies on that when it views the same
    // bytes as the record.
    ASSERT_EQ(hnd_, static_cast<TQV_HANDLE>(buffer_));
  }
  TQV_GS_1_PROFILE* Profile() { return reinterpret_cast<TQV_GS_1_PROFILE*>(buffer_); }

  // Has to hold a whole TQV_GS_1_PROFILE, otherwise Init returns NULL and SetUp stops the test.
  // The alignment is needed because the record, which contains pointers, is accessed in place.
  alignas(8) uint8_t buffer_[10240];  // the main program's block
  TQV_HANDLE hnd_ = nullptr;
};

// Checks chosen rows by their index, so a row inserted or removed in the middle shifts the later
// ones and fails here even if its own content is right.
TEST_F(Gs1, TableHas129RowsInMatchingOrder) {
  const TQV_GS_1_PROFILE* p = Profile();
  EXPECT_EQ(p->u32ValidMagie, TQV_GS_1_PROFILE_VALID_MAGIE);
  EXPECT_EQ(p->u8Reserved, 0);
  ASSERT_EQ(p->u32ProfilesCount, 129u);
  // The indicator is 1 when one more digit follows the AI text in the input, and the AI length
  // includes that digit: "310" has length 4 and matches input such as "3103".
  struct Row {
    uint32_t index;
    const char* ai;
    uint32_t indicator, aiLen, min, max;
  } rows[] = {
      {0, "00", 0, 2, 18, 18},     {1, "01", 0, 2, 14, 14},     {2, "02", 0, 2, 14, 14},
      {3, "10", 0, 2, 0, 20},      {6, "13", 0, 2, 6, 6},       {7, "15", 0, 2, 6, 6},
      {11, "22", 0, 2, 0, 29},     {12, "240", 0, 3, 0, 30},    {14, "242", 0, 3, 0, 6},
      {17, "253", 0, 3, 13, 30},   {19, "30", 0, 2, 0, 8},      {20, "310", 1, 4, 6, 6},
      {49, "339", 1, 4, 6, 6},     {79, "369", 1, 4, 6, 6},     {80, "37", 0, 2, 0, 8},
      {81, "390", 1, 4, 0, 15},    {82, "391", 1, 4, 3, 18},    {84, "393", 1, 4, 3, 18},
      {87, "402", 0, 3, 17, 17},   {89, "410", 0, 3, 13, 13},   {94, "415", 0, 3, 13, 13},
      {96, "421", 0, 3, 3, 12},    {99, "424", 0, 3, 3, 3},     {101, "426", 0, 3, 3, 3},
      {102, "7001", 0, 4, 13, 13}, {103, "7002", 0, 4, 0, 30},  {104, "703", 1, 4, 3, 30},
      {105, "7003", 0, 4, 10, 10}, {106, "8001", 0, 4, 14, 14}, {112, "8007", 0, 4, 0, 30},
      {113, "8008", 0, 4, 8, 12},  {114, "8018", 0, 4, 18, 18}, {115, "8020", 0, 4, 0, 25},
      {116, "8100", 0, 4, 1, 6},   {118, "8102", 0, 4, 2, 2},   {119, "90", 0, 2, 0, 30},
      {128, "99", 0, 2, 0, 30},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.ai);
    const TQV_GS_1_PROFILE_ITEM& it = p->astItem[r.index];
    EXPECT_STREQ(it.pszAi, r.ai);
    EXPECT_EQ(it.u32Indicator, r.indicator);
    EXPECT_EQ(it.u32AiLen, r.aiLen);
    EXPECT_EQ(it.u32MinValueSize, r.min);
    EXPECT_EQ(it.u32MaxValueSize, r.max);
  }
  // Every row: an AI length that covers the text (plus the indicator digit), min <= max.
  for (uint32_t i = 0; i < p->u32ProfilesCount; ++i) {
    const TQV_GS_1_PROFILE_ITEM& it = p->astItem[i];
    // For "310" this is 3 + 1 = 4, for "8018" it is 4 + 0 = 4. A length that disagrees with the
    // text would split the input between AI and value at the wrong place.
    EXPECT_EQ(std::strlen(it.pszAi) + it.u32Indicator, it.u32AiLen) << i;
    EXPECT_LE(it.u32MinValueSize, it.u32MaxValueSize) << i;
  }
  // Rows past the count have to be cleared by Init itself, since SetUp filled the buffer with 0xCD
  // beforehand.
  for (uint32_t i = p->u32ProfilesCount; i < TQV_GS_1_PROFILE_MAX_ITEMS; ++i) {
    EXPECT_EQ(p->astItem[i].pszAi, nullptr) << i;
    EXPECT_EQ(p->astItem[i].u32AiLen, 0u) << i;
  }
}

TEST(Gs1Init, RefusesANullParameterRecordAndASmallBuffer) {
  // Exactly the size of the record, so that one byte less is the largest size that must be
  // refused.
  alignas(8) static uint8_t buffer[sizeof(TQV_GS_1_PROFILE)];
  // A non-zero value, so that the last check can tell a copied reserved byte from one that was
  // merely cleared.
  TQV_GS_1_PROFILE_PARAMS stParams{7};
  {
    LogCapture log;
    EXPECT_EQ(TQV_GS_1_PROFILE_Init(nullptr, buffer, sizeof(buffer)), nullptr);
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0].message, "_pParams is NULL");
  }
  {
    LogCapture log;
    EXPECT_EQ(TQV_GS_1_PROFILE_Init(&stParams, buffer, sizeof(buffer) - 1), nullptr);
    // The size is sufficient here, so only the NULL address can be the reason for the refusal.
    EXPECT_EQ(TQV_GS_1_PROFILE_Init(&stParams, nullptr, sizeof(buffer)), nullptr);
    std::vector<LogLine> lines = log.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].message, "_u32BufferSize " + std::to_string(sizeof(buffer) - 1));
    EXPECT_EQ(lines[1].message, "_pBuffer is NULL");
  }
  // The reserved byte is kept.
  ASSERT_EQ(TQV_GS_1_PROFILE_Init(&stParams, buffer, sizeof(buffer)), buffer);
  // Init has to store the parameter after any clearing of the buffer, or this would read 0.
  EXPECT_EQ(reinterpret_cast<TQV_GS_1_PROFILE*>(buffer)->u8Reserved, 7);
}

// One call of the formatter with everything expected from it. The output size comes last with a
// default, so only the cases about a tight output name it.
struct FormatCase {
  const char* name;
  // Cast to TQV_BAR_TYPE_E for the call. Kind 1 expects the FNC1 lead byte, kind 2 does not, and
  // the values 0 and 3 are refused in a later test.
  int kind;
  std::string in;
  int result;
  std::string text;     // the output up to its first zero (also on failure: fields written so far)
  std::string failure;  // the last FAILED message, "" when none is expected
  uint32_t outSize = 256;
};

// GoogleTest finds this overload by the argument's type and prints the case name in its messages
// instead of a dump of the object's bytes.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class Gs1Format : public Gs1, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(Gs1Format, Rewrites) {
  const FormatCase& c = GetParam();
  // Input and output exactly as long as given, so that a read or write past them is caught.
  std::vector<uint8_t> in(c.in.begin(), c.in.end());
  // Filled with a non-zero letter, so the zeros expected after the text must come from the
  // formatter.
  std::vector<char> out(c.outSize, 'Z');
  // Made after SetUp has run Init, so the line counts below cover the formatter call alone.
  LogCapture log;
  int r = TQV_GS_1_PROFILE_Format(hnd_, static_cast<TQV_BAR_TYPE_E>(c.kind), in.data(),
                                  static_cast<uint32_t>(in.size()), out.data(), c.outSize);
  EXPECT_EQ(r, c.result);
  std::vector<LogLine> lines = log.Lines();
  // An empty failure text means success only together with result 1. IndicatorThatIsNoDigit has
  // result 0 and an empty text, so it goes on to the checks below, which expect one FAILED line
  // with an empty message.
  if (c.failure.empty() && c.result == 1) {
    EXPECT_TRUE(lines.empty());
    // Strictly greater, because a terminating zero must fit too: "(10)" has 4 characters and needs
    // an output of 5. It also keeps the next comparison inside the vector.
    ASSERT_GT(c.outSize, c.text.size());
    EXPECT_EQ(std::string(out.data(), c.text.size()), c.text);
    // The whole rest of the output must be zero, not just the byte after the text.
    for (uint32_t i = static_cast<uint32_t>(c.text.size()); i < c.outSize; ++i) ASSERT_EQ(out[i], 0) << i;
    return;
  }
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, "FAILED");
  EXPECT_EQ(lines[0].function, "TQV_GS_1_PROFILE_Format");
  EXPECT_EQ(lines[0].message, c.failure);
  // The search for the zero is bounded by the output size. On failure the text keeps what was
  // finished before the error: "0112345" leaves "(01)", as the AI is written before its value is
  // found too short.
  EXPECT_EQ(std::string(out.data(), strnlen(out.data(), c.outSize)), c.text);
}

// Exactly the 14 characters that the fixed-length AI 01 takes.
const std::string kDigits14 = "12345678901234";
// Exactly the maximum of AI 10. One more character before a GS gives a value of 21 and a failure.
const std::string k20 = "ABCDEFGHIJKLMNOPQRST";

// Limits are tried from both sides. AI 10 followed by 20 characters ends without a GS, so "17" is
// read as the next AI, while "UVWXY" there matches no row. AI 253 with 12 characters before a GS
// is under its minimum of 13. For the output, "10" needs two parentheses, two digits and a zero: 4
// bytes fail, 5 succeed, and in 5 bytes even the one-character value "A" no longer fits. Case
// names become test names, so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Fields, Gs1Format,
    ::testing::Values(
        FormatCase{"Gs1_128FixedThenVariableAtTheEnd", 1, FNC1 + "01" + kDigits14 + "10ABC", 1,
                   "(01)" + kDigits14 + "(10)ABC", ""},
        FormatCase{"GsEndsAVariableValueAndIsNotCopied", 2, "10ABC" + GS + "17123456", 1, "(10)ABC(17)123456", ""},
        FormatCase{"IndicatorDigitIsPartOfTheAi", 2, "3103123456", 1, "(3103)123456", ""},
        FormatCase{"IndicatorThatIsNoDigit", 2, "310X123456", 0, "", ""},
        FormatCase{"EmptyValueOfAnAiWithMinimumZero", 2, "10" + GS + "17123456", 1, "(10)(17)123456", ""},
        FormatCase{"AiAloneAtTheEnd", 2, "10", 1, "(10)", ""},
        FormatCase{"TrailingGsIsConsumed", 2, "10ABC" + GS, 1, "(10)ABC", ""},
        FormatCase{"FixedValueTooShort", 2, "0112345", 0, "(01)", "u32InCurrLeftCount 5"},
        FormatCase{"VariableValueLongerThanItsMaximum", 2, "10" + k20 + "U" + GS, 0, "(10)",
                   "u32CopySize 21, u32MinValueSize 0, u32MaxValueSize 20"},
        FormatCase{"VariableValueAtItsMaximumRunsIntoTheNextAi", 2, "10" + k20 + "17123456", 1,
                   "(10)" + k20 + "(17)123456", ""},
        FormatCase{"VariableValueAtItsMaximumFollowedByNoAi", 2, "10" + k20 + "UVWXY", 0, "(10)" + k20,
                   "bFound 0"},
        FormatCase{"NoRowMatches", 2, "23123", 0, "", "bFound 0"},
        FormatCase{"AiLongerThanTheRemainingInput", 2, "310", 0, "", "bFound 0"},
        FormatCase{"VariableValueShorterThanItsMinimum", 2, "253ABCDE", 0, "(253)", "u32InCurrLeftCount 5"},
        FormatCase{"GsBeforeTheMinimum", 2, "253" + std::string(12, 'A') + GS + "ABC", 0, "(253)",
                   "u32CopySize 12, u32MinValueSize 13, u32MaxValueSize 30"},
        FormatCase{"FixedValueIsCopiedWhateverItHolds", 2, "1712" + GS + "456", 1, "(17)12" + GS + "456", ""},
        FormatCase{"TwoGsInARow", 2, "10ABC" + GS + GS + "17123456", 0, "(10)ABC", "bFound 0"},
        FormatCase{"FourDigitAiBeforeTheThreeDigitOneThatStartsLikeIt", 2, "70031234567890", 1,
                   "(7003)1234567890", ""},
        FormatCase{"ThreeDigitAiWithIndicatorAmongTheFourDigitOnes", 2, "7031ABC", 1, "(7031)ABC", ""},
        FormatCase{"Gs1_128WithTheLeadByteOnly", 1, FNC1, 1, "", ""},
        FormatCase{"OutputOfAiLengthPlusTwoFailsAtTheFirstField", 2, "10", 0, "", "u32OutCurrLeftCount 4", 4},
        FormatCase{"OutputOfAiLengthPlusThreeHoldsAnEmptyValue", 2, "10", 1, "(10)", "", 5},
        FormatCase{"OutputOfAiLengthPlusThreeWithAVariableValue", 2, "10A", 0, "(10)",
                   "u32OutCurrLeftCount 1, u32CopySize 1", 5},
        FormatCase{"OutputOfAiLengthPlusThreeWithAFixedValue", 2, "17123456", 0, "(17)",
                   "u32OutCurrLeftCount 1", 5},
        FormatCase{"OutputOfTwiceTheInput", 2, "10AB", 1, "(10)AB", "", 8}),
    [](const ::testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

// Refusals that happen before anything is written: the output keeps what it held.
TEST_F(Gs1, RefusedInputKindsLeaveTheOutputUntouched) {
  // Each case breaks one precondition: a wrong lead byte for kind 1, an empty input, and a kind on
  // either side of the two accepted ones.
  struct Case {
    int kind;
    std::string in;
    const char* failure;
  } cases[] = {
      {1, "A10", "_pu8In[0] 0x41"},
      {1, "", "_u32InSize 0"},
      {3, "10ABC", "_enBarType 3"},
      {0, "10ABC", "_enBarType 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failure);
    std::vector<uint8_t> in(c.in.begin(), c.in.end());
    char out[16];
    // Tells an untouched output from a cleared one. A failure inside the fields, such as
    // NoRowMatches, does leave a zero in the first byte.
    std::memset(out, 'Z', sizeof(out));
    LogCapture log;
    EXPECT_EQ(TQV_GS_1_PROFILE_Format(hnd_, static_cast<TQV_BAR_TYPE_E>(c.kind), in.data(),
                                      static_cast<uint32_t>(in.size()), out, sizeof(out)),
              0);
    std::vector<LogLine> lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message, c.failure);
    for (char ch : out) EXPECT_EQ(ch, 'Z');
  }
}

TEST_F(Gs1, BadHandlesAreRefused) {
  // As large as a real record, so reading its validity word stays in bounds; being all zero, that
  // word appears as 00000000 in the message.
  alignas(8) uint8_t bad[sizeof(TQV_GS_1_PROFILE)] = {};
  struct Case {
    TQV_HANDLE hnd;
    const char* first;
  } cases[] = {
      {nullptr, "_pstGs1Profile is NULL"},
      {bad, "u32ValidMagie is 00000000, expect 44283cfb"},
  };
  const uint8_t in[] = {'1', '0'};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    char out[16] = {};
    LogCapture log;
    EXPECT_EQ(TQV_GS_1_PROFILE_Format(c.hnd, TQV_BAR_TYPE_GS1_DATAMATRIX, in, 2, out, sizeof(out)), 0);
    std::vector<LogLine> lines = log.Lines();
    // The validity check logs the reason first, then the formatter logs that it refused the
    // handle.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].function, "_GS_1_PROFILE_IsValid");
    EXPECT_EQ(lines[0].message, c.first);
    EXPECT_EQ(lines[1].function, "TQV_GS_1_PROFILE_Format");
    EXPECT_EQ(lines[1].message, "_hndGs1Profile is not valid");
  }
}

TEST_F(Gs1, OneBadCodeDoesNotAffectTheNext) {
  char out[64];
  // Both inputs are 5 bytes long, which is the length passed in the two calls.
  const std::string bad = "23123", good = "10ABC";
  EXPECT_EQ(TQV_GS_1_PROFILE_Format(hnd_, TQV_BAR_TYPE_GS1_DATAMATRIX,
                                    reinterpret_cast<const uint8_t*>(bad.data()), 5, out, sizeof(out)),
            0);
  EXPECT_EQ(TQV_GS_1_PROFILE_Format(hnd_, TQV_BAR_TYPE_GS1_DATAMATRIX,
                                    reinterpret_cast<const uint8_t*>(good.data()), 5, out, sizeof(out)),
            1);
  // The same output array is used again, so nothing from the failed call may remain in it.
  EXPECT_STREQ(out, "(10)ABC");
}

TEST_F(Gs1, ARowWithMinimumAboveMaximumStops) {
  // Row 3 is AI 10, whose maximum is 20. The change is made before the child process starts
  // working, so the child sees it through the same handle.
  Profile()->astItem[3].u32MinValueSize = 30;  // AI 10: 30 to 20
  std::vector<LogLine> lines = FatalLines([&] {
    char out[32];
    const uint8_t in[] = {'1', '0', 'A'};
    TQV_GS_1_PROFILE_Format(hnd_, TQV_BAR_TYPE_GS1_DATAMATRIX, in, sizeof(in), out, sizeof(out));
  });
  // An empty list means that the child left no readable "assert.txt". Stopping here is needed
  // because back() on an empty vector is undefined.
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().level, "ASSERT");
  EXPECT_EQ(lines.back().message, "u32MinValueSize 30, u32MaxValueSize 20");
}

}  // namespace
