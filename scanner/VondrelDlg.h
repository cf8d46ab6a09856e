// The main dialog object. Every worker thread of the scan pipeline receives it as its only
// argument; it carries the settings (CVondrelSettings), the capture graph, the frame description
// and the long-lived lists. Its window is drawn by the user-interface layer; this class knows
// controls only by id through platform/ui.
#ifndef SCANNER_VONDRELDLG_H
#define SCANNER_VONDRELDLG_H

#include <pthread.h>

#include <cstdint>

#include "scanner/relaxed.h"
#include "scanner/vondrel_settings.h"
#include "tqv/tqv_types.h"

// Capture graph interfaces, defined by platform/dshow.
struct IGraphBuilder;
struct ICaptureGraphBuilder2;
struct IVideoWindow;
struct IMediaControl;
struct IMediaEventEx;
struct ISampleGrabber;
struct IAMCameraControl;
struct IBaseFilter;

// The picture control of the preview (scanner/ImageCtrl.h).
class CImageCtrl;

// The floating count window (dialog 133) and preview window (dialog 135), as far as the
// pipeline reads them.
struct CFlyDlg1 {
  Relaxed<uint8_t> m_bShown{0};  // 1 while shown by its button
};
struct CFlyDlg2 {
  Relaxed<uint8_t> m_bShown{0};
  CImageCtrl* m_pPreviewCtrl = nullptr;  // control 1023; null while the window does not exist
};

class CVondrelDlg : public CVondrelSettings {
 public:
  CVondrelDlg() = default;
  CVondrelDlg(const CVondrelDlg&) = delete;
  CVondrelDlg& operator=(const CVondrelDlg&) = delete;

  // Start-up and life of the dialog (scanner/VondrelDlg.cpp), user-interface thread only.
  // Sets the dialog up, then waits for its timers and its close; never returns.
  [[noreturn]] void DoModal();
  // Steps of the set-up in their fixed order; returns TRUE (1) or ends the process.
  int OnInitDialog();
  // Timer 2 starts the worker threads, timer 3 ends the start-up; other ids are ignored.
  void OnTimer(uintptr_t nIDEvent);
  // Ends the process at once with exit code 0.
  [[noreturn]] void OnClose();

  // Types one code (its first MaxOutputLen characters) and its end keys, then waits
  // BarcodeDelay milliseconds. Soft-keyboard thread (scanner/scan_softkb.cpp).
  void SoftKBOutput(const char* _szText);

  CFlyDlg1 m_dlgFly1;
  CFlyDlg2 m_dlgFly2;
  CImageCtrl* m_pPreviewCtrl = nullptr;  // control 1002; null while the window does not exist

  // Capture graph; null while no graph exists. Used by the camera manager thread only.
  IGraphBuilder* m_pGraph = nullptr;
  ICaptureGraphBuilder2* m_pCapture = nullptr;
  IVideoWindow* m_pVW = nullptr;
  IMediaControl* m_pMC = nullptr;
  IMediaEventEx* m_pME = nullptr;
  ISampleGrabber* m_pGrabber = nullptr;
  IAMCameraControl* m_pCameraCtrl = nullptr;
  IBaseFilter* m_pPreviewFilter = nullptr;

  // Frame description, written by the capture start before its graph runs.
  Relaxed<uint32_t> m_u32FrameWidth{0};
  Relaxed<uint32_t> m_u32FrameHeight{0};
  Relaxed<uint8_t> m_bFrameCompressed{0};  // 0 YUY2, 1 otherwise

  // Lists, created at start-up and never destroyed.
  pthread_mutex_t m_mtxSoftKBInputSlist;  // guards m_hndSoftKBInputSlist
  TQV_HANDLE m_hndSoftKBInputSlist = nullptr;
  TQV_HANDLE m_hndSoftKBOutputSlist = nullptr;
  TQV_HANDLE m_hndIgnoreSameSlist = nullptr;
  TQV_HANDLE m_hndDecodeMistakePreventionSlist = nullptr;
};

#endif
