// The preview's scaler against a plain box average computed pixel by pixel: odd sizes, one-pixel
// images, grey and colour files as the frame slots hold them, exact and non-integer factors,
// enlargements, boxes large enough for the 32-bit sums and the division, white images that take
// every sum to its largest value or one below it, and windows that clip the rectangle.
#include "scanner/preview_scale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "scanner/preview_image.h"
#include "scanner/scan_jpeg_decode.h"

namespace {

// Noise; all 255; all 255 but the first pixel 254 (a sum one below the largest, whose average
// must round down to 254 even for the largest boxes).
enum Content { kNoise, kWhite, kAlmostWhite };

// A frame-slot BMP file (grey or colour) of w x h pixels, read back as the preview reads it.
std::unique_ptr<PreviewImage> SlotImage(int w, int h, bool colour, Content content) {
  const uint32_t header = colour ? kColorBmpHeaderSize : kGreyBmpHeaderSize;
  std::vector<uint8_t> file(header + (size_t)w * h * (colour ? 3 : 1));
  _MakeBmpHeader(colour ? kBmpColor : kBmpGrey, w, h, file.data());
  std::mt19937 rng(1234);
  for (size_t i = header; i < file.size(); i++) {
    // Noise with many 255s, so that sums reach their largest values often.
    file[i] = content != kNoise ? 255 : (rng() % 4 == 0 ? 255 : (uint8_t)rng());
  }
  if (content == kAlmostWhite) file[header] = 254;
  std::unique_ptr<PreviewImage> image;
  EXPECT_EQ(ReadPreviewBmp(file.data(), (uint32_t)file.size(), &image), kPreviewBmpOk);
  return image;
}

// The image pixels [first, end) that drawn coordinate d of a rectangle at origin, size long,
// covers over a side of n pixels.
void Span(int64_t d, int64_t origin, int64_t size, int64_t n, int64_t* first, int64_t* end) {
  *first = std::min((d - origin) * n / size, n - 1);
  *end = std::max(std::min((d + 1 - origin) * n / size, n), *first + 1);
}

// Red, green, blue of drawn pixel (x, y): the average of its box, rounded down.
void Reference(const PreviewImage& image, const ImageRect& rect, int x, int y, uint8_t rgb[3]) {
  int64_t x0, x1, y0, y1;
  Span(x, rect.x, rect.width, image.s32Width, &x0, &x1);
  Span(y, rect.y, rect.height, image.s32Height, &y0, &y1);
  uint64_t sum[3] = {0, 0, 0};
  for (int64_t iy = y0; iy < y1; iy++)
    for (int64_t ix = x0; ix < x1; ix++) {
      const uint8_t* p = image.pu8Pixels.get() + ((size_t)iy * image.s32Width + ix) * image.u32Channels;
      for (int c = 0; c < 3; c++) sum[c] += image.u32Channels == 1 ? p[0] : p[2 - c];  // stored blue first
    }
  const uint64_t box = (uint64_t)(x1 - x0) * (y1 - y0);
  for (int c = 0; c < 3; c++) rgb[c] = (uint8_t)(sum[c] / box);
}

struct ScaleCase {
  const char* name;
  int w, h;
  bool colour;
  Content content;
  ImageRect rect;
  ImageRect window;  // {0, 0, 0, 0}: the rectangle itself
};

constexpr uint8_t kUnwritten = 0x5A;

TEST(PreviewScaleTest, MatchesAPlainBoxAverage) {
  const ScaleCase cases[] = {
      {"own size, odd", 13, 7, false, kNoise, {0, 0, 13, 7}, {}},
      {"own size colour", 13, 7, true, kNoise, {0, 0, 13, 7}, {}},
      {"one pixel to one", 1, 1, false, kNoise, {0, 0, 1, 1}, {}},
      {"one pixel colour enlarged", 1, 1, true, kNoise, {0, 0, 5, 3}, {}},
      {"one row shrunk", 9, 1, true, kNoise, {0, 0, 4, 1}, {}},
      {"one column shrunk", 1, 9, false, kNoise, {0, 0, 1, 2}, {}},
      {"2:1 grey", 14, 10, false, kNoise, {0, 0, 7, 5}, {}},
      {"2:1 colour", 14, 10, true, kNoise, {0, 0, 7, 5}, {}},
      {"3:1 grey", 21, 9, false, kNoise, {0, 0, 7, 3}, {}},
      {"3:1 colour", 21, 9, true, kNoise, {0, 0, 7, 3}, {}},
      {"4:1 colour", 28, 12, true, kNoise, {0, 0, 7, 3}, {}},
      {"5:1 colour", 35, 15, true, kNoise, {0, 0, 7, 3}, {}},
      {"3:1 across, 2.25:1 down (1920x1080 in 640x480)", 63, 27, true, kNoise, {0, 0, 21, 12}, {}},
      {"non-integer grey, odd sizes", 37, 23, false, kNoise, {0, 0, 11, 7}, {}},
      {"non-integer colour, odd sizes", 37, 23, true, kNoise, {0, 0, 11, 7}, {}},
      {"fitted with an offset (floating window)", 41, 31, true, kNoise, {3, 5, 17, 13}, {0, 0, 23, 23}},
      {"enlarged non-integer grey", 5, 3, false, kNoise, {0, 0, 13, 8}, {}},
      {"enlarged colour", 3, 4, true, kNoise, {0, 0, 9, 12}, {}},
      {"shrunk across, enlarged down", 20, 3, true, kNoise, {0, 0, 6, 7}, {}},
      {"257 rows in a box: largest 16-bit sum", 3, 514, false, kWhite, {0, 0, 3, 2}, {}},
      {"258 rows in a box: 32-bit sums", 3, 516, true, kWhite, {0, 0, 3, 2}, {}},
      {"300 rows in a box, noise", 5, 600, true, kNoise, {0, 0, 2, 2}, {}},
      {"box of 4096 pixels: largest reciprocal", 64, 128, true, kWhite, {0, 0, 1, 2}, {}},
      {"box of 4160 pixels: division", 65, 64, false, kWhite, {0, 0, 1, 1}, {}},
      {"box of 4096 pixels, one below white", 64, 64, false, kAlmostWhite, {0, 0, 1, 1}, {}},
      {"box of 10000 pixels, one below white", 100, 100, true, kAlmostWhite, {0, 0, 1, 1}, {}},
      {"whole image in one pixel", 97, 83, true, kNoise, {0, 0, 1, 1}, {}},
      {"window clips left and top", 40, 30, true, kNoise, {-7, -5, 20, 15}, {0, 0, 10, 8}},
      {"window clips right and bottom", 40, 30, false, kNoise, {0, 0, 20, 15}, {3, 4, 9, 7}},
      {"window inside a shrunk image", 50, 50, true, kNoise, {-100, -90, 37, 41}, {-80, -70, 5, 6}},
      {"window inside an enlarged image", 6, 6, false, kNoise, {-10, -10, 50, 50}, {-3, 2, 11, 9}},
      {"window partly outside the rectangle", 12, 12, true, kNoise, {4, 4, 6, 6}, {0, 0, 13, 13}},
      {"window outside the rectangle", 12, 12, true, kNoise, {0, 0, 6, 6}, {6, 0, 4, 4}},
  };
  for (const ScaleCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::unique_ptr<PreviewImage> image = SlotImage(c.w, c.h, c.colour, c.content);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->u32Channels, c.colour ? 3u : 1u);
    const ImageRect window = c.window.width > 0 ? c.window : c.rect;
    // Rows padded by 2 bytes, so that a write past a row's end shows.
    const size_t stride = (size_t)window.width * 3 + 2;
    std::vector<uint8_t> out(stride * window.height, kUnwritten);
    ScalePreview(*image, c.rect, window, out.data(), stride);
    for (int wy = 0; wy < window.height; wy++) {
      for (size_t i = (size_t)window.width * 3; i < stride; i++) ASSERT_EQ(out[wy * stride + i], kUnwritten);
      for (int wx = 0; wx < window.width; wx++) {
        const int x = window.x + wx, y = window.y + wy;
        const uint8_t* got = &out[wy * stride + (size_t)wx * 3];
        const bool inside = x >= c.rect.x && x < c.rect.x + c.rect.width && y >= c.rect.y && y < c.rect.y + c.rect.height;
        uint8_t want[3] = {kUnwritten, kUnwritten, kUnwritten};
        if (inside) Reference(*image, c.rect, x, y, want);
        for (int ch = 0; ch < 3; ch++) {
          ASSERT_EQ(got[ch], want[ch]) << "pixel " << x << "," << y << " channel " << ch << (inside ? "" : " (outside)");
        }
      }
    }
  }
}

TEST(PreviewScaleTest, EmptyRectangleWindowOrImageWritesNothing) {
  const std::unique_ptr<PreviewImage> image = SlotImage(8, 8, true, kNoise);
  PreviewImage empty;
  struct {
    const char* name;
    const PreviewImage* image;
    ImageRect rect, window;
  } cases[] = {
      {"no width", image.get(), {0, 0, 0, 4}, {0, 0, 4, 4}},
      {"negative height", image.get(), {0, 0, 4, -4}, {0, 0, 4, 4}},
      {"empty window", image.get(), {0, 0, 4, 4}, {0, 0, 0, 0}},
      {"no pixels", &empty, {0, 0, 4, 4}, {0, 0, 4, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> out(4 * 4 * 3, kUnwritten);
    ScalePreview(*c.image, c.rect, c.window, out.data(), 4 * 3);
    EXPECT_EQ(std::count(out.begin(), out.end(), kUnwritten), (long)out.size());
  }
}

}  // namespace
