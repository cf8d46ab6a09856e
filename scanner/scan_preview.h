// The preview thread: _ProcPreview takes the newest annotated frame of g_hndResultNonBlockingBuffer
// and hands its BMP file (colour or grey, as ColorPreview says) to a CImageCtrl: the floating
// preview window's control 1023 while that window is shown, else the main window's control 1002.
// While OutputPreview is 0 it keeps the main control empty, painted in the button-face colour.
//
// Thread safety: the thread is the result buffer's only consumer; it reads the dialog's fields
// and the two control pointers, which the window sets before the thread starts.
#ifndef SCANNER_SCAN_PREVIEW_H
#define SCANNER_SCAN_PREVIEW_H

#include <cstdint>

#include "scanner/relaxed.h"

// Running flag of the preview thread: set to 1 just before the thread starts; the thread returns
// once it is no longer 1 (nothing in the program clears it).
extern Relaxed<uint32_t> g_u32ProcPreviewRunning;

// 1 at start; the first CImageCtrl::load of the process, in whichever control, clears it and lays
// that control's image out afresh.
extern Relaxed<uint32_t> g_bFirstLoad;

// The thread procedure (a POSIX-threads start routine); _pParam is the CVondrelDlg. Works in
// turns, sleeping 10 ms after each (100 ms while the preview is off), while its running flag is
// 1; returns NULL.
void* _ProcPreview(void* _pParam);

#endif
