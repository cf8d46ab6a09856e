// The preview's images (see preview_image.h).
#include "scanner/preview_image.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kHeadersSize = kFileHeaderSize + kInfoHeaderSize;  // 54
constexpr int32_t kMaxSamplesPerAxis = 4;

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

// The image pixels that each drawn pixel averages along one axis: for drawn coordinate i,
// s32Count[i] samples at au32Offset[i * kMaxSamplesPerAxis + k], each an image coordinate times
// u32Unit (bytes per pixel or per row).
struct AxisSamples {
  std::vector<uint32_t> au32Count;
  std::vector<size_t> aszOffset;
};

// Samples of the drawn coordinates [_s32From, _s32To) of a rectangle at _s64Origin, _s64Size long,
// over an image side of _s32Side pixels: the image pixels the drawn pixel covers, at most
// kMaxSamplesPerAxis of them spread evenly over its span.
AxisSamples MapAxis(int32_t _s32From, int32_t _s32To, int64_t _s64Origin, int64_t _s64Size, int32_t _s32Side,
                    size_t _szUnit) {
  AxisSamples stAxis;
  const size_t szCount = (size_t)(_s32To - _s32From);
  stAxis.au32Count.resize(szCount);
  stAxis.aszOffset.resize(szCount * kMaxSamplesPerAxis);
  for (int32_t d = _s32From; d < _s32To; d++) {
    int64_t s64A = (d - _s64Origin) * _s32Side / _s64Size;
    int64_t s64B = (d + 1 - _s64Origin) * _s32Side / _s64Size;
    s64A = std::min<int64_t>(s64A, _s32Side - 1);
    s64B = std::clamp<int64_t>(s64B, s64A + 1, _s32Side);
    const int64_t s64Length = s64B - s64A;
    const int64_t s64Samples = std::min<int64_t>(s64Length, kMaxSamplesPerAxis);
    const size_t i = (size_t)(d - _s32From);
    stAxis.au32Count[i] = (uint32_t)s64Samples;
    for (int64_t k = 0; k < s64Samples; k++) {
      const int64_t s64At = s64A + (2 * k + 1) * s64Length / (2 * s64Samples);
      stAxis.aszOffset[i * kMaxSamplesPerAxis + (size_t)k] = (size_t)s64At * _szUnit;
    }
  }
  return stAxis;
}

}  // namespace

PreviewBmpStatus ReadPreviewBmp(const void* _pBytes, uint32_t _u32Count,
                                std::unique_ptr<PreviewImage>* _ppImage) {
  _ppImage->reset();
  const auto* pu8 = static_cast<const uint8_t*>(_pBytes);
  BmpLayout stLayout;
  if (pu8 == nullptr || !ParseHeaders(pu8, _u32Count, &stLayout)) return kPreviewBmpUnreadable;

  const uint8_t* pu8Palette = pu8 + kHeadersSize;
  const bool bGrey = stLayout.u32Bits == 8 && IsGreyPalette(pu8Palette, stLayout.u32Colours);
  auto pstImage = std::unique_ptr<PreviewImage>(new (std::nothrow) PreviewImage);
  if (!pstImage) return kPreviewBmpNoMemory;
  pstImage->s32Width = stLayout.s32Width;
  pstImage->s32Height = stLayout.s32Height;
  pstImage->u32Channels = bGrey ? 1 : 3;
  const size_t szRow = (size_t)stLayout.s32Width * pstImage->u32Channels;
  pstImage->pu8Pixels.reset(new (std::nothrow) uint8_t[szRow * (size_t)stLayout.s32Height]);
  if (!pstImage->pu8Pixels) return kPreviewBmpNoMemory;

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
  const int64_t s64X = _stRect.x, s64Y = _stRect.y;

  const uint32_t u32Ch = _stImage.u32Channels;
  const size_t szSrcRow = (size_t)_stImage.s32Width * u32Ch;
  const uint8_t* pu8Src = _stImage.pu8Pixels.get();

  if (_stRect.width == _stImage.s32Width && _stRect.height == _stImage.s32Height) {
    // The image's own size: a copy of the visible rows.
    const size_t szCount = (size_t)(s32X1 - s32X0);
    for (int32_t y = s32Y0; y < s32Y1; y++) {
      const uint8_t* pu8Row = pu8Src + (size_t)(y - s64Y) * szSrcRow + (size_t)(s32X0 - s64X) * u32Ch;
      uint8_t* pu8Out = _pu8Rgb + ((size_t)y * _s32ClientWidth + s32X0) * 3;
      if (u32Ch == 3) {
        for (size_t i = 0; i < szCount; i++, pu8Out += 3, pu8Row += 3) {
          pu8Out[0] = pu8Row[2];
          pu8Out[1] = pu8Row[1];
          pu8Out[2] = pu8Row[0];
        }
      } else {
        for (size_t i = 0; i < szCount; i++, pu8Out += 3) pu8Out[0] = pu8Out[1] = pu8Out[2] = pu8Row[i];
      }
    }
    return;
  }

  const AxisSamples stX = MapAxis(s32X0, s32X1, s64X, _stRect.width, _stImage.s32Width, u32Ch);
  const AxisSamples stY = MapAxis(s32Y0, s32Y1, s64Y, _stRect.height, _stImage.s32Height, szSrcRow);
  const size_t szColumns = (size_t)(s32X1 - s32X0);
  for (int32_t y = s32Y0; y < s32Y1; y++) {
    const size_t iy = (size_t)(y - s32Y0);
    const uint32_t u32Rows = stY.au32Count[iy];
    const size_t* pszRows = &stY.aszOffset[iy * kMaxSamplesPerAxis];
    uint8_t* pu8Out = _pu8Rgb + ((size_t)y * _s32ClientWidth + s32X0) * 3;
    for (size_t ix = 0; ix < szColumns; ix++, pu8Out += 3) {
      const uint32_t u32Cols = stX.au32Count[ix];
      const size_t* pszCols = &stX.aszOffset[ix * kMaxSamplesPerAxis];
      const uint32_t u32N = u32Rows * u32Cols;
      if (u32Ch == 3) {
        uint32_t u32B = 0, u32G = 0, u32R = 0;
        for (uint32_t ky = 0; ky < u32Rows; ky++) {
          const uint8_t* pu8Row = pu8Src + pszRows[ky];
          for (uint32_t kx = 0; kx < u32Cols; kx++) {
            const uint8_t* p = pu8Row + pszCols[kx];
            u32B += p[0];
            u32G += p[1];
            u32R += p[2];
          }
        }
        pu8Out[0] = (uint8_t)(u32R / u32N);
        pu8Out[1] = (uint8_t)(u32G / u32N);
        pu8Out[2] = (uint8_t)(u32B / u32N);
      } else {
        uint32_t u32Sum = 0;
        for (uint32_t ky = 0; ky < u32Rows; ky++) {
          const uint8_t* pu8Row = pu8Src + pszRows[ky];
          for (uint32_t kx = 0; kx < u32Cols; kx++) u32Sum += pu8Row[pszCols[kx]];
        }
        pu8Out[0] = pu8Out[1] = pu8Out[2] = (uint8_t)(u32Sum / u32N);
      }
    }
  }
}
