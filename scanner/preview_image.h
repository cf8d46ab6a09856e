// The preview's images: the BMP files of the frame slots read into a PreviewImage, and a
// PreviewImage drawn into a rectangle of a client-size pixel buffer, scaled by averaging.
//
// The reader takes the two forms the frame slots hold: 8 bits per pixel through a palette (the
// grey file, 1078 bytes of headers and palette) and 24 bits per pixel blue-green-red (the colour
// file, 54 bytes of headers), each uncompressed, top row first (negative height) or bottom row
// first (positive height). Rows are read padded to 4 bytes as the format has them when the
// buffer holds that many bytes, else unpadded, as the frame slots store rows of widths that are
// not multiples of 4. Every other form, and every file whose headers or pixels do not fit in the
// buffer, is refused; nothing is read past the buffer.
//
// Thread safety: any thread; an image is not changed once read.
#ifndef SCANNER_PREVIEW_IMAGE_H
#define SCANNER_PREVIEW_IMAGE_H

#include <cstddef>
#include <cstdint>
#include <memory>

#include "scanner/image_layout.h"

// The largest width or height taken: what a bitmap of the display can hold.
constexpr int32_t kPreviewImageMaxSide = 32767;

// An image as read: rows top first, not padded. Grey images (a palette of grey i at index i, as
// the frame slots write) keep one byte per pixel; every other image holds blue, green, red, the
// order of the colour file, so that reading either form is a copy of its rows.
struct PreviewImage {
  int32_t s32Width = 0;
  int32_t s32Height = 0;
  uint32_t u32Channels = 0;  // 1 grey, 3 blue-green-red
  std::unique_ptr<uint8_t[]> pu8Pixels;
  size_t szCapacity = 0;     // bytes allocated at pu8Pixels (at least width x height x channels)
};

// Why a file was refused, or kPreviewBmpOk.
enum PreviewBmpStatus {
  kPreviewBmpOk = 0,
  kPreviewBmpUnreadable,  // not one of the two forms, or headers or pixels beyond the buffer
  kPreviewBmpNoMemory,    // the pixels could not be allocated
};

// Reads the BMP file of _u32Count bytes at _pBytes.
//   _pBytes     the file; may be NULL only when _u32Count is 0
//   _u32Count   its size in bytes
//   _ppImage    receives the image, owned by the caller; reset to NULL on failure. An image it
//               holds on entry is reused when its pixels have room, so that a stream of frames
//               of one size allocates no memory.
// Returns kPreviewBmpOk, or the reason of the refusal (*_ppImage is then NULL).
PreviewBmpStatus ReadPreviewBmp(const void* _pBytes, uint32_t _u32Count,
                                std::unique_ptr<PreviewImage>* _ppImage);

// Fills a buffer of _s32ClientWidth x _s32ClientHeight red-green-blue pixels (rows not padded)
// with _u32Face (0xRRGGBB) and draws _stImage scaled into _stRect, clipped by the buffer, by
// ScalePreview: each drawn pixel the average of the image pixels it covers; enlarged, each image
// pixel becomes a block.
void ComposePreview(const PreviewImage& _stImage, const ImageRect& _stRect, int32_t _s32ClientWidth,
                    int32_t _s32ClientHeight, uint32_t _u32Face, uint8_t* _pu8Rgb);

#endif
