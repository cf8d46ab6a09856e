// Outline drawing: which pixels a line writes, in which bytes, for every format and at the edges.
#include "tqv/tqv_draw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr uint8_t kBackground = 0x77;
constexpr size_t kGuard = 64;  // bytes after the frame that must never change

// A frame of w x h pixels of bpp bytes, followed by guard bytes.
struct Frame {
  Frame(uint32_t format, uint16_t w, uint16_t h, size_t bpp)
      : bytes(static_cast<size_t>(w) * h * bpp + kGuard, kBackground), bpp(bpp) {
    f.u32Format = format;
    f.pu8Pixels = bytes.data();
    f.u16Width = w;
    f.u16Height = h;
  }
  // Pixels (x, y) whose bytes differ from the background.
  std::set<std::pair<int, int>> Written() const {
    std::set<std::pair<int, int>> out;
    for (int y = 0; y < f.u16Height; ++y)
      for (int x = 0; x < f.u16Width; ++x)
        for (size_t b = 0; b < bpp; ++b)
          if (bytes[(static_cast<size_t>(y) * f.u16Width + x) * bpp + b] != kBackground) out.insert({x, y});
    return out;
  }
  bool GuardIntact() const {
    for (size_t i = bytes.size() - kGuard; i < bytes.size(); ++i)
      if (bytes[i] != kBackground) return false;
    return true;
  }
  void Draw(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1, uint16_t t, uint32_t color = 1) {
    TQV_DRAW_LINE line{x0, y0, x1, y1, t, color};
    TQV_DRAW_Line(&f, &line);
  }
  std::vector<uint8_t> bytes;
  size_t bpp;
  TQV_DRAW_FRAME f{};
};

using Pixels = std::set<std::pair<int, int>>;

Pixels Shifted(const Pixels& in, int dx, int dy) {
  Pixels out;
  for (auto [x, y] : in) out.insert({x + dx, y + dy});
  return out;
}

const int kRows[11] = {10, 10, 10, 11, 11, 11, 11, 11, 12, 12, 12};

Pixels ExampleLine() {
  Pixels p;
  for (int i = 0; i < 11; ++i) p.insert({10 + i, kRows[i]});
  return p;
}

TEST(DrawLine, MostlyHorizontalLineStepsRowsByTheError) {
  Frame fr(7, 32, 24, 1);
  fr.Draw(10, 10, 20, 12, 1);
  EXPECT_EQ(fr.Written(), ExampleLine());
  EXPECT_EQ(fr.bytes[10 * 32 + 10], 0);  // colour 1 is black in a grey frame
}

TEST(DrawLine, ReversedEndsStepBackwards) {
  Frame fr(7, 32, 24, 1);
  fr.Draw(20, 12, 10, 10, 1);
  Pixels p;
  for (int i = 0; i < 11; ++i) p.insert({20 - i, 22 - kRows[i]});  // rows 12, 12, 12, 11 ... 10
  EXPECT_EQ(fr.Written(), p);
}

TEST(DrawLine, ThickHorizontalLineGrowsDownwards) {
  Frame fr(7, 32, 24, 1);
  fr.Draw(10, 10, 20, 12, 3);
  Pixels want = ExampleLine();
  for (auto& q : Shifted(ExampleLine(), 0, 1)) want.insert(q);
  for (auto& q : Shifted(ExampleLine(), 0, 2)) want.insert(q);
  EXPECT_EQ(fr.Written(), want);
  EXPECT_EQ(want.size(), 33u);
}

TEST(DrawLine, EqualSlopeCountsAsVerticalAndGrowsToTheRight) {
  Frame fr(7, 16, 16, 1);
  fr.Draw(0, 0, 4, 4, 2);
  Pixels want;
  for (int i = 0; i <= 4; ++i) {
    want.insert({i, i});
    want.insert({i + 1, i});
  }
  EXPECT_EQ(fr.Written(), want);
}

TEST(DrawLine, ZeroLengthLineWritesOnePixelPerCopy) {
  Frame fr(7, 16, 16, 1);
  fr.Draw(3, 3, 3, 3, 3);
  EXPECT_EQ(fr.Written(), (Pixels{{3, 3}, {4, 3}, {5, 3}}));
}

TEST(DrawLine, ThicknessZeroDrawsAsOneAndIsWrittenBack) {
  Frame fr(7, 32, 24, 1);
  TQV_DRAW_LINE line{10, 10, 20, 12, 0, 1};
  TQV_DRAW_Line(&fr.f, &line);
  EXPECT_EQ(line.u16Thickness, 1);
  EXPECT_EQ(fr.Written(), ExampleLine());
}

TEST(DrawLineEdges, ThickLinesAtTheLastColumnAndRowStayInside) {
  struct Case {
    const char* name;
    uint16_t x0, y0, x1, y1;
    Pixels want;
  };
  const uint16_t W = 20, H = 10;
  Pixels column, row;
  for (int y = 2; y <= 7; ++y) column.insert({W - 1, y});
  for (int x = 3; x <= 15; ++x) row.insert({x, H - 1});
  const Case cases[] = {
      {"vertical at column W-1", W - 1, 2, W - 1, 7, column},
      {"horizontal on row H-1", 3, H - 1, 15, H - 1, row},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Frame fr(7, W, H, 1);
    fr.Draw(c.x0, c.y0, c.x1, c.y1, 5);
    EXPECT_EQ(fr.Written(), c.want);
    EXPECT_TRUE(fr.GuardIntact());
  }
}

TEST(DrawLineEdges, EndsPastTheFrameArePulledInAndNothingWrapsIntoTheNextRow) {
  Frame fr(7, 32, 8, 1);
  fr.Draw(5, 3, 40, 3, 1);  // x1 = 40 - 1 is still outside: clamped to 31
  Pixels want;
  for (int x = 5; x <= 31; ++x) want.insert({x, 3});
  EXPECT_EQ(fr.Written(), want);
  EXPECT_TRUE(fr.GuardIntact());
}

TEST(DrawLineEdges, CornersOutsideTheFrameOnEverySideWriteOnlyInsideIt) {
  // Corners as the decode pass hands them: 16-bit values of points that may lie outside.
  const uint16_t kNeg = static_cast<uint16_t>(-7);
  const uint16_t pts[][4] = {
      {kNeg, kNeg, 30, 30}, {0, 0, 65535, 65535}, {kNeg, 5, 200, 7}, {100, 100, 100, 100},
      {31, 0, 31, 65535},   {3, 23, 60, 23},      {29, 2, 31, 40},
  };
  for (const auto& p : pts) {
    for (uint32_t format : {0u, 5u, 7u}) {
      SCOPED_TRACE(std::to_string(p[0]) + "," + std::to_string(p[1]) + " - " + std::to_string(p[2]) + "," +
                   std::to_string(p[3]) + " format " + std::to_string(format));
      Frame fr(format, 32, 24, format == 0 ? 2 : (format == 5 ? 3 : 1));
      fr.Draw(p[0], p[1], p[2], p[3], 5);
      EXPECT_TRUE(fr.GuardIntact());
    }
  }
}

TEST(DrawLineEdges, AnEmptyFrameGetsNothing) {
  Frame fr(7, 0, 0, 1);
  fr.Draw(0, 0, 5, 5, 3);
  EXPECT_TRUE(fr.GuardIntact());
}

// Where each format puts the palette entry, for one pixel drawn as a zero-length line.
TEST(DrawPixelFormats, BytesOfEachFormat) {
  struct Case {
    uint32_t format;
    size_t bpp;
    uint16_t x;
    uint32_t color;
    size_t at;                  // first byte written
    std::vector<uint8_t> want;  // bytes from there
  };
  const uint16_t W = 8, y = 2;
  const Case cases[] = {
      {0, 2, 5, 4, y * W * 2 + 2 * 4, {255, 0, 0, 0}},     // c1 c0 c2 c0 of (0, 255, 0)
      {0, 2, 4, 4, y * W * 2 + 2 * 4, {255, 0, 0, 0}},     // the even pixel colours the same pair
      {1, 2, 5, 12, y * W * 2 + 2 * 4, {255, 128, 255, 128}},  // c0 c1 c0 c2 of (255, 128, 128)
      {2, 1, 5, 9, y * W + 5, {255}},
      {3, 1, 5, 10, y * W + 5, {0}},
      {4, 1, 5, 0, y * W + 5, {255}},
      {5, 3, 5, 12, (y * W + 5) * 3, {255, 128, 128}},
      {6, 1, 5, 3, y * W + 5, {0}},
      {7, 1, 5, 11, y * W + 5, {128}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("format " + std::to_string(c.format) + " x " + std::to_string(c.x));
    Frame fr(c.format, W, 4, c.bpp);
    fr.Draw(c.x, y, c.x, y, 1, c.color);
    for (size_t i = 0; i < fr.bytes.size(); ++i) {
      const bool inside = i >= c.at && i < c.at + c.want.size();
      EXPECT_EQ(fr.bytes[i], inside ? c.want[i - c.at] : kBackground) << "byte " << i;
    }
  }
}

TEST(DrawPixelFormats, LastPixelOfAnOddRowInATwoByteFormatIsSkipped) {
  // Its pair would reach into the next row, and past the frame on the last row.
  Frame fr(0, 5, 2, 2);
  fr.Draw(4, 1, 4, 1, 1, 4);
  EXPECT_TRUE(fr.Written().empty());
  EXPECT_TRUE(fr.GuardIntact());
}

TEST(DrawNothing, RefusedFramesAndColours) {
  struct Case {
    const char* name;
    uint32_t format;
    bool nullPixels;
    uint32_t color;
  } cases[] = {
      {"format 8", 8, false, 1},
      {"NULL pixels", 7, true, 1},
      {"colour 13", 7, false, 13},
      {"colour far past the palette", 7, false, 0xFFFFFFFFu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Frame fr(c.format, 16, 16, 3);
    if (c.nullPixels) fr.f.pu8Pixels = nullptr;
    fr.Draw(1, 1, 10, 5, 3, c.color);
    EXPECT_TRUE(fr.Written().empty());
    EXPECT_TRUE(fr.GuardIntact());
  }
  TQV_DRAW_LINE line{1, 1, 5, 5, 1, 1};
  TQV_DRAW_Line(nullptr, &line);  // a NULL frame is passed by
}

TEST(DrawNothing, PutPixelRefusesUnknownFormatsAndColours) {
  uint8_t px[64];
  std::fill(std::begin(px), std::end(px), kBackground);
  TQV_DRAW_PutPixel(px, 8, 4, (1u << 16) | 1u, 1);
  TQV_DRAW_PutPixel(px, 7, 4, (1u << 16) | 1u, 13);
  for (uint8_t b : px) EXPECT_EQ(b, kBackground);
  TQV_DRAW_PutPixel(px, 7, 4, (2u << 16) | 3u, 9);  // column low, row high
  EXPECT_EQ(px[2 * 4 + 3], 255);
}

}  // namespace
