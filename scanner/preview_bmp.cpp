// Reading the preview's BMP files (see preview_bmp.h).
#include "scanner/preview_bmp.h"

#include <wx/image.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kHeadersSize = kFileHeaderSize + kInfoHeaderSize;  // 54

uint32_t ReadU32(const uint8_t* p) {
  return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
uint16_t ReadU16(const uint8_t* p) { return (uint16_t)(p[0] | (p[1] << 8)); }

// What the headers say about the pixels, once checked against the buffer.
struct BmpLayout {
  int32_t s32Width;
  int32_t s32Height;
  bool bTopDown;
  uint32_t u32Bits;         // 8 or 24
  uint32_t u32PixelOffset;  // first byte of the first stored row
  uint64_t u64Stride;       // bytes from one stored row to the next
  uint32_t u32Colours;      // palette entries (8 bits only)
};

// Checks the headers; false when the file is not one of the two forms or does not fit.
bool ParseHeaders(const uint8_t* pu8, uint32_t u32Count, BmpLayout* pstLayout) {
  if (u32Count < kHeadersSize || pu8[0] != 'B' || pu8[1] != 'M') return false;
  if (ReadU32(pu8 + 14) != kInfoHeaderSize) return false;
  const int32_t s32Width = (int32_t)ReadU32(pu8 + 18);
  const int32_t s32RawHeight = (int32_t)ReadU32(pu8 + 22);
  const uint32_t u32Bits = ReadU16(pu8 + 28);
  if (ReadU16(pu8 + 26) != 1 || ReadU32(pu8 + 30) != 0) return false;  // planes, compression
  if (u32Bits != 8 && u32Bits != 24) return false;
  if (s32Width <= 0 || s32Width > kPreviewBmpMaxSide) return false;
  if (s32RawHeight == 0 || s32RawHeight < -kPreviewBmpMaxSide || s32RawHeight > kPreviewBmpMaxSide)
    return false;
  pstLayout->s32Width = s32Width;
  pstLayout->bTopDown = s32RawHeight < 0;
  pstLayout->s32Height = s32RawHeight < 0 ? -s32RawHeight : s32RawHeight;
  pstLayout->u32Bits = u32Bits;
  pstLayout->u32PixelOffset = ReadU32(pu8 + 10);
  pstLayout->u32Colours = 0;
  if (u32Bits == 8) {
    uint32_t u32Colours = ReadU32(pu8 + 46);
    if (u32Colours == 0) u32Colours = 256;
    if (u32Colours > 256) return false;
    // The palette follows the info header and ends before the pixels.
    if ((uint64_t)kHeadersSize + 4ull * u32Colours > pstLayout->u32PixelOffset) return false;
    pstLayout->u32Colours = u32Colours;
  } else if (pstLayout->u32PixelOffset < kHeadersSize) {
    return false;
  }
  const uint64_t u64Row = (uint64_t)s32Width * (u32Bits / 8);
  const uint64_t u64Padded = (u64Row + 3) & ~3ull;
  const uint64_t u64Height = (uint64_t)pstLayout->s32Height;
  if (pstLayout->u32PixelOffset > u32Count) return false;
  const uint64_t u64Available = u32Count - pstLayout->u32PixelOffset;
  // The last row needs only its own bytes, not its padding.
  if (u64Padded * (u64Height - 1) + u64Row <= u64Available) {
    pstLayout->u64Stride = u64Padded;
  } else if (u64Row * u64Height <= u64Available) {
    pstLayout->u64Stride = u64Row;
  } else {
    return false;
  }
  return true;
}

}  // namespace

PreviewBmpStatus ReadPreviewBmp(const void* _pBytes, uint32_t _u32Count,
                                std::unique_ptr<wxImage>* _ppImage) {
  _ppImage->reset();
  const auto* pu8 = static_cast<const uint8_t*>(_pBytes);
  BmpLayout stLayout;
  if (pu8 == nullptr || !ParseHeaders(pu8, _u32Count, &stLayout)) return kPreviewBmpUnreadable;

  const size_t szRgbRow = (size_t)stLayout.s32Width * 3;
  auto* pu8Rgb = static_cast<uint8_t*>(std::malloc(szRgbRow * (size_t)stLayout.s32Height));
  if (pu8Rgb == nullptr) return kPreviewBmpNoMemory;

  // Palette as red-green-blue triples; entries past the used colours stay black.
  uint8_t au8Palette[256][3] = {};
  for (uint32_t i = 0; i < stLayout.u32Colours; i++) {
    const uint8_t* pu8Entry = pu8 + kHeadersSize + 4 * i;
    au8Palette[i][0] = pu8Entry[2];
    au8Palette[i][1] = pu8Entry[1];
    au8Palette[i][2] = pu8Entry[0];
  }

  for (int32_t y = 0; y < stLayout.s32Height; y++) {
    const int32_t s32Stored = stLayout.bTopDown ? y : stLayout.s32Height - 1 - y;
    const uint8_t* pu8Src = pu8 + stLayout.u32PixelOffset + (uint64_t)s32Stored * stLayout.u64Stride;
    uint8_t* pu8Dst = pu8Rgb + (size_t)y * szRgbRow;
    if (stLayout.u32Bits == 8) {
      for (int32_t x = 0; x < stLayout.s32Width; x++, pu8Dst += 3) {
        const uint8_t* pu8Colour = au8Palette[pu8Src[x]];
        pu8Dst[0] = pu8Colour[0];
        pu8Dst[1] = pu8Colour[1];
        pu8Dst[2] = pu8Colour[2];
      }
    } else {
      for (int32_t x = 0; x < stLayout.s32Width; x++, pu8Src += 3, pu8Dst += 3) {
        pu8Dst[0] = pu8Src[2];
        pu8Dst[1] = pu8Src[1];
        pu8Dst[2] = pu8Src[0];
      }
    }
  }
  // The image takes the pixels over and frees them with free().
  _ppImage->reset(new wxImage(stLayout.s32Width, stLayout.s32Height, pu8Rgb, false));
  return kPreviewBmpOk;
}
