#include "scanner/scan_decode_pass.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "decoderkit/decoder_kit.h"
#include "platform/win32/win32.h"
#include "scanner/VondrelDlg.h"
#include "scanner/vondrel_ids.h"
#include "scanner/scan_decode_callback.h"
#include "scanner/scan_decoder_kit.h"
#include "scanner/scan_filters.h"
#include "scanner/scan_jpeg_decode.h"
#include "scanner/scan_package_mode.h"
#include "scanner/scan_pipeline.h"
#include "tqv/tqv_debug.h"
#include "tqv/tqv_draw.h"
#include "tqv/tqv_gs_1_profile.h"
#include "tqv/tqv_non_blocking_buffer.h"
#include "tqv/tqv_slist.h"

Relaxed<uint32_t> g_u32ProcBarcodeDecodeRunning{0};
Relaxed<uint32_t> g_bDecodePassHelpers{1};

namespace {

constexpr uint32_t kGs1ProfileBlockSize = 10240;
alignas(8) uint8_t g_au8Gs1ProfileBlock[kGs1ProfileBlockSize];

void CheckBufferResult(int bRet) {
  if (bRet != 1) {
    TQV_ASSERT_F("_ProcBarcodeDecode", "bRet %d", bRet);
    TQV_DEBUG_Fatal();
  }
}

// Threads that help the decode thread with the work of a frame: the outlines of groups of
// results far enough apart, in the grey and the colour image, and parts of the copy into the
// result slot. They are made once, on first use, and live as long as the process; the decode
// thread alone hands them work. No two pieces of work write the same memory, so the frame comes
// out the same as from the decode thread alone. Finish() returns once every piece handed over
// has ended, and all the helpers wrote is then visible to the decode thread (each piece ends
// under the mutex).
class PassHelpers {
 public:
  using Work = void (*)(void*);
  static constexpr int kThreads = 4;

  // The helpers, made on the first call; NULL when the threads could not be made.
  static PassHelpers* Get() {
    static PassHelpers* s_pHelpers = Make();
    return s_pHelpers;
  }

  // Hands one piece of work to the helpers; _pArg must stay valid until Finish() returns.
  void Push(Work _fnWork, void* _pArg) {
    std::lock_guard<std::mutex> lock(mtx_);
    if (u32Tail_ == kMaxPieces) {
      TQV_ASSERT_F("_ProcBarcodeDecode", "u32Tail %u", u32Tail_);
      TQV_DEBUG_Fatal();
    }
    astPiece_[u32Tail_++] = {_fnWork, _pArg};
    u32Unfinished_++;
    cvWork_.notify_one();
  }

  // Does the pieces no helper has taken yet on the calling thread, then waits for the others.
  void Finish() {
    std::unique_lock<std::mutex> lock(mtx_);
    while (u32Head_ < u32Tail_) RunOne(lock);
    cvDone_.wait(lock, [this] { return u32Unfinished_ == 0; });
    u32Head_ = u32Tail_ = 0;
  }

 private:
  static constexpr uint32_t kMaxPieces = 16;
  struct Piece {
    Work fnWork;
    void* pArg;
  };

  static PassHelpers* Make() {
    PassHelpers* pHelpers = new PassHelpers;
    try {
      for (int i = 0; i < kThreads; i++) std::thread([pHelpers] { pHelpers->Serve(); }).detach();
    } catch (const std::system_error&) {
      return nullptr;  // threads already started wait for ever; the decode thread works alone
    }
    return pHelpers;
  }

  // Runs the next piece with the mutex released; called and returns with it held.
  void RunOne(std::unique_lock<std::mutex>& _lock) {
    Piece stPiece = astPiece_[u32Head_++];
    _lock.unlock();
    stPiece.fnWork(stPiece.pArg);
    _lock.lock();
    if (--u32Unfinished_ == 0) cvDone_.notify_one();
  }

  void Serve() {
    std::unique_lock<std::mutex> lock(mtx_);
    for (;;) {
      cvWork_.wait(lock, [this] { return u32Head_ < u32Tail_; });
      RunOne(lock);
    }
  }

  std::mutex mtx_;
  std::condition_variable cvWork_;  // a piece was handed over
  std::condition_variable cvDone_;  // the last unfinished piece ended
  Piece astPiece_[kMaxPieces] = {};
  uint32_t u32Head_ = 0;  // next piece to take
  uint32_t u32Tail_ = 0;  // pieces handed over since the last Finish()
  uint32_t u32Unfinished_ = 0;
};

// The helpers for this turn, or NULL when the decode thread works alone.
PassHelpers* TurnHelpers() { return g_bDecodePassHelpers ? PassHelpers::Get() : nullptr; }

// A part of the copy of a frame file.
struct CopyPiece {
  uint8_t* pu8Dst;
  const uint8_t* pu8Src;
  size_t szBytes;
};

void CopyWork(void* _pArg) {
  const CopyPiece* p = static_cast<const CopyPiece*>(_pArg);
  _MyCopyFrameFile(p->pu8Dst, p->pu8Src, p->szBytes);
}

// Copies a frame file, in parts on the helpers and this thread when it is large enough to gain
// from it; then waits for every piece of work of the turn, the parts and any other. Parts start
// at 64-byte boundaries of the destination.
constexpr size_t kSharedCopyMin = 256 * 1024;
void CopyShared(PassHelpers* pHelpers, uint8_t* pu8Dst, const uint8_t* pu8Src, size_t szBytes) {
  if (pHelpers == nullptr) {
    _MyCopyFrameFile(pu8Dst, pu8Src, szBytes);
    return;
  }
  constexpr int kParts = PassHelpers::kThreads + 1;
  CopyPiece astPart[kParts];
  if (szBytes >= kSharedCopyMin) {
    uintptr_t uDst = (uintptr_t)pu8Dst;
    size_t szStart = 0;
    for (int k = 0; k < kParts; k++) {
      size_t szEnd = szBytes;
      if (k + 1 < kParts) {
        szEnd = ((uDst + szBytes / kParts * (k + 1) + 63) & ~(uintptr_t)63) - uDst;
      }
      astPart[k] = {pu8Dst + szStart, pu8Src + szStart, szEnd - szStart};
      pHelpers->Push(CopyWork, &astPart[k]);
      szStart = szEnd;
    }
  } else {
    _MyCopyFrameFile(pu8Dst, pu8Src, szBytes);
  }
  pHelpers->Finish();
}

// Whether a w x h frame fits the slot's regions and the outline drawing's 16-bit geometry; a
// larger frame is never decoded or drawn (the capture refuses such formats). A frame that fits
// the grey region also fits the colour one.
static_assert(3 * kMaxGreyPixels + kColorBmpHeaderSize <= kYFrameColorRegion);
int FrameFits(uint32_t w, uint32_t h) {
  return w != 0 && h != 0 && w <= 0xFFFF && h <= 0xFFFF && (uint64_t)w * h <= kMaxGreyPixels;
}

// Publishes the annotated frame in a result slot. Only the BMP file that the preview shows is
// copied: the colour one with colour preview, else the grey one; the rest of the slot is never
// read, so the preview gets the same frame as from a copy of the whole slot.
void PublishFrame(const CVondrelDlg* pDlg, const uint8_t* pu8YSlot, uint32_t w, uint32_t h,
                  int bFits, PassHelpers* pHelpers) {
  uint8_t* pu8Result = nullptr;
  CheckBufferResult(TQV_NON_BLOCKING_BUFFER_Lock(g_hndResultNonBlockingBuffer, TQV_LOCKER_PRODUCER,
                                                 &pu8Result));
  size_t szPixels = bFits ? (size_t)w * h : 0;
  if (pDlg->m_bColorPreview) {
    CopyShared(pHelpers, pu8Result + kYFrameColorOffset, pu8YSlot + kYFrameColorOffset,
               kColorBmpHeaderSize + 3 * szPixels);
  } else {
    CopyShared(pHelpers, pu8Result + kYFrameGreyOffset, pu8YSlot + kYFrameGreyOffset,
               kGreyBmpHeaderSize + szPixels);
  }
  CheckBufferResult(TQV_NON_BLOCKING_BUFFER_Unlock(g_hndResultNonBlockingBuffer, pu8Result));
}

void Corners(const DecoderResult& r, int32_t as32[8]) {
  as32[0] = r.s32X0, as32[1] = r.s32Y0, as32[2] = r.s32X1, as32[3] = r.s32Y1;
  as32[4] = r.s32X2, as32[5] = r.s32Y2, as32[6] = r.s32X3, as32[7] = r.s32Y3;
}

int32_t Clamp(int32_t v, uint32_t u32Limit) {
  if (v < 0) return 0;
  return (uint32_t)v >= u32Limit ? (int32_t)(u32Limit - 1) : v;
}

// The outlines of some of a frame's results in one of its images.
struct OutlineWork {
  uint8_t* pu8Pixels;  // the grey or the blue-green-red pixels
  uint32_t u32Width, u32Height;
  const DecoderResult* pastResult;
  const uint8_t* pu8Order;  // the results to outline, as indices; NULL: the first u32Count
  uint32_t u32Count;
};

const DecoderResult& Nth(const OutlineWork& w, uint32_t i) {
  return w.pastResult[w.pu8Order ? w.pu8Order[i] : i];
}

// Black lines, 5 pixels thick, in the grey pixels (format 7). The argument is an OutlineWork.
void DrawGreyOutlines(void* _pArg) {
  const OutlineWork& w = *static_cast<const OutlineWork*>(_pArg);
  TQV_DRAW_FRAME stFrame = {};
  stFrame.u32Format = 7;
  stFrame.pu8Pixels = w.pu8Pixels;
  stFrame.u16Width = (uint16_t)w.u32Width;
  stFrame.u16Height = (uint16_t)w.u32Height;
  for (uint32_t i = 0; i < w.u32Count; i++) {
    int32_t as32[8];
    Corners(Nth(w, i), as32);
    for (int e = 0; e < 4; e++) {
      int a = 2 * e, b = 2 * ((e + 1) % 4);
      TQV_DRAW_LINE stLine = {};
      stLine.u16X0 = (uint16_t)as32[a], stLine.u16Y0 = (uint16_t)as32[a + 1];
      stLine.u16X1 = (uint16_t)as32[b], stLine.u16Y1 = (uint16_t)as32[b + 1];
      stLine.u16Thickness = 5;
      stLine.u32Color = 1;
      TQV_DRAW_Line(&stFrame, &stLine);
    }
  }
}

// Green lines, 3 pixels thick, in the blue-green-red pixels. The argument is an OutlineWork.
void DrawColourOutlines(void* _pArg) {
  const OutlineWork& w = *static_cast<const OutlineWork*>(_pArg);
  cv::Mat matBgr((int)w.u32Height, (int)w.u32Width, CV_8UC3, w.pu8Pixels, (size_t)w.u32Width * 3);
  for (uint32_t i = 0; i < w.u32Count; i++) {
    int32_t as32[8];
    Corners(Nth(w, i), as32);
    for (int e = 0; e < 4; e++) {
      int a = 2 * e, b = 2 * ((e + 1) % 4);
      cv::line(matBgr, cv::Point(as32[a], as32[a + 1]), cv::Point(as32[b], as32[b + 1]),
               cv::Scalar(0, 255, 0), 3, cv::LINE_8, 0);
    }
  }
}

// A result's outlines stay within the bounds of its corners widened by this margin on every
// side, with room to spare: the black lines grow at most 4 pixels down or right, the green ones
// at most 2 pixels either way.
constexpr int32_t kOutlineMargin = 8;
constexpr uint32_t kMaxDecoderResults = sizeof(g_astDecoderResult) / sizeof(g_astDecoderResult[0]);

struct Box {
  int32_t s32Left, s32Top, s32Right, s32Bottom;  // inclusive
};

Box OutlineBox(const DecoderResult& r) {
  int32_t as32[8];
  Corners(r, as32);
  return {std::min({as32[0], as32[2], as32[4], as32[6]}) - kOutlineMargin,
          std::min({as32[1], as32[3], as32[5], as32[7]}) - kOutlineMargin,
          std::max({as32[0], as32[2], as32[4], as32[6]}) + kOutlineMargin,
          std::max({as32[1], as32[3], as32[5], as32[7]}) + kOutlineMargin};
}

bool Overlap(const Box& a, const Box& b) {
  return a.s32Left <= b.s32Right && b.s32Left <= a.s32Right && a.s32Top <= b.s32Bottom &&
         b.s32Top <= a.s32Bottom;
}

uint32_t Root(uint8_t* pu8Parent, uint32_t i) {
  while (pu8Parent[i] != i) i = pu8Parent[i] = pu8Parent[pu8Parent[i]];
  return i;
}

// Puts the results into _u32Groups groups such that the outlines of two results in different
// groups share no pixel: results whose boxes overlap, directly or through others, form one
// cluster, and each cluster goes whole, largest first, to the group with the fewest results so
// far. _pu8Order gets the results group by group, _pu32Start the start of each group in it (and
// the end of the last one after it); a group may be empty.
void SplitIntoGroups(const DecoderResult* _pastResult, uint32_t _u32Count, uint32_t _u32Groups,
                     uint8_t* _pu8Order, uint32_t* _pu32Start) {
  Box astBox[kMaxDecoderResults];
  uint8_t au8Parent[kMaxDecoderResults], au8Group[kMaxDecoderResults];
  uint32_t au32Size[kMaxDecoderResults] = {}, au32Load[kMaxDecoderResults] = {};
  for (uint32_t i = 0; i < _u32Count; i++) {
    astBox[i] = OutlineBox(_pastResult[i]);
    au8Parent[i] = (uint8_t)i;
    for (uint32_t j = 0; j < i; j++) {
      if (Overlap(astBox[i], astBox[j])) {
        au8Parent[Root(au8Parent, j)] = (uint8_t)Root(au8Parent, i);
      }
    }
  }
  for (uint32_t i = 0; i < _u32Count; i++) au32Size[Root(au8Parent, i)]++;
  for (;;) {
    uint32_t u32Largest = 0, u32Lightest = 0;
    for (uint32_t i = 1; i < _u32Count; i++) {
      if (au32Size[i] > au32Size[u32Largest]) u32Largest = i;
    }
    if (_u32Count == 0 || au32Size[u32Largest] == 0) break;
    for (uint32_t g = 1; g < _u32Groups; g++) {
      if (au32Load[g] < au32Load[u32Lightest]) u32Lightest = g;
    }
    au8Group[u32Largest] = (uint8_t)u32Lightest;
    au32Load[u32Lightest] += au32Size[u32Largest];
    au32Size[u32Largest] = 0;
  }
  _pu32Start[0] = 0;
  for (uint32_t g = 0; g < _u32Groups; g++) _pu32Start[g + 1] = _pu32Start[g] + au32Load[g];
  uint32_t au32Next[kMaxDecoderResults];
  for (uint32_t g = 0; g < _u32Groups; g++) au32Next[g] = _pu32Start[g];
  for (uint32_t i = 0; i < _u32Count; i++) {
    _pu8Order[au32Next[au8Group[Root(au8Parent, i)]]++] = (uint8_t)i;
  }
}

// Draws the outlines with the helpers, a group of results to a piece of work in each image:
// results of different groups touch no common pixel, so no two threads write the same byte, and
// as every line writes one fixed colour each image comes out as when drawn in result order.
// Returns when all is drawn.
void DrawShared(PassHelpers* pHelpers, uint8_t* pu8Grey, uint8_t* pu8Bgr, uint32_t w, uint32_t h,
                const DecoderResult* pastResult, uint32_t u32Count) {
  constexpr uint32_t kGroups = PassHelpers::kThreads + 1;
  uint8_t au8Order[kMaxDecoderResults];
  uint32_t au32Start[kGroups + 1];
  OutlineWork astGrey[kGroups], astColour[kGroups];
  SplitIntoGroups(pastResult, u32Count, kGroups, au8Order, au32Start);
  for (uint32_t g = 0; g < kGroups; g++) {
    uint32_t u32Len = au32Start[g + 1] - au32Start[g];
    if (u32Len == 0) continue;
    if (pu8Bgr != nullptr) {
      astColour[g] = {pu8Bgr, w, h, pastResult, au8Order + au32Start[g], u32Len};
      pHelpers->Push(DrawColourOutlines, &astColour[g]);
    }
    astGrey[g] = {pu8Grey, w, h, pastResult, au8Order + au32Start[g], u32Len};
    pHelpers->Push(DrawGreyOutlines, &astGrey[g]);
  }
  pHelpers->Finish();
}

void SetOnOff(uint32_t u32Id, int bOn, std::initializer_list<uint32_t> lstMoreIds) {
  _MyDecoderKit().pfnSet(u32Id, bOn ? 1 : 0);
  if (!bOn) return;
  for (uint32_t u32More : lstMoreIds) _MyDecoderKit().pfnSet(u32More, 1);
}

// A frame with codes: package mode, the warning test, the filters and the batch, the outputs.
void FrameWithCodes(CVondrelDlg* pDlg, DecodePassState* pstState, uint32_t u32Now) {
  pstState->u32LastResultTick = u32Now;
  uint32_t n = g_u32DecoderResultCount;
  if (pDlg->m_u32PackageMode != 0) {
    _MyPackageMode(pDlg, &g_stResultBatch, g_astDecoderResult, &n, &pstState->u32PackageRetry);
    g_u32DecoderResultCount = n;
  }
  _MyWarnTest(pDlg, g_astDecoderResult, n, &pstState->stOutput);
  _MyResultFilter(pDlg, &g_stResultBatch, g_astDecoderResult, n);
  _MyResultOutput(pDlg, &g_stResultBatch, &pstState->stOutput);
}

}  // namespace

void _MyDecoderSetProperties(const CVondrelDlg* _pDlg, uint32_t _u32Width, uint32_t _u32Height) {
  _MyDecoderKit().pfnSet(QR_DECODER_ID_ALWAYS_1A, 1);
  _MyDecoderKit().pfnSet(QR_DECODER_ID_ALWAYS_1B, 1);
  _MyDecoderKit().pfnSet(QR_DECODER_ID_ALWAYS_1C, 1);
  _MyDecoderKit().pfnSet(QR_DECODER_ID_ALWAYS_1D, 1);
  if (_pDlg->m_u32GS1OutputType != 0) _MyDecoderKit().pfnSet(QR_DECODER_ID_GS1, 1);
  SetOnOff(QR_DECODER_ID_EAN13, _pDlg->m_bOpenEAN13 == 1, {QR_DECODER_ID_EAN13_B});
  SetOnOff(QR_DECODER_ID_EAN8, _pDlg->m_bOpenEAN8 == 1, {QR_DECODER_ID_EAN8_B});
  SetOnOff(QR_DECODER_ID_UPCA, _pDlg->m_bOpenUPCA == 1, {QR_DECODER_ID_UPCA_B, QR_DECODER_ID_UPCA_C});
  SetOnOff(QR_DECODER_ID_UPCE, _pDlg->m_bOpenUPCE == 1, {QR_DECODER_ID_UPCE_B, QR_DECODER_ID_UPCE_C});
  _MyDecoderKit().pfnSet(QR_DECODER_ID_DM, _pDlg->m_bOpenDM == 1 ? 3 : 0);
  _MyDecoderKit().pfnSet(QR_DECODER_ID_QR, _pDlg->m_bOpenQR == 1 ? 1 : 0);
  _MyDecoderKit().pfnSet(QR_DECODER_ID_CODE39, _pDlg->m_bOpenCODE39 == 1 ? 1 : 0);
  _MyDecoderKit().pfnSet(QR_DECODER_ID_WIDTH, (int32_t)_u32Width);
  _MyDecoderKit().pfnSet(QR_DECODER_ID_HEIGHT, (int32_t)_u32Height);
  _MyDecoderKit().pfnSet(QR_DECODER_ID_STRIDE, (int32_t)_u32Width);
  _MyDecoderKit().pfnSet(QR_DECODER_ID_HALF_WIDTH, (int32_t)(_u32Width >> 1));
  _MyDecoderKit().pfnSet(QR_DECODER_ID_HALF_HEIGHT, (int32_t)(_u32Height >> 1));
}

// The frame file (up to 51 MiB) is not read again by this thread, so on x86 the bulk goes through
// streaming stores that bypass the cache: the copy neither reads the destination in nor evicts the
// cache for it. The fence orders those stores before the slot's unlock.
void _MyCopyFrameFile(uint8_t* _pu8Dst, const uint8_t* _pu8Src, size_t _szBytes) {
#if defined(__SSE2__)
  size_t szHead = (16 - ((uintptr_t)_pu8Dst & 15)) & 15;
  if (_szBytes < szHead + 64) {
    memcpy(_pu8Dst, _pu8Src, _szBytes);
    return;
  }
  memcpy(_pu8Dst, _pu8Src, szHead);
  size_t i = szHead;
  for (; i + 64 <= _szBytes; i += 64) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(_pu8Src + i));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(_pu8Src + i + 16));
    __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(_pu8Src + i + 32));
    __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(_pu8Src + i + 48));
    _mm_stream_si128(reinterpret_cast<__m128i*>(_pu8Dst + i), a);
    _mm_stream_si128(reinterpret_cast<__m128i*>(_pu8Dst + i + 16), b);
    _mm_stream_si128(reinterpret_cast<__m128i*>(_pu8Dst + i + 32), c);
    _mm_stream_si128(reinterpret_cast<__m128i*>(_pu8Dst + i + 48), d);
  }
  _mm_sfence();
  memcpy(_pu8Dst + i, _pu8Src + i, _szBytes - i);
#else
  memcpy(_pu8Dst, _pu8Src, _szBytes);
#endif
}

void _MyClampCorners(DecoderResult* _pastResult, uint32_t _u32Count, uint32_t _u32Width,
                     uint32_t _u32Height) {
  for (uint32_t i = 0; i < _u32Count; i++) {
    DecoderResult& r = _pastResult[i];
    r.s32X0 = Clamp(r.s32X0, _u32Width), r.s32Y0 = Clamp(r.s32Y0, _u32Height);
    r.s32X1 = Clamp(r.s32X1, _u32Width), r.s32Y1 = Clamp(r.s32Y1, _u32Height);
    r.s32X2 = Clamp(r.s32X2, _u32Width), r.s32Y2 = Clamp(r.s32Y2, _u32Height);
    r.s32X3 = Clamp(r.s32X3, _u32Width), r.s32Y3 = Clamp(r.s32Y3, _u32Height);
  }
}

void _MyDrawOutlines(uint8_t* _pu8Grey, uint8_t* _pu8Bgr, uint32_t _u32Width, uint32_t _u32Height,
                     const DecoderResult* _pastResult, uint32_t _u32Count) {
  OutlineWork stGrey = {_pu8Grey, _u32Width, _u32Height, _pastResult, nullptr, _u32Count};
  DrawGreyOutlines(&stGrey);
  if (_pu8Bgr == nullptr) return;
  OutlineWork stColour = {_pu8Bgr, _u32Width, _u32Height, _pastResult, nullptr, _u32Count};
  DrawColourOutlines(&stColour);
}

void _MySetWindowText(ui::Window _enWindow, int _s32Id, const char* _szText) {
  if (strcmp(ui::GetText(_enWindow, _s32Id).c_str(), _szText) != 0) {
    ui::SetText(_enWindow, _s32Id, _szText);
  }
}

void _MyDecodeMistakePreventionClear(CVondrelDlg* _pDlg) {
  TQV_SLIST* pstList = static_cast<TQV_SLIST*>(_pDlg->m_hndDecodeMistakePreventionSlist);
  TQV_SLIST_ITEM* pstNext = nullptr;
  for (TQV_SLIST_ITEM* pstItem = pstList->pstHead; pstItem; pstItem = pstNext) {
    pstNext = pstItem->pstNext;
    int bRet = TQV_SLIST_DeleteByHandle(pstList, pstItem);
    if (bRet != 1) {
      TQV_ASSERT("bRet %d", bRet);
      TQV_DEBUG_Fatal();
    }
  }
}

void _MyBatchClear(CVondrelDlg* _pDlg, DecodePassState* _pstState) {
  *_pstState = DecodePassState{};
  if (_pDlg->m_dlgFly1.m_bShown != 0) {
    _MySetWindowText(ui::Window::kCount, IDC_FLY_COUNT, "0");
  } else {
    _MySetWindowText(ui::Window::kMain, IDC_COUNT, "0");
  }
  _MySetWindowText(ui::Window::kMain, IDC_RESULT_LIST, "");
  _MyResultBatchClear(&g_stResultBatch);
  _MyDecodeMistakePreventionClear(_pDlg);
  uint32_t u32Pending = _pDlg->m_u32PendingPackageMode;
  if (u32Pending != 255) {
    _pDlg->m_u32PackageMode = u32Pending;
    _pDlg->m_u32PendingPackageMode = 255;
  }
}

void _MyBarcodeDecodeStart(DecodePassState* _pstState) {
  memset(&g_stResultBatch, 0, sizeof(g_stResultBatch));
  *_pstState = DecodePassState{};
  TQV_GS_1_PROFILE_PARAMS stParams;
  memset(&stParams, 0, sizeof(stParams));
  g_hndGs1Profile = TQV_GS_1_PROFILE_Init(&stParams, g_au8Gs1ProfileBlock, kGs1ProfileBlockSize);
  if (g_hndGs1Profile == nullptr) {
    TQV_ASSERT_F("_ProcBarcodeDecode", "g_hndGs1Profile %p", g_hndGs1Profile);
    TQV_DEBUG_Fatal();
  }
}

int _MyBarcodeDecodeTurn(CVondrelDlg* _pDlg, DecodePassState* _pstState) {
  uint8_t* pu8Slot = nullptr;
  CheckBufferResult(TQV_NON_BLOCKING_BUFFER_Lock(g_hndYFrameNonBlockingBuffer, TQV_LOCKER_CONSUMER,
                                                 &pu8Slot));
  if (pu8Slot == nullptr) return 0;
  const uint32_t w = _pDlg->m_u32FrameWidth, h = _pDlg->m_u32FrameHeight;
  const int bFits = FrameFits(w, h);
  PassHelpers* pHelpers = TurnHelpers();
  g_u32BarcodeDecodeFps.fetch_add(1);
  g_u32DecoderResultCount = 0;
  if (bFits) {
    uint8_t* pu8Grey = pu8Slot + kYFrameGreyPixels;
    uint8_t* pu8Bgr = _pDlg->m_bColorPreview ? pu8Slot + kYFrameColorPixels : nullptr;
    _MyDecoderSetProperties(_pDlg, w, h);
    _MyDecoderKit().pfnDecode(pu8Grey);
    _MyClampCorners(g_astDecoderResult, g_u32DecoderResultCount, w, h);
    if (pHelpers != nullptr && g_u32DecoderResultCount <= kMaxDecoderResults) {
      DrawShared(pHelpers, pu8Grey, pu8Bgr, w, h, g_astDecoderResult, g_u32DecoderResultCount);
    } else {
      _MyDrawOutlines(pu8Grey, pu8Bgr, w, h, g_astDecoderResult, g_u32DecoderResultCount);
    }
  }
  PublishFrame(_pDlg, pu8Slot, w, h, bFits, pHelpers);
  uint32_t u32Now = GetTickCount();
  if (g_u32DecoderResultCount == 0) {
    if (_pstState->u32LastResultTick != 0 &&
        (uint32_t)(u32Now - _pstState->u32LastResultTick) > _pDlg->m_u32ClearBufferTimeout) {
      _MyBatchClear(_pDlg, _pstState);
    }
  } else {
    FrameWithCodes(_pDlg, _pstState, u32Now);
  }
  CheckBufferResult(TQV_NON_BLOCKING_BUFFER_Unlock(g_hndYFrameNonBlockingBuffer, pu8Slot));
  return 1;
}

void* _ProcBarcodeDecode(void* _pParam) {
  CVondrelDlg* pDlg = static_cast<CVondrelDlg*>(_pParam);
  static DecodePassState s_stState;
  _MyBarcodeDecodeStart(&s_stState);
  while (g_u32ProcBarcodeDecodeRunning == 1) {
    _MyBarcodeDecodeTurn(pDlg, &s_stState);
    Sleep(10);
  }
  return nullptr;
}
