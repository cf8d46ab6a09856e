// The preview's BMP reader: the frame slots' two forms as their header writer makes them, rows
// bottom-up and padded as other writers make them, and files that must be refused without a
// read past the buffer (each refused file is copied into a buffer of exactly its size, so that
// AddressSanitizer sees any such read).
#include "scanner/preview_bmp.h"

#include <gtest/gtest.h>
#include <wx/image.h>
#include <wx/imagbmp.h>
#include <wx/mstream.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "scanner/scan_jpeg_decode.h"

namespace {

uint8_t GreyAt(int x, int y) { return (uint8_t)(x * 7 + y * 13); }
uint32_t RgbAt(int x, int y) { return ((uint32_t)(x * 5) & 0xFF) << 16 | ((uint32_t)(y * 3) & 0xFF) << 8 | ((x + y) & 0xFF); }

std::vector<uint8_t> SlotGrey(int w, int h) {
  std::vector<uint8_t> f(kGreyBmpHeaderSize + (size_t)w * h);
  _MakeBmpHeader(kBmpGrey, w, h, f.data());
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) f[kGreyBmpHeaderSize + (size_t)y * w + x] = GreyAt(x, y);
  return f;
}

std::vector<uint8_t> SlotColor(int w, int h) {
  std::vector<uint8_t> f(kColorBmpHeaderSize + (size_t)w * h * 3);
  _MakeBmpHeader(kBmpColor, w, h, f.data());
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      uint8_t* p = &f[kColorBmpHeaderSize + ((size_t)y * w + x) * 3];
      const uint32_t c = RgbAt(x, y);
      p[0] = c & 0xFF;
      p[1] = (c >> 8) & 0xFF;
      p[2] = c >> 16;
    }
  return f;
}

void Put32(std::vector<uint8_t>& f, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) f[at + i] = (uint8_t)(v >> (8 * i));
}

void ExpectImage(const wxImage& image, int w, int h, const std::function<uint32_t(int, int)>& rgb) {
  ASSERT_TRUE(image.IsOk());
  ASSERT_EQ(image.GetWidth(), w);
  ASSERT_EQ(image.GetHeight(), h);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      const uint32_t got = (uint32_t)image.GetRed(x, y) << 16 | (uint32_t)image.GetGreen(x, y) << 8 | image.GetBlue(x, y);
      ASSERT_EQ(got, rgb(x, y)) << "pixel " << x << "," << y;
    }
}

uint32_t GreyRgb(int x, int y) { return GreyAt(x, y) * 0x010101u; }

TEST(PreviewBmpTest, ReadsTheFrameSlotForms) {
  // Widths that are and are not multiples of 4: the slots keep rows unpadded.
  for (int w : {8, 7, 5, 1}) {
    SCOPED_TRACE(w);
    std::unique_ptr<wxImage> image;
    std::vector<uint8_t> grey = SlotGrey(w, 6);
    ASSERT_EQ(ReadPreviewBmp(grey.data(), (uint32_t)grey.size(), &image), kPreviewBmpOk);
    ExpectImage(*image, w, 6, GreyRgb);
    std::vector<uint8_t> colour = SlotColor(w, 6);
    ASSERT_EQ(ReadPreviewBmp(colour.data(), (uint32_t)colour.size(), &image), kPreviewBmpOk);
    ExpectImage(*image, w, 6, RgbAt);
  }
}

TEST(PreviewBmpTest, ReadsPaddedBottomUpFilesOfOtherWriters) {
  // wx's own BMP writer: bottom-up rows padded to 4 bytes, 24 bits.
  wxImage source(7, 5);
  for (int y = 0; y < 5; y++)
    for (int x = 0; x < 7; x++) {
      const uint32_t c = RgbAt(x, y);
      source.SetRGB(x, y, c >> 16, (c >> 8) & 0xFF, c & 0xFF);
    }
  wxMemoryOutputStream out;
  wxBMPHandler handler;  // without a wx application no handler is registered
  ASSERT_TRUE(handler.SaveFile(&source, out, false));
  std::vector<uint8_t> file(out.GetSize());
  out.CopyTo(file.data(), file.size());
  std::unique_ptr<wxImage> image;
  ASSERT_EQ(ReadPreviewBmp(file.data(), (uint32_t)file.size(), &image), kPreviewBmpOk);
  ExpectImage(*image, 7, 5, RgbAt);
}

TEST(PreviewBmpTest, MapsGreyThroughThePalette) {
  std::vector<uint8_t> f = SlotGrey(4, 2);
  // Colour 3 becomes pure red; only 16 colours used: index 200 has no entry and is black.
  f[54 + 4 * 3 + 0] = 0;
  f[54 + 4 * 3 + 1] = 0;
  f[54 + 4 * 3 + 2] = 255;
  Put32(f, 46, 16);
  f[kGreyBmpHeaderSize + 0] = 3;
  f[kGreyBmpHeaderSize + 1] = 200;
  std::unique_ptr<wxImage> image;
  ASSERT_EQ(ReadPreviewBmp(f.data(), (uint32_t)f.size(), &image), kPreviewBmpOk);
  EXPECT_EQ(image->GetRed(0, 0), 255);
  EXPECT_EQ(image->GetGreen(0, 0), 0);
  EXPECT_EQ(image->GetRed(1, 0), 0);
  EXPECT_EQ(image->GetBlue(1, 0), 0);
}

struct BadCase {
  const char* name;
  std::function<void(std::vector<uint8_t>&)> damage;
};

TEST(PreviewBmpTest, RefusesDamagedTruncatedAndMissizedFiles) {
  const BadCase cases[] = {
      {"empty", [](std::vector<uint8_t>& f) { f.clear(); }},
      {"headers cut", [](std::vector<uint8_t>& f) { f.resize(53); }},
      {"palette cut", [](std::vector<uint8_t>& f) { f.resize(600); }},
      {"last pixel missing", [](std::vector<uint8_t>& f) { f.pop_back(); }},
      {"not BM", [](std::vector<uint8_t>& f) { f[0] = 'X'; }},
      {"info header size", [](std::vector<uint8_t>& f) { Put32(f, 14, 12); }},
      {"width 0", [](std::vector<uint8_t>& f) { Put32(f, 18, 0); }},
      {"width negative", [](std::vector<uint8_t>& f) { Put32(f, 18, (uint32_t)-64); }},
      {"width larger than the pixels", [](std::vector<uint8_t>& f) { Put32(f, 18, 65); }},
      {"height larger than the pixels", [](std::vector<uint8_t>& f) { Put32(f, 22, (uint32_t)-49); }},
      {"height 0", [](std::vector<uint8_t>& f) { Put32(f, 22, 0); }},
      {"height most negative", [](std::vector<uint8_t>& f) { Put32(f, 22, 0x80000000u); }},
      {"sides overflow 32 bits", [](std::vector<uint8_t>& f) { Put32(f, 18, 0x10000); Put32(f, 22, (uint32_t)-0x10000); }},
      {"huge width", [](std::vector<uint8_t>& f) { Put32(f, 18, 0x7FFFFFFF); Put32(f, 22, (uint32_t)-1); }},
      {"pixels beyond the end", [](std::vector<uint8_t>& f) { Put32(f, 10, 0xFFFFFFF0u); }},
      {"pixels inside the palette", [](std::vector<uint8_t>& f) { Put32(f, 10, 100); }},
      {"too many colours", [](std::vector<uint8_t>& f) { Put32(f, 46, 257); }},
      {"16 bits", [](std::vector<uint8_t>& f) { f[28] = 16; }},
      {"compressed", [](std::vector<uint8_t>& f) { Put32(f, 30, 1); }},
      {"two planes", [](std::vector<uint8_t>& f) { f[26] = 2; }},
      {"24 bits over a grey file", [](std::vector<uint8_t>& f) { f[28] = 24; }},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> file = SlotGrey(64, 48);
    c.damage(file);
    // Exactly the file's bytes on the heap, so that a read past them is caught.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[file.size() + (file.empty() ? 1 : 0)]);
    if (!file.empty()) std::memcpy(exact.get(), file.data(), file.size());
    std::unique_ptr<wxImage> image(new wxImage(2, 2));
    EXPECT_EQ(ReadPreviewBmp(exact.get(), (uint32_t)file.size(), &image), kPreviewBmpUnreadable);
    EXPECT_EQ(image, nullptr);
  }
  std::unique_ptr<wxImage> image;
  EXPECT_EQ(ReadPreviewBmp(nullptr, 0, &image), kPreviewBmpUnreadable);

  // A colour file cut by one byte, and one whose pixel offset lies inside its headers.
  std::vector<uint8_t> colour = SlotColor(10, 10);
  colour.pop_back();
  EXPECT_EQ(ReadPreviewBmp(colour.data(), (uint32_t)colour.size(), &image), kPreviewBmpUnreadable);
  colour = SlotColor(10, 10);
  Put32(colour, 10, 20);
  EXPECT_EQ(ReadPreviewBmp(colour.data(), (uint32_t)colour.size(), &image), kPreviewBmpUnreadable);
}

}  // namespace
