// The two floating windows beside the main window: CFlyDlg1 shows the count alone (dialog 133),
// CFlyDlg2 the preview alone (dialog 135). Both are small top-most tool windows of their own on
// the desktop, created hidden at start-up; their buttons in the main window show them, their
// close boxes hide them again (they are never destroyed).
//
// Thread safety: Create and the handlers run on the user-interface thread. m_bShown is read
// by the worker threads without a lock (the decode thread writes the count into 1022 instead of
// 1007 while CFlyDlg1's is 1; the preview thread loads into 1023 instead of 1002 while
// CFlyDlg2's is 1).
#ifndef SCANNER_FLYDLG_H
#define SCANNER_FLYDLG_H

#include <cstdint>

#include "scanner/relaxed.h"

namespace ui {
class Dialog;
}
class CImageCtrl;

class CFlyDlg1 {
 public:
  CFlyDlg1() = default;
  CFlyDlg1(const CFlyDlg1&) = delete;
  CFlyDlg1& operator=(const CFlyDlg1&) = delete;

  // Builds the hidden window from template 133 and runs OnInitDialog.
  void Create();
  // Label 1022 gets its 150-point "宋体" font, red, and the text "0".
  int OnInitDialog();
  // Enter and Escape are swallowed (true); every other key goes on.
  static bool PreTranslateMessage(int vk);
  // The close box: m_bShown := 0, then the window hides.
  void OnClose();

  Relaxed<uint8_t> m_bShown{0};  // 1 while shown by its button
  ui::Dialog* m_pWnd = nullptr;  // the window; null until Create
};

class CFlyDlg2 {
 public:
  CFlyDlg2() = default;
  CFlyDlg2(const CFlyDlg2&) = delete;
  CFlyDlg2& operator=(const CFlyDlg2&) = delete;

  // Builds the hidden window from template 135 with its CImageCtrl 1023 (start values: fit into
  // the control, keep aspect, centred, no drag, no zoom) and runs OnInitDialog.
  void Create();
  int OnInitDialog();
  static bool PreTranslateMessage(int vk) { return CFlyDlg1::PreTranslateMessage(vk); }
  void OnClose();
  // Timer 1 (armed by the main window's button 1021): refits the preview once, then ends.
  void OnTimer(int nIDEvent);

  Relaxed<uint8_t> m_bShown{0};
  CImageCtrl* m_pPreviewCtrl = nullptr;  // control 1023; null while the window does not exist
  ui::Dialog* m_pWnd = nullptr;
};

#endif
