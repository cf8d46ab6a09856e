// Frame decoding: the layouts of the frame slots that travel through the scan pipeline, the BMP
// headers written into them, and the stage that turns each camera frame into an 8-bit grey BMP
// image (and a 24-bit BGR one for the colour preview).
#ifndef SCANNER_SCAN_JPEG_DECODE_H
#define SCANNER_SCAN_JPEG_DECODE_H

#include <cstdint>

#include "scanner/relaxed.h"

class CVondrelDlg;

constexpr uint32_t kMiB = 1024 * 1024;

// A slot of g_hndJpegFrameNonBlockingBuffer: the frame as the camera delivered it (a JPEG file,
// or packed YUY2: Y0 U Y1 V, rows of 2 x width bytes, top row first).
constexpr uint32_t kJpegFrameSlotSize = 4 * kMiB;
constexpr uint32_t kJpegFramePayload = kJpegFrameSlotSize - 4;  // 4,194,300 bytes
struct JpegFrameSlot {
  uint32_t u32Size;                   // byte count of the frame; 0 in a slot never filled
  uint8_t au8Data[kJpegFramePayload];
};
static_assert(sizeof(JpegFrameSlot) == kJpegFrameSlotSize);

// A slot of g_hndYFrameNonBlockingBuffer and g_hndResultNonBlockingBuffer: the first 4 MiB
// unused, a grey BMP file at 4 MiB and, with colour preview, a 24-bit BMP file at 21 MiB.
// Slots without colour preview end after the grey region (kYFrameSlotSize bytes).
constexpr uint32_t kGreyBmpHeaderSize = 1078;  // file header, info header, 256-entry palette
constexpr uint32_t kColorBmpHeaderSize = 54;   // file header, info header
constexpr uint32_t kYFrameGreyOffset = 4 * kMiB;
constexpr uint32_t kYFrameGreyRegion = 17 * kMiB;
constexpr uint32_t kYFrameColorOffset = 21 * kMiB;
constexpr uint32_t kYFrameColorRegion = 68 * kMiB;
constexpr uint32_t kYFrameGreyPixels = kYFrameGreyOffset + kGreyBmpHeaderSize;    // 4,195,382
constexpr uint32_t kYFrameColorPixels = kYFrameColorOffset + kColorBmpHeaderSize;  // 22,020,150
constexpr uint32_t kYFrameSlotSize = 21 * kMiB;       // 22,020,096 bytes
constexpr uint32_t kYFrameSlotSizeColor = 89 * kMiB;  // 93,323,264 bytes
struct YFrameSlot {
  uint8_t au8Unused[kYFrameGreyOffset];
  uint8_t au8GreyBmp[kYFrameGreyRegion];
  uint8_t au8ColorBmp[kYFrameColorRegion];  // only in slots of kYFrameSlotSizeColor bytes
};
static_assert(sizeof(YFrameSlot) == kYFrameSlotSizeColor);

// The largest frames the slots hold: a grey image of w x h + 1078 bytes in its region, a YUY2
// frame of 2 x w x h bytes in a JPEG slot's payload. The capture refuses larger formats;
// the decoding stage skips a frame whose description would not fit (a "FAILED" line).
constexpr uint64_t kMaxGreyPixels = kYFrameGreyRegion - kGreyBmpHeaderSize;  // 17,824,714
constexpr uint64_t kMaxYuy2Pixels = kJpegFramePayload / 2;                     // 2,097,150

enum BmpKind {
  kBmpGrey,   // 8 bits per pixel, grey palette, 1078 bytes of headers
  kBmpColor,  // 24 bits per pixel, blue-green-red, 54 bytes of headers
};

// Writes the headers of a BMP file of _u32Width x _u32Height pixels, top row first (negative
// height), rows not padded, at _pu8Dest: 1078 bytes for kBmpGrey, 54 for kBmpColor.
void _MakeBmpHeader(BmpKind _enKind, uint32_t _u32Width, uint32_t _u32Height, uint8_t* _pu8Dest);

// Running flag of the decoding thread: it works while the flag is 1.
extern Relaxed<uint32_t> g_u32JpegDecodeRunning;

// One turn of the decoding thread, without its sleep: takes the newest unseen camera frame, if
// any, and publishes its images. Returns 1 when a frame was taken, 0 when none was new.
int _MyJpegDecodeTurn(CVondrelDlg* _pDlg);

// Worker thread: takes the newest camera frame from g_hndJpegFrameNonBlockingBuffer and
// publishes its images in g_hndYFrameNonBlockingBuffer, every 10 ms, while its running flag is 1.
// _pParam is the CVondrelDlg. Returns NULL.
void* _ProcJpegDecode(void* _pParam);

#endif
