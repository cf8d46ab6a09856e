// The preview's BMP reader: the frame slots' two forms as their header writer makes them, rows
// bottom-up and padded as other writers make them, and files that must be refused without a
// read past the buffer (each refused file is copied into a buffer of exactly its size, so that
// AddressSanitizer sees any such read); a read into the image of the frame before. The scaler:
// own size, averaging down, blocks up, clipping.
#include "scanner/preview_image.h"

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

uint32_t PixelOf(const PreviewImage& image, int x, int y) {
  const uint8_t* p = image.pu8Pixels.get() + ((size_t)y * image.s32Width + x) * image.u32Channels;
  return image.u32Channels == 1 ? p[0] * 0x010101u : (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0];
}

void ExpectImage(const PreviewImage& image, int w, int h, const std::function<uint32_t(int, int)>& rgb) {
  ASSERT_EQ(image.s32Width, w);
  ASSERT_EQ(image.s32Height, h);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) ASSERT_EQ(PixelOf(image, x, y), rgb(x, y)) << "pixel " << x << "," << y;
}

uint32_t GreyRgb(int x, int y) { return GreyAt(x, y) * 0x010101u; }

TEST(PreviewBmpTest, ReadsTheFrameSlotForms) {
  // Widths that are and are not multiples of 4: the slots keep rows unpadded.
  for (int w : {8, 7, 5, 1}) {
    SCOPED_TRACE(w);
    std::unique_ptr<PreviewImage> image;
    std::vector<uint8_t> grey = SlotGrey(w, 6);
    ASSERT_EQ(ReadPreviewBmp(grey.data(), (uint32_t)grey.size(), &image), kPreviewBmpOk);
    EXPECT_EQ(image->u32Channels, 1u);  // the grey palette keeps one byte per pixel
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
  std::unique_ptr<PreviewImage> image;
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
  std::unique_ptr<PreviewImage> image;
  ASSERT_EQ(ReadPreviewBmp(f.data(), (uint32_t)f.size(), &image), kPreviewBmpOk);
  ASSERT_EQ(image->u32Channels, 3u);
  EXPECT_EQ(PixelOf(*image, 0, 0), 0xFF0000u);
  EXPECT_EQ(PixelOf(*image, 1, 0), 0x000000u);
  EXPECT_EQ(PixelOf(*image, 0, 1), GreyRgb(0, 1));  // 13, below the 16 colours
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
    std::unique_ptr<PreviewImage> image(new PreviewImage);
    EXPECT_EQ(ReadPreviewBmp(exact.get(), (uint32_t)file.size(), &image), kPreviewBmpUnreadable);
    EXPECT_EQ(image, nullptr);
  }
  std::unique_ptr<PreviewImage> image;
  EXPECT_EQ(ReadPreviewBmp(nullptr, 0, &image), kPreviewBmpUnreadable);

  // A colour file cut by one byte, and one whose pixel offset lies inside its headers.
  std::vector<uint8_t> colour = SlotColor(10, 10);
  colour.pop_back();
  EXPECT_EQ(ReadPreviewBmp(colour.data(), (uint32_t)colour.size(), &image), kPreviewBmpUnreadable);
  colour = SlotColor(10, 10);
  Put32(colour, 10, 20);
  EXPECT_EQ(ReadPreviewBmp(colour.data(), (uint32_t)colour.size(), &image), kPreviewBmpUnreadable);
}

// A stream of frames of one size reuses one image's pixels; another size gets room of its own.
TEST(PreviewBmpReuseTest, ReadsIntoTheImageItIsGiven) {
  std::vector<uint8_t> big(kColorBmpHeaderSize + 30 * 20 * 3, 7);
  _MakeBmpHeader(kBmpColor, 30, 20, big.data());
  std::vector<uint8_t> small(kGreyBmpHeaderSize + 5 * 4, 9);
  _MakeBmpHeader(kBmpGrey, 5, 4, small.data());
  std::unique_ptr<PreviewImage> image;
  ASSERT_EQ(ReadPreviewBmp(big.data(), (uint32_t)big.size(), &image), kPreviewBmpOk);
  const uint8_t* pixels = image->pu8Pixels.get();
  ASSERT_EQ(ReadPreviewBmp(small.data(), (uint32_t)small.size(), &image), kPreviewBmpOk);
  EXPECT_EQ(image->pu8Pixels.get(), pixels);
  EXPECT_EQ(image->s32Width, 5);
  EXPECT_EQ(image->u32Channels, 1u);
  EXPECT_EQ(image->pu8Pixels[19], 9);
  ASSERT_EQ(ReadPreviewBmp(big.data(), (uint32_t)big.size(), &image), kPreviewBmpOk);
  EXPECT_EQ(image->pu8Pixels[30 * 20 * 3 - 1], 7);
  // A larger frame than the image has room for.
  std::vector<uint8_t> larger(kColorBmpHeaderSize + 31 * 20 * 3, 3);
  _MakeBmpHeader(kBmpColor, 31, 20, larger.data());
  ASSERT_EQ(ReadPreviewBmp(larger.data(), (uint32_t)larger.size(), &image), kPreviewBmpOk);
  EXPECT_GE(image->szCapacity, 31u * 20 * 3);
  EXPECT_EQ(image->pu8Pixels[31 * 20 * 3 - 1], 3);
}

// The scaler's output as 0xRRGGBB per client pixel.
struct Composed {
  int w, h;
  std::vector<uint8_t> rgb;
  uint32_t At(int x, int y) const {
    const uint8_t* p = &rgb[((size_t)y * w + x) * 3];
    return (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
  }
};

Composed Compose(const std::vector<uint8_t>& file, ImageRect rect, int w, int h) {
  std::unique_ptr<PreviewImage> image;
  EXPECT_EQ(ReadPreviewBmp(file.data(), (uint32_t)file.size(), &image), kPreviewBmpOk);
  Composed c{w, h, std::vector<uint8_t>((size_t)w * h * 3)};
  ComposePreview(*image, rect, w, h, 0xABCDEF, c.rgb.data());
  return c;
}

constexpr uint32_t kFace = 0xABCDEF;

TEST(PreviewComposeTest, OwnSizeCopiesTheVisiblePartAndFillsTheRest) {
  for (bool colour : {false, true}) {
    SCOPED_TRACE(colour);
    const auto file = colour ? SlotColor(30, 20) : SlotGrey(30, 20);
    const auto pixel = colour ? std::function<uint32_t(int, int)>(RgbAt) : GreyRgb;
    const Composed c = Compose(file, {-5, 7, 30, 20}, 40, 20);
    EXPECT_EQ(c.At(0, 7), pixel(5, 0));
    EXPECT_EQ(c.At(24, 19), pixel(29, 12));
    EXPECT_EQ(c.At(25, 10), kFace);
    EXPECT_EQ(c.At(3, 6), kFace);
  }
}

TEST(PreviewComposeTest, ScalesDownByAveragingAndUpByBlocks) {
  // A checkerboard of 0 and 200 averages to 100 when halved.
  const auto checker = [](int x, int y) { return (uint8_t)(((x + y) & 1) ? 200 : 0); };
  std::vector<uint8_t> f(kGreyBmpHeaderSize + 8 * 4);
  _MakeBmpHeader(kBmpGrey, 8, 4, f.data());
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 8; x++) f[kGreyBmpHeaderSize + y * 8 + x] = checker(x, y);
  Composed c = Compose(f, {0, 0, 4, 2}, 4, 2);
  for (int y = 0; y < 2; y++)
    for (int x = 0; x < 4; x++) EXPECT_EQ(c.At(x, y), 0x646464u) << x << "," << y;
  // Doubled: each image pixel becomes a 2 x 2 block.
  c = Compose(f, {1, 1, 16, 8}, 18, 10);
  EXPECT_EQ(c.At(1, 1), 0u);
  EXPECT_EQ(c.At(2, 2), 0u);
  EXPECT_EQ(c.At(3, 1), 0xC8C8C8u);
  EXPECT_EQ(c.At(16, 6), 0xC8C8C8u);  // image pixel (7, 2)
  EXPECT_EQ(c.At(16, 8), 0u);         // image pixel (7, 3)
  EXPECT_EQ(c.At(0, 0), kFace);
  EXPECT_EQ(c.At(17, 9), kFace);
  // Colour halves average per channel.
  std::vector<uint8_t> col = SlotColor(2, 1);
  c = Compose(col, {0, 0, 1, 1}, 1, 1);
  const uint32_t a = RgbAt(0, 0), b = RgbAt(1, 0);
  EXPECT_EQ(c.At(0, 0), ((a >> 16) + (b >> 16)) / 2 << 16 | (((a >> 8) & 0xFF) + ((b >> 8) & 0xFF)) / 2 << 8 |
                            ((a & 0xFF) + (b & 0xFF)) / 2);
}

TEST(PreviewComposeTest, ClipsRectanglesFarOutsideAndHugeOnes) {
  const auto file = SlotGrey(64, 48);
  const ImageRect rects[] = {
      {INT32_MIN, INT32_MIN, 99999, 99999}, {INT32_MAX - 10, 0, 99999, 5}, {-99990, -99990, 99999, 99999},
      {0, 0, 1, 1}, {10, 10, 0, 5}, {-50, -50, 60, 60},
  };
  for (const ImageRect& r : rects) {
    SCOPED_TRACE(testing::Message() << r.x << "," << r.y << " " << r.width << "x" << r.height);
    const Composed c = Compose(file, r, 20, 10);
    EXPECT_EQ(c.rgb.size(), 600u);
  }
  // Shrunk to one pixel: 4 x 4 samples spread over the image.
  const Composed c = Compose(file, {0, 0, 1, 1}, 2, 1);
  EXPECT_NE(c.At(0, 0), kFace);
  EXPECT_EQ(c.At(1, 0), kFace);
}

}  // namespace
