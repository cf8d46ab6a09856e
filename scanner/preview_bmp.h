// Reading the preview's BMP files into a wxImage (red-green-blue, 3 bytes per pixel).
//
// The reader takes the two forms the frame slots hold: 8 bits per pixel through a palette (the
// grey file, 1078 bytes of headers and palette) and 24 bits per pixel blue-green-red (the colour
// file, 54 bytes of headers), each uncompressed, top row first (negative height) or bottom row
// first (positive height). Rows are read padded to 4 bytes as the format has them when the
// buffer holds that many bytes, else unpadded, as the frame slots store rows of widths that are
// not multiples of 4. Every other form, and every file whose headers or pixels do not fit in the
// buffer, is refused; nothing is read past the buffer.
//
// Thread safety: any thread (a wxImage needs no display).
#ifndef SCANNER_PREVIEW_BMP_H
#define SCANNER_PREVIEW_BMP_H

#include <cstdint>
#include <memory>

class wxImage;

// The largest width or height taken: what a bitmap of the display can hold.
constexpr int32_t kPreviewBmpMaxSide = 32767;

// Why a file was refused, or kPreviewBmpOk.
enum PreviewBmpStatus {
  kPreviewBmpOk = 0,
  kPreviewBmpUnreadable,  // not one of the two forms, or headers or pixels beyond the buffer
  kPreviewBmpNoMemory,    // the pixels could not be allocated
};

// Reads the BMP file of _u32Count bytes at _pBytes.
//   _pBytes     the file; may be NULL only when _u32Count is 0
//   _u32Count   its size in bytes
//   _ppImage    receives the image, owned by the caller; reset to NULL on failure
// Returns kPreviewBmpOk, or the reason of the refusal (*_ppImage is then NULL).
PreviewBmpStatus ReadPreviewBmp(const void* _pBytes, uint32_t _u32Count,
                                std::unique_ptr<wxImage>* _ppImage);

#endif
