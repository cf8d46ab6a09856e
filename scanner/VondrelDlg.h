// The main dialog object. Every worker thread of the scan pipeline receives it as its only
// argument; it carries the settings (CVondrelSettings), the capture graph, the frame description
// and the long-lived lists. Its window (dialog 102) is a platform/ui window; the workers reach
// its controls by id through platform/ui/ui_controls.h.
#ifndef SCANNER_VONDRELDLG_H
#define SCANNER_VONDRELDLG_H

#include <pthread.h>

#include <cstdint>

#include "scanner/FlyDlg.h"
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
namespace ui {
class Dialog;
class TrayIcon;
struct Rect;
}  // namespace ui

// The layout margins of the main window, in client pixels (see CVondrelDlg::ResizeControls).
struct LayoutMargins {
  int32_t s32PreviewLeft, s32PreviewTop, s32PreviewRight, s32PreviewBottom;
  int32_t s32ListLeft, s32ListTop, s32ListGap, s32ListBottom;
};
// The margins of a client area of W x H with the preview P, the list E and the button B.
LayoutMargins _MyRecordMargins(int _s32W, int _s32H, const ui::Rect& _stP, const ui::Rect& _stE,
                               const ui::Rect& _stB);
// Where the margins put the preview and then the list in a client area of W x H.
void _MyApplyMargins(const LayoutMargins& _stM, int _s32W, int _s32H, const ui::Rect& _stB, ui::Rect* _pstP,
                     ui::Rect* _pstE);
// Edges of a window being sized (WMSZ_*), and the 640 x 480 minimum of OnSizing.
enum : unsigned {
  WMSZ_LEFT = 1, WMSZ_RIGHT = 2, WMSZ_TOP = 3, WMSZ_TOPLEFT = 4, WMSZ_TOPRIGHT = 5,
  WMSZ_BOTTOM = 6, WMSZ_BOTTOMLEFT = 7, WMSZ_BOTTOMRIGHT = 8,
};
void _MyKeepMinimumSize(unsigned _u32Edge, ui::Rect* _pstWindow);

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

  // The window (scanner/VondrelDlgWindow.cpp), user-interface thread only.
  // Builds the hidden window from template 102 with its preview control and binds the message
  // map; DoModal does this before OnInitDialog.
  void BuildWindow();
  // OnInitDialog's window steps: the layout, the maximised show, button 1004 hidden and the
  // count label's font; then the two floating windows (hidden); then the main preview's options.
  void LayOutWindow();
  void CreateFloatingWindows();
  void SetPreviewOptions();
  // 1 records the layout margins from the window's layout, 0 applies them; then repaints.
  void ResizeControls(int record);
  // Enter and Escape are swallowed (true); every other key goes on to the window.
  static bool PreTranslateMessage(int vk);
  void OnSize(int cx, int cy);
  void OnBnClickedResetImage();
  void OnBnClickedHideWindow();
  void OnBnClickedTopCount();
  void OnBnClickedTopPreview();
  // Check boxes and lists: the running value follows the control at once (1017 at the next
  // batch clear; 1012 empties the preview when it is switched off).
  void OnBnClickedCheck(int id);
  void OnCbnSelchangePackageMode();
  void OnCbnSelchangeGS1OutputType();
  // Adds the tray icon with its balloon. Where the desktop has no tray the window is
  // iconified instead (it stays in the task list), since a hidden window could not come back.
  void AddTrayIcon();
  // Tray icon events: 1 for another icon; a left press on icon 128 shows the window again.
  int OnTrayNotify(unsigned iconId, unsigned mouse);
  // Lays the main preview out afresh and paints it now.
  void RefitPreview();

  // Types one code (its first MaxOutputLen characters) and its end keys, then waits
  // BarcodeDelay milliseconds. Soft-keyboard thread (scanner/scan_softkb.cpp).
  void SoftKBOutput(const char* _szText);

  CFlyDlg1 m_dlgFly1;
  CFlyDlg2 m_dlgFly2;
  CImageCtrl* m_pPreviewCtrl = nullptr;  // control 1002; null while the window does not exist
  ui::Dialog* m_pWnd = nullptr;          // the window; null until DoModal builds it
  ui::TrayIcon* m_pTray = nullptr;       // the tray icon; null until first added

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
