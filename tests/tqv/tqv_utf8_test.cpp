// UTF-8 checks and the FNC1 lead a GS1-128 entry loses when it goes out as text.
#include <gtest/gtest.h>

#include <string>

#include "tqv/tqv_utf8.h"

namespace {

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }
uint32_t Size(const std::string& s) { return static_cast<uint32_t>(s.size()); }

TEST(Utf8, ValidAndInvalidTexts) {
  struct Case {
    const char* name;
    std::string text;
    int valid;
  } cases[] = {
      {"empty", "", 1},
      {"ascii with GS", "0112345\x1d" "10AB", 1},
      {"two-byte", "\xC3\xA9", 1},
      {"chinese", "批扫", 1},
      {"four-byte max", "\xF4\x8F\xBF\xBF", 1},
      {"lone continuation", "\x80", 0},
      {"FNC1 lead", "\x81" "01", 0},
      {"overlong two-byte", "\xC0\xAF", 0},
      {"overlong three-byte", "\xE0\x80\xAF", 0},
      {"surrogate", "\xED\xA0\x80", 0},
      {"past U+10FFFF", "\xF4\x90\x80\x80", 0},
      {"cut short", "\xE6\x89", 0},
      {"GBK", "\xC5\xFA", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(TQV_UTF8_IsValid(Bytes(c.text), Size(c.text)), c.valid) << c.name;
}

TEST(Utf8, CharacterLengthNeverReadsPastTheSize) {
  const std::string three = "\xE6\x89\xAB";
  EXPECT_EQ(TQV_UTF8_CharLength(Bytes(three), 3), 3u);
  EXPECT_EQ(TQV_UTF8_CharLength(Bytes(three), 2), 0u);
  EXPECT_EQ(TQV_UTF8_CharLength(Bytes(three), 0), 0u);
}

TEST(Utf8, Fnc1LeadIsDroppedOnlyBeforeText) {
  struct Case {
    const char* name;
    std::string text;
    uint32_t drop;
  } cases[] = {
      {"GS1-128", "\x81" "0112345678901231\x1d" "10AB", 1},
      {"lead alone", "\x81", 1},
      {"no lead", "0112345678901231", 0},
      {"lead before other bytes", "\x81\xC5\xFA", 0},
      {"empty", "", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(TQV_UTF8_Fnc1LeadToDrop(Bytes(c.text), Size(c.text)), c.drop) << c.name;
}

}  // namespace
