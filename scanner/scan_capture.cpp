/*
 * Runs the USB camera through a DirectShow capture graph and feeds its frames into the shared
 * frame buffer. A thread procedure loops: it releases the old graph, builds a new one from the
 * dialog's camera and resolution indices, then watches it. While the graph runs, the Sample
 * Grabber calls back with each frame, which is copied into a buffer slot and counted in
 * g_u32CameraFps. The watcher uses that same counter to detect a stalled camera and ask for a
 * rebuild. The interfaces of a running graph live in the dialog, so release must come before each
 * new start.
 */
#include "scanner/scan_capture.h"
#include "scanner/vondrel_ids.h"

#include <cstdio>
#include <cstring>

#include "platform/ui/ui_controls.h"
#include "platform/win32/win32.h"
#include "scanner/VondrelDlg.h"
#include "scanner/scan_jpeg_decode.h"
#include "scanner/scan_pipeline.h"
#include "tqv/tqv_debug.h"
#include "tqv/tqv_non_blocking_buffer.h"
#include "tqv/tqv_win_usb_camera.h"

// The value 1 keeps the camera loop going and any other value ends it. It starts at 0, so
// _ProcCameraManage returns at once unless it is set to 1 first. It is only polled between steps
// and sleeps, so a stop is not immediate.
Relaxed<uint32_t> g_u32CameraManageRunning{0};

// One static object serves every graph, so the pointer given to SetCallback stays valid across
// rebuilds.
static CFakeCallbackL s_stFakeCallback;


HRESULT CFakeCallbackL::QueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_ISampleGrabberCB || riid == IID_IUnknown) {
    *ppv = this;
    return S_OK;
  }
  return E_NOINTERFACE;
}

// The buffer calls report success as 1; any other result is logged and handed to TQV_DEBUG_Fatal.
static void _CheckBufferCall(int _bRet) {
  if (_bRet != 1) {
    TQV_ASSERT_F("CFakeCallbackL::BufferCB", "bRet %d", _bRet);
    TQV_DEBUG_Fatal();
  }
}

// The grabber's buffer belongs to the graph and may be reused after the return, so the bytes are
// copied here. The frame is counted before its size is checked: a refused frame still shows the
// watcher that the camera is alive.
HRESULT CFakeCallbackL::BufferCB(double, BYTE* _pu8Buffer, LONG BufferLen) {
  uint8_t* pu8Slot = nullptr;
  g_u32CameraFps.fetch_add(1);
  _CheckBufferCall(TQV_NON_BLOCKING_BUFFER_Lock(g_hndJpegFrameNonBlockingBuffer, TQV_LOCKER_PRODUCER, &pu8Slot));
  // Keeps the copy within kJpegFramePayload bytes. A length of 0 is accepted: it stores size 0 and
  // skips the copy.
  if (BufferLen >= 0 && static_cast<uint32_t>(BufferLen) <= kJpegFramePayload) {
    auto* pstSlot = reinterpret_cast<JpegFrameSlot*>(pu8Slot);
    pstSlot->u32Size = static_cast<uint32_t>(BufferLen);
    if (BufferLen > 0) std::memcpy(pstSlot->au8Data, _pu8Buffer, static_cast<size_t>(BufferLen));
  } else {
    TQV_FAILED_F("CFakeCallbackL::BufferCB", "BufferLen %d", static_cast<int>(BufferLen));
  }
  // Runs for a refused frame too, so that each producer lock is matched by an unlock.
  _CheckBufferCall(TQV_NON_BLOCKING_BUFFER_Unlock(g_hndJpegFrameNonBlockingBuffer, pu8Slot));
  return S_OK;
}

using dshow::ReleaseAndClear;

namespace {

// What the capture start obtains into locals; released on every way out.
struct StartLocals {
  ICreateDevEnum* pDevEnum = nullptr;
  IEnumMoniker* pClassEnum = nullptr;
  IMoniker* pMoniker = nullptr;
  IAMStreamConfig* pConfig = nullptr;
  IBaseFilter* pSnapshootFilter = nullptr;
  // Not a COM object: GetFormat allocates it, and _ReleaseMediaType frees it.
  AM_MEDIA_TYPE* pstFormat = nullptr;
  // Runs at every return of _DevBegin, so fields may still be null or already released. Code that
  // frees one of them early must also set it to null, or it would be released twice.
  ~StartLocals() {
    ReleaseAndClear(&pMoniker);
    ReleaseAndClear(&pClassEnum);
    ReleaseAndClear(&pDevEnum);
    ReleaseAndClear(&pSnapshootFilter);
    ReleaseAndClear(&pConfig);
    _ReleaseMediaType(pstFormat);
  }
};

// The format at the chosen position.
struct ChosenFormat {
  bool bFound = false;
  GUID stSubtype{};
  LONG s32Width = 0;
  LONG s32Height = 0;
};

}  // namespace

// Logs one failed step of the start; false when hr is a failure.
static bool _Ok(HRESULT hr, const char* _szFormat) {
  // S_FALSE counts as success here. Calls where S_FALSE means that nothing was delivered compare
  // with S_OK themselves. _szFormat must take exactly one unsigned value.
  if (SUCCEEDED(hr)) return true;
  TQV_DEBUG_Print(TQV_DEBUG_ATTR_FAILED, "FAILED", __FILE__, __LINE__, "_DevBegin", _szFormat, static_cast<unsigned>(hr));
  return false;
}

// Steps 1-4: graph, builder, the graph's control interfaces, the builder bound to the graph.
static bool _MakeGraph(CVondrelDlg* _pDlg) {
  // The && chain stops at the first failure, so no step uses a pointer that an earlier one failed
  // to deliver. What was obtained by then stays in the dialog for the next _DevRelease.
  return _Ok(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC, IID_IGraphBuilder,
                              reinterpret_cast<void**>(&_pDlg->m_pGraph)),
             "m_pGraph %08x") &&
         _Ok(CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC, IID_ICaptureGraphBuilder2,
                              reinterpret_cast<void**>(&_pDlg->m_pCapture)),
             "m_pCapture %08x") &&
         _Ok(_pDlg->m_pGraph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&_pDlg->m_pMC)), "m_pMC %08x") &&
         _Ok(_pDlg->m_pGraph->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(&_pDlg->m_pVW)), "m_pVW %08x") &&
         _Ok(_pDlg->m_pGraph->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&_pDlg->m_pME)), "m_pME %08x") &&
         _Ok(_pDlg->m_pCapture->SetFiltergraph(_pDlg->m_pGraph), "m_pGraph %08x");
}

// Step 6: the moniker at camera position m_u32CameraIndex, counted as the camera list counts.
static bool _FindMoniker(CVondrelDlg* _pDlg, StartLocals* _pstLocals) {
  // Counts only monikers whose names could be read. With index 1 and three monikers, the second
  // without names, the first takes position 0, the second is passed over uncounted, and the third
  // is position 1 and is chosen.
  uint32_t u32Position = 0;
  for (uint32_t u32Moniker = 0; u32Moniker < TQV_WIN_USB_CAMERA_MONIKERS; ++u32Moniker) {
    char szFriendlyName[TQV_WIN_USB_NAME_SIZE];
    char szDevicePath[TQV_WIN_USB_NAME_SIZE];
    int32_t s32Hr = S_OK;
    HRESULT hr = _pstLocals->pClassEnum->Next(1, &_pstLocals->pMoniker, nullptr);
    // The end of the enumeration is S_FALSE, a success code, hence the comparison with S_OK.
    if (hr != S_OK) {
      TQV_FAILED_F("_DevBegin", "hr 0x%x", static_cast<unsigned>(hr));
      return false;
    }
    // A moniker whose property bag cannot be opened is passed over like one without names.
    if (TQV_WIN_USB_ReadNames(_pstLocals->pMoniker, szFriendlyName, szDevicePath, &s32Hr) == 1 &&
        u32Position++ == _pDlg->m_u32CameraIndex)
      return true;
    // Must precede the next call of Next, which overwrites the pointer. The chosen moniker is
    // returned unreleased for _AddCamera to bind.
    ReleaseAndClear(&_pstLocals->pMoniker);
  }
  TQV_FAILED_F("_DevBegin", "m_u32CameraIndex %u", _pDlg->m_u32CameraIndex.load());
  return false;
}

// Steps 5, 7 and 8: the camera's capture filter, with IAMCameraControl, in the graph.
static bool _AddCamera(CVondrelDlg* _pDlg, StartLocals* _pstLocals) {
  if (!_Ok(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC, IID_ICreateDevEnum,
                            reinterpret_cast<void**>(&_pstLocals->pDevEnum)),
           "pDevEnum %08x"))
    return false;
  HRESULT hr = _pstLocals->pDevEnum->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &_pstLocals->pClassEnum, 0);
  // With no camera present the call returns S_FALSE and a null enumerator, which a plain success
  // test would let through to _FindMoniker.
  if (hr != S_OK) {
    TQV_FAILED_F("_DevBegin", "pClassEnum %08x", static_cast<unsigned>(hr));
    return false;
  }
  if (!_FindMoniker(_pDlg, _pstLocals)) return false;
  bool bOk = _Ok(_pstLocals->pMoniker->BindToObject(nullptr, nullptr, IID_IBaseFilter,
                                                    reinterpret_cast<void**>(&_pDlg->m_pPreviewFilter)),
                 "m_pPreviewFilter %08x") &&
             _Ok(_pDlg->m_pPreviewFilter->QueryInterface(IID_IAMCameraControl, reinterpret_cast<void**>(&_pDlg->m_pCameraCtrl)),
                 "m_pCameraCtrl %08x");
  ReleaseAndClear(&_pstLocals->pMoniker);
  ReleaseAndClear(&_pstLocals->pDevEnum);
  ReleaseAndClear(&_pstLocals->pClassEnum);
  return bOk && _Ok(_pDlg->m_pGraph->AddFilter(_pDlg->m_pPreviewFilter, L"Video Capture"), "AddFilter %08x");
}

// Step 10: walks capability indices 0 to 31 and remembers the FORMAT_VideoInfo one at position
// m_u32ResolutionIndex.
static bool _ChooseFormat(CVondrelDlg* _pDlg, IAMStreamConfig* _pConfig, ChosenFormat* _pstChosen) {
  // A position among the usable video-info formats, not a capability index: if capability 1 has
  // another format type, capability 2 is position 1.
  uint32_t u32Position = 0;
  for (int s32Index = 0; s32Index < TQV_WIN_USB_FORMAT_MAX; ++s32Index) {
    // Null again in each round, so that an index answered with success but no media type is passed
    // over by the test below.
    AM_MEDIA_TYPE* pstType = nullptr;
    BYTE au8Caps[sizeof(VIDEO_STREAM_CONFIG_CAPS)];
    if (!_Ok(_pConfig->GetStreamCaps(s32Index, &pstType, au8Caps), "GetStreamCaps %08x")) return false;
    if (pstType != nullptr && pstType->formattype == FORMAT_VideoInfo && pstType->pbFormat != nullptr &&
        pstType->cbFormat >= sizeof(VIDEOINFOHEADER)) {
      const BITMAPINFOHEADER& stBmi = reinterpret_cast<const VIDEOINFOHEADER*>(pstType->pbFormat)->bmiHeader;
      TQV_DEBUG_F("_DevBegin", "%u:%s, biWidth %d, biHeight %d", u32Position, dshow::SubtypeName(pstType->subtype),
                  static_cast<int>(stBmi.biWidth), static_cast<int>(stBmi.biHeight));
      // Copies the values out, since the header read here is freed at the end of the round. The
      // walk goes on after a match, so the log lists the later formats too.
      if (u32Position == _pDlg->m_u32ResolutionIndex) *_pstChosen = {true, pstType->subtype, stBmi.biWidth, stBmi.biHeight};
      ++u32Position;
    }
    _ReleaseMediaType(pstType);
  }
  if (!_pstChosen->bFound) {
    TQV_FAILED_F("_DevBegin", "m_u32ResolutionIndex %u", _pDlg->m_u32ResolutionIndex.load());
    return false;
  }
  // Frames must fit their slots: the grey image its region, a YUY2 frame a camera slot's payload.
  const bool bYuy2 = _pstChosen->stSubtype == MEDIASUBTYPE_YUY2;
  // Multiplied in 64 bits, where two positive LONG values cannot overflow: 1920 x 1080 gives
  // 2073600. A negative side would wrap, but the sign tests below refuse it first, including the
  // negative height of a top-down format.
  const uint64_t u64Pixels = static_cast<uint64_t>(_pstChosen->s32Width) * static_cast<uint64_t>(_pstChosen->s32Height);
  if (_pstChosen->s32Width <= 0 || _pstChosen->s32Height <= 0 || u64Pixels > (bYuy2 ? kMaxYuy2Pixels : kMaxGreyPixels)) {
    TQV_FAILED_F("_DevBegin", "biWidth %d, biHeight %d do not fit the frame slots", static_cast<int>(_pstChosen->s32Width),
                 static_cast<int>(_pstChosen->s32Height));
    return false;
  }
  return true;
}

// Step 11: the pin's current format with the chosen subtype and size; stays in pstFormat.
static bool _SetFormat(IAMStreamConfig* _pConfig, const ChosenFormat& _stChosen, StartLocals* _pstLocals) {
  if (!_Ok(_pConfig->GetFormat(&_pstLocals->pstFormat), "GetFormat %08x")) return false;
  AM_MEDIA_TYPE* pstFormat = _pstLocals->pstFormat;
  // The size is written into a video-info header only; another format block is refused.
  if (pstFormat == nullptr || !(pstFormat->formattype == FORMAT_VideoInfo) || pstFormat->pbFormat == nullptr ||
      pstFormat->cbFormat < sizeof(VIDEOINFOHEADER))
    return _Ok(VFW_E_INVALIDMEDIATYPE, "GetFormat %08x");
  BITMAPINFOHEADER& stBmi = reinterpret_cast<VIDEOINFOHEADER*>(pstFormat->pbFormat)->bmiHeader;
  pstFormat->subtype = _stChosen.stSubtype;
  stBmi.biWidth = _stChosen.s32Width;
  stBmi.biHeight = _stChosen.s32Height;
  if (!_Ok(_pConfig->SetFormat(pstFormat), "SetFormat %08x")) return false;
  TQV_DEBUG_F("_DevBegin", "type %s, %dx%d", dshow::SubtypeName(pstFormat->subtype), static_cast<int>(stBmi.biWidth),
              static_cast<int>(stBmi.biHeight));
  return true;
}

// Steps 12-13: the Sample Grabber in the graph, calling BufferCB with every frame.
static bool _AddGrabber(CVondrelDlg* _pDlg, StartLocals* _pstLocals) {
  // The media type is set before RenderStream connects the pins, so that the grabber accepts only
  // the chosen format. One-shot mode is off because it would stop the graph after one frame. The 1
  // given to SetCallback selects BufferCB; 0 would select SampleCB.
  return _Ok(CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                              reinterpret_cast<void**>(&_pstLocals->pSnapshootFilter)),
             "pSnapshootFilter %08x") &&
         _Ok(_pDlg->m_pGraph->AddFilter(_pstLocals->pSnapshootFilter, L"Sample Grabber"), "AddFilter %08x") &&
         _Ok(_pstLocals->pSnapshootFilter->QueryInterface(IID_ISampleGrabber, reinterpret_cast<void**>(&_pDlg->m_pGrabber)),
             "m_pGrabber %08x") &&
         _Ok(_pDlg->m_pGrabber->SetMediaType(_pstLocals->pstFormat), "SetMediaType %08x") &&
         _Ok(_pDlg->m_pGrabber->SetOneShot(FALSE), "SetOneShot %08x") &&
         _Ok(_pDlg->m_pGrabber->SetBufferSamples(TRUE), "SetBufferSamples %08x") &&
         _Ok(_pDlg->m_pGrabber->SetCallback(&s_stFakeCallback, 1), "SetCallback %08x");
}

// Returns 1 once the graph runs, else 0. A failed start leaves its interfaces in the dialog, so
// _DevRelease must run before the next call or they would be overwritten and leaked.
int _DevBegin(CVondrelDlg* _pDlg) {
  StartLocals stLocals;
  ChosenFormat stChosen;
  if (!_MakeGraph(_pDlg) || !_AddCamera(_pDlg, &stLocals)) return 0;
  if (!_Ok(_pDlg->m_pCapture->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, _pDlg->m_pPreviewFilter,
                                            IID_IAMStreamConfig, reinterpret_cast<void**>(&stLocals.pConfig)),
           "FindInterface %08x"))
    return 0;
  if (!_ChooseFormat(_pDlg, stLocals.pConfig, &stChosen) || !_SetFormat(stLocals.pConfig, stChosen, &stLocals) ||
      !_AddGrabber(_pDlg, &stLocals))
    return 0;

  // Set before Run, so the values are in place before the first frame arrives. Every subtype other
  // than YUY2 counts as compressed.
  _pDlg->m_bFrameCompressed = stChosen.stSubtype == MEDIASUBTYPE_YUY2 ? 0 : 1;
  _pDlg->m_u32FrameWidth = static_cast<uint32_t>(stChosen.s32Width);
  _pDlg->m_u32FrameHeight = static_cast<uint32_t>(stChosen.s32Height);
  _ReleaseMediaType(stLocals.pstFormat);
  stLocals.pstFormat = nullptr;

  // Links the camera through the grabber to the default renderer, as the last argument is null.
  // That renderer has a window of its own, so AutoShow is turned off before Run to keep it hidden.
  if (!_Ok(_pDlg->m_pCapture->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video, _pDlg->m_pPreviewFilter,
                                           stLocals.pSnapshootFilter, nullptr),
           "RenderStream %08x"))
    return 0;
  ReleaseAndClear(&stLocals.pSnapshootFilter);
  if (!_Ok(_pDlg->m_pVW->put_AutoShow(OAFALSE), "put_AutoShow %08x")) return 0;
  // Run may return S_FALSE while the graph is still changing state; that counts as started.
  return _Ok(_pDlg->m_pMC->Run(), "Run %08x") ? 1 : 0;
}

// Clears each pointer as it releases it, so it also fits after a start that failed halfway.
void _DevRelease(CVondrelDlg* _pDlg) {
  ReleaseAndClear(&_pDlg->m_pMC);
  ReleaseAndClear(&_pDlg->m_pME);
  ReleaseAndClear(&_pDlg->m_pVW);
  ReleaseAndClear(&_pDlg->m_pGraph);
  ReleaseAndClear(&_pDlg->m_pCapture);
  ReleaseAndClear(&_pDlg->m_pGrabber);
  ReleaseAndClear(&_pDlg->m_pCameraCtrl);
  ReleaseAndClear(&_pDlg->m_pPreviewFilter);
}

// Watches a running graph once a second; returns true when the graph must be rebuilt, false
// when the running flag is no longer 1.
static bool _WatchGraph() {
  // Consecutive checks without a frame; one frame resets it. A graph silent from the start reaches
  // 5 at the fifth check, after four sleeps, and is given up after one more, about five seconds in
  // all.
  uint32_t u32Miss = 0;
  for (;;) {
    if (g_u32CameraManageRunning != 1) return false;
    if (g_u32CameraFps == 0) {
      if (++u32Miss >= 5) {
        Sleep(1000);
        return true;
      }
    } else {
      u32Miss = 0;
    }
    // Each counter is taken and cleared in one step, so no frame counted meanwhile is lost.
    char szText[64];
    // Taken about once a second, so the counts read as rates. Four values of up to 10 digits,
    // three separators and the terminator need at most 47 bytes of the 64.
    std::snprintf(szText, sizeof(szText), "%u, %u, %u, %u", g_u32CameraFps.exchange(0), g_u32JpegDecodeFps.exchange(0),
                  g_u32BarcodeDecodeFps.exchange(0), g_u32PreviewFps.exchange(0));
    ui::SetText(ui::Window::kMain, IDC_FPS, szText);
    TQV_DEBUG_F("_ProcCameraManage", "%s", szText);
    Sleep(1000);
  }
}

// _pParam must be the CVondrelDlg. A failed start is retried every second without limit while the
// flag stays 1, and the release at the top of the loop drops what the failed attempt obtained.
void* _ProcCameraManage(void* _pParam) {
  CVondrelDlg* pDlg = static_cast<CVondrelDlg*>(_pParam);
  while (g_u32CameraManageRunning == 1) {
    _DevRelease(pDlg);
    if (!_DevBegin(pDlg)) {
      ui::SetText(ui::Window::kMain, IDC_FPS, "高拍仪启动失败");
      Sleep(1000);
      continue;
    }
    // False means that a stop was requested; true goes round again to rebuild the graph.
    if (!_WatchGraph()) break;
  }
  return nullptr;
}
