// The preview's images (see preview_image.h).
#include "scanner/preview_image.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "scanner/preview_scale.h"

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
  if (s32Width <= 0 || s32Width > kPreviewImageMaxSide) return false;
  if (s32RawHeight == 0 || s32RawHeight < -kPreviewImageMaxSide || s32RawHeight > kPreviewImageMaxSide)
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
  if (pstLayout->u32PixelOffset > u32Count) return false;
  const uint64_t u64Row = (uint64_t)s32Width * (u32Bits / 8);
  const uint64_t u64Padded = (u64Row + 3) & ~3ull;
  const uint64_t u64Height = (uint64_t)pstLayout->s32Height;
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

// Whether the palette is grey i at index i for all 256 indices.
bool IsGreyPalette(const uint8_t* pu8Palette, uint32_t u32Colours) {
  if (u32Colours != 256) return false;
  for (uint32_t i = 0; i < 256; i++) {
    const uint8_t* p = pu8Palette + 4 * i;
    if (p[0] != i || p[1] != i || p[2] != i) return false;
  }
  return true;
}

}  // namespace

PreviewBmpStatus ReadPreviewBmp(const void* _pBytes, uint32_t _u32Count,
                                std::unique_ptr<PreviewImage>* _ppImage) {
  std::unique_ptr<PreviewImage> pstImage = std::move(*_ppImage);
  _ppImage->reset();
  const auto* pu8 = static_cast<const uint8_t*>(_pBytes);
  BmpLayout stLayout;
  if (pu8 == nullptr || !ParseHeaders(pu8, _u32Count, &stLayout)) return kPreviewBmpUnreadable;

  const uint8_t* pu8Palette = pu8 + kHeadersSize;
  const bool bGrey = stLayout.u32Bits == 8 && IsGreyPalette(pu8Palette, stLayout.u32Colours);
  if (!pstImage) pstImage.reset(new (std::nothrow) PreviewImage);
  if (!pstImage) return kPreviewBmpNoMemory;
  pstImage->s32Width = stLayout.s32Width;
  pstImage->s32Height = stLayout.s32Height;
  pstImage->u32Channels = bGrey ? 1 : 3;
  const size_t szRow = (size_t)stLayout.s32Width * pstImage->u32Channels;
  const size_t szSize = szRow * (size_t)stLayout.s32Height;
  if (!pstImage->pu8Pixels || pstImage->szCapacity < szSize) {
    pstImage->pu8Pixels.reset();  // the old pixels go before the new ones are taken
    pstImage->szCapacity = 0;
    pstImage->pu8Pixels.reset(new (std::nothrow) uint8_t[szSize]);
    if (!pstImage->pu8Pixels) return kPreviewBmpNoMemory;
    pstImage->szCapacity = szSize;
  }

  // Other palettes become blue-green-red; entries past the used colours stay black.
  uint8_t au8Palette[256][3] = {};
  for (uint32_t i = 0; !bGrey && i < stLayout.u32Colours; i++) std::memcpy(au8Palette[i], pu8Palette + 4 * i, 3);
  for (int32_t y = 0; y < stLayout.s32Height; y++) {
    const int32_t s32Stored = stLayout.bTopDown ? y : stLayout.s32Height - 1 - y;
    const uint8_t* pu8Src = pu8 + stLayout.u32PixelOffset + (uint64_t)s32Stored * stLayout.u64Stride;
    uint8_t* pu8Dst = pstImage->pu8Pixels.get() + (size_t)y * szRow;
    if (stLayout.u32Bits == 8 && !bGrey) {
      for (int32_t x = 0; x < stLayout.s32Width; x++, pu8Dst += 3) std::memcpy(pu8Dst, au8Palette[pu8Src[x]], 3);
    } else {
      std::memcpy(pu8Dst, pu8Src, szRow);
    }
  }
  *_ppImage = std::move(pstImage);
  return kPreviewBmpOk;
}

namespace {

// Fills the pixels [_s32From, _s32To) of each row [_s32Top, _s32Bottom) with a row of face colour.
void FillFace(uint8_t* _pu8Rgb, int32_t _s32Width, int32_t _s32Top, int32_t _s32Bottom, int32_t _s32From,
              int32_t _s32To, const std::vector<uint8_t>& _au8FaceRow) {
  if (_s32From >= _s32To) return;
  for (int32_t y = _s32Top; y < _s32Bottom; y++) {
    std::memcpy(_pu8Rgb + ((size_t)y * _s32Width + _s32From) * 3, _au8FaceRow.data(), (size_t)(_s32To - _s32From) * 3);
  }
}

}  // namespace

void ComposePreview(const PreviewImage& _stImage, const ImageRect& _stRect, int32_t _s32ClientWidth,
                    int32_t _s32ClientHeight, uint32_t _u32Face, uint8_t* _pu8Rgb) {
  std::vector<uint8_t> au8FaceRow((size_t)std::max(_s32ClientWidth, 0) * 3);
  for (size_t i = 0; i < au8FaceRow.size(); i += 3) {
    au8FaceRow[i] = (uint8_t)(_u32Face >> 16);
    au8FaceRow[i + 1] = (uint8_t)(_u32Face >> 8);
    au8FaceRow[i + 2] = (uint8_t)_u32Face;
  }
  // The drawn part: the rectangle clipped by the buffer; the face colour around it.
  int32_t s32X0 = 0, s32X1 = 0, s32Y0 = 0, s32Y1 = 0;
  if (_stRect.width > 0 && _stRect.height > 0 && _stImage.s32Width > 0 && _stImage.s32Height > 0) {
    s32X0 = (int32_t)std::clamp<int64_t>(_stRect.x, 0, _s32ClientWidth);
    s32X1 = (int32_t)std::clamp<int64_t>((int64_t)_stRect.x + _stRect.width, 0, _s32ClientWidth);
    s32Y0 = (int32_t)std::clamp<int64_t>(_stRect.y, 0, _s32ClientHeight);
    s32Y1 = (int32_t)std::clamp<int64_t>((int64_t)_stRect.y + _stRect.height, 0, _s32ClientHeight);
  }
  if (s32X0 >= s32X1 || s32Y0 >= s32Y1) {
    FillFace(_pu8Rgb, _s32ClientWidth, 0, _s32ClientHeight, 0, _s32ClientWidth, au8FaceRow);
    return;
  }
  FillFace(_pu8Rgb, _s32ClientWidth, 0, s32Y0, 0, _s32ClientWidth, au8FaceRow);
  FillFace(_pu8Rgb, _s32ClientWidth, s32Y1, _s32ClientHeight, 0, _s32ClientWidth, au8FaceRow);
  FillFace(_pu8Rgb, _s32ClientWidth, s32Y0, s32Y1, 0, s32X0, au8FaceRow);
  FillFace(_pu8Rgb, _s32ClientWidth, s32Y0, s32Y1, s32X1, _s32ClientWidth, au8FaceRow);
  ScalePreview(_stImage, _stRect, ImageRect{0, 0, _s32ClientWidth, _s32ClientHeight}, _pu8Rgb,
               (size_t)_s32ClientWidth * 3);
}
