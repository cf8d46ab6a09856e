#include "scanner/scan_jpeg_decode.h"

#include <turbojpeg.h>

#include <cstring>

#include "platform/win32/win32.h"
#include "scanner/VondrelDlg.h"
#include "scanner/scan_pipeline.h"
#include "tqv/tqv_debug.h"
#include "tqv/tqv_non_blocking_buffer.h"

Relaxed<uint32_t> g_u32JpegDecodeRunning{0};

static void _Put16(uint8_t* _pu8Dest, uint32_t _u32Value) {
  _pu8Dest[0] = static_cast<uint8_t>(_u32Value);
  _pu8Dest[1] = static_cast<uint8_t>(_u32Value >> 8);
}

static void _Put32(uint8_t* _pu8Dest, uint32_t _u32Value) {
  _Put16(_pu8Dest, _u32Value);
  _Put16(_pu8Dest + 2, _u32Value >> 16);
}

void _MakeBmpHeader(BmpKind _enKind, uint32_t _u32Width, uint32_t _u32Height, uint8_t* _pu8Dest) {
  const bool bGrey = _enKind == kBmpGrey;
  const uint32_t u32Offset = bGrey ? kGreyBmpHeaderSize : kColorBmpHeaderSize;
  const uint32_t u32Pixels = _u32Width * _u32Height * (bGrey ? 1 : 3);

  std::memset(_pu8Dest, 0, kColorBmpHeaderSize);
  _pu8Dest[0] = 'B';
  _pu8Dest[1] = 'M';
  _Put32(_pu8Dest + 2, u32Pixels + u32Offset);          // file size
  _Put32(_pu8Dest + 10, u32Offset);                      // offset of the pixels
  _Put32(_pu8Dest + 14, 40);                             // info header size
  _Put32(_pu8Dest + 18, _u32Width);
  _Put32(_pu8Dest + 22, 0u - _u32Height);                // negative: top row first
  _Put16(_pu8Dest + 26, 1);                              // planes
  _Put16(_pu8Dest + 28, bGrey ? 8 : 24);                 // bits per pixel
  _Put32(_pu8Dest + 34, bGrey ? 0 : u32Pixels);          // image size
  _Put32(_pu8Dest + 38, bGrey ? 2880 : 0);               // pixels per metre
  _Put32(_pu8Dest + 42, bGrey ? 2880 : 0);
  _Put32(_pu8Dest + 46, bGrey ? 256 : 0);                // colours used
  if (!bGrey) return;
  for (uint32_t i = 0; i < 256; ++i) {
    uint8_t* pu8Entry = _pu8Dest + kColorBmpHeaderSize + 4 * i;
    pu8Entry[0] = pu8Entry[1] = pu8Entry[2] = static_cast<uint8_t>(i);
    pu8Entry[3] = 0;
  }
}

// The decompressor of the calling thread, made on its first frame and kept until the thread
// ends: a frame then costs its decoding only. A failed frame leaves the handle fit for the next.
static tjhandle _DecompressorOfThisThread() {
  struct Holder {
    tjhandle hndTj = tjInitDecompress();
    ~Holder() {
      if (hndTj != nullptr) tjDestroy(hndTj);
    }
  };
  thread_local Holder stHolder;
  if (stHolder.hndTj == nullptr) {
    TQV_ASSERT_F("_ProcJpegDecode", "hndTj %p", static_cast<void*>(stHolder.hndTj));
    TQV_DEBUG_Fatal();
  }
  return stHolder.hndTj;
}

// Decompresses one JPEG of the negotiated size _u32Width x _u32Height into _pu8Dest in
// _s32PixelFormat. Returns 1, or 0 after a "FAILED" line (a JPEG that does not parse, has another
// size or does not decode).
static int _Decompress(uint32_t _u32Width, uint32_t _u32Height, const uint8_t* _pu8Jpeg, uint32_t _u32Size,
                       uint8_t* _pu8Dest, int _s32PixelFormat) {
  int s32ImgWidth = 0, s32ImgHeight = 0, s32Subsamp = 0, s32Colorspace = 0;
  int bRet = 0;
  tjhandle hndTj = _DecompressorOfThisThread();
  int s32Ret = tjDecompressHeader3(hndTj, _pu8Jpeg, _u32Size, &s32ImgWidth, &s32ImgHeight, &s32Subsamp, &s32Colorspace);
  if (s32Ret != 0) {
    TQV_FAILED_F("_ProcJpegDecode", "s32Ret %d", s32Ret);
  } else if (static_cast<uint32_t>(s32ImgWidth) != _u32Width) {
    TQV_FAILED_F("_ProcJpegDecode", "m_u32FrameWidth %u, s32ImgWidth %u", _u32Width, static_cast<unsigned>(s32ImgWidth));
  } else if (static_cast<uint32_t>(s32ImgHeight) != _u32Height) {
    TQV_FAILED_F("_ProcJpegDecode", "m_u32FrameHeight %u, s32ImgHeight %u", _u32Height,
                 static_cast<unsigned>(s32ImgHeight));
  } else if ((s32Ret = tjDecompress2(hndTj, _pu8Jpeg, _u32Size, _pu8Dest, s32ImgWidth, 0, s32ImgHeight,
                                     _s32PixelFormat, 0)) != 0) {
    TQV_FAILED_F("_ProcJpegDecode", "s32Ret %d", s32Ret);
  } else {
    bRet = 1;
  }
  return bRet;
}

// Luma bytes of a packed YUY2 frame: every second byte.
static void _TakeLuma(const uint8_t* _pu8Yuy2, uint32_t _u32Width, uint32_t _u32Height, uint8_t* _pu8Grey) {
  const size_t u64Pixels = static_cast<size_t>(_u32Width) * _u32Height;
  for (size_t i = 0; i < u64Pixels; ++i) _pu8Grey[i] = _pu8Yuy2[2 * i];
}

static void _Check(int _bRet) {
  if (_bRet != 1) {
    TQV_ASSERT_F("_ProcJpegDecode", "bRet %d", _bRet);
    TQV_DEBUG_Fatal();
  }
}

// Whether frames of the description fit their regions: the grey file its region and, for YUY2,
// the frame a camera slot's payload. The capture start refuses larger formats, but the three
// values are read one by one while a rebuild may be rewriting them, so that a size of one format
// can meet the kind of another.
static bool _Fits(uint32_t _u32Width, uint32_t _u32Height, bool _bYuy2) {
  const uint64_t u64Pixels = static_cast<uint64_t>(_u32Width) * _u32Height;
  return u64Pixels <= (_bYuy2 ? kMaxYuy2Pixels : kMaxGreyPixels);
}

// The images of one frame of the description into a Y slot.
static void _WriteImages(CVondrelDlg* _pDlg, const JpegFrameSlot* _pstJpeg, uint32_t _u32Width, uint32_t _u32Height,
                         bool _bYuy2, uint8_t* _pu8YSlot) {
  const bool bColor = _pDlg->m_bColorPreview == 1;
  _MakeBmpHeader(kBmpGrey, _u32Width, _u32Height, _pu8YSlot + kYFrameGreyOffset);
  if (bColor) _MakeBmpHeader(kBmpColor, _u32Width, _u32Height, _pu8YSlot + kYFrameColorOffset);
  if (_bYuy2) {
    _TakeLuma(_pstJpeg->au8Data, _u32Width, _u32Height, _pu8YSlot + kYFrameGreyPixels);
    return;
  }
  // The byte count comes from the slot; the capture never stores more than the payload.
  const uint32_t u32Size = _pstJpeg->u32Size <= kJpegFramePayload ? _pstJpeg->u32Size : kJpegFramePayload;
  if (_Decompress(_u32Width, _u32Height, _pstJpeg->au8Data, u32Size, _pu8YSlot + kYFrameGreyPixels, TJPF_GRAY) &&
      bColor && _pDlg->m_bOutputPreview == 1)
    _Decompress(_u32Width, _u32Height, _pstJpeg->au8Data, u32Size, _pu8YSlot + kYFrameColorPixels, TJPF_BGR);
}

// One frame: JPEG slot in, Y slot out.
static void _DecodeFrame(CVondrelDlg* _pDlg, const JpegFrameSlot* _pstJpeg) {
  uint8_t* pu8YSlot = nullptr;
  _Check(TQV_NON_BLOCKING_BUFFER_Lock(g_hndYFrameNonBlockingBuffer, TQV_LOCKER_PRODUCER, &pu8YSlot));
  const uint32_t u32Width = _pDlg->m_u32FrameWidth, u32Height = _pDlg->m_u32FrameHeight;
  const bool bYuy2 = _pDlg->m_bFrameCompressed == 0;
  if (_Fits(u32Width, u32Height, bYuy2))
    _WriteImages(_pDlg, _pstJpeg, u32Width, u32Height, bYuy2, pu8YSlot);
  else
    TQV_FAILED_F("_ProcJpegDecode", "m_u32FrameWidth %u, m_u32FrameHeight %u do not fit the frame slots", u32Width,
                 u32Height);
  _Check(TQV_NON_BLOCKING_BUFFER_Unlock(g_hndYFrameNonBlockingBuffer, pu8YSlot));
}

int _MyJpegDecodeTurn(CVondrelDlg* _pDlg) {
  uint8_t* pu8JpegSlot = nullptr;
  _Check(TQV_NON_BLOCKING_BUFFER_Lock(g_hndJpegFrameNonBlockingBuffer, TQV_LOCKER_CONSUMER, &pu8JpegSlot));
  if (pu8JpegSlot == nullptr) return 0;
  g_u32JpegDecodeFps.fetch_add(1);
  _DecodeFrame(_pDlg, reinterpret_cast<const JpegFrameSlot*>(pu8JpegSlot));
  _Check(TQV_NON_BLOCKING_BUFFER_Unlock(g_hndJpegFrameNonBlockingBuffer, pu8JpegSlot));
  return 1;
}

void* _ProcJpegDecode(void* _pParam) {
  CVondrelDlg* pDlg = static_cast<CVondrelDlg*>(_pParam);
  while (g_u32JpegDecodeRunning == 1) {
    _MyJpegDecodeTurn(pDlg);
    Sleep(10);
  }
  return nullptr;
}
