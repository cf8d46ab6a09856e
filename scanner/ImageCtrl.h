// The preview's picture control: it holds one image, lays it out by a fit mode, an alignment and
// a keep-aspect switch (CImageLayout), lets the user drag the image with the left button (while
// m_bDrag) and zoom it with the wheel about the cursor (while m_bZoom), and paints through a
// memory bitmap of the client size. Between frames the layout stays, so a dragged or zoomed view
// stays put while new frames stream in; a press on the control freezes the loads until the
// button is released.
//
// Thread safety: load, release, PaintEmpty, RefitNow and SetDisplaySize may be called from any
// thread (the preview thread loads); painting and the mouse run on the user-interface thread.
// The image and the layout and interaction fields are guarded by one lock per control, which
// load does not hold while it waits for its paint. The options (m_u32FitMode, m_bKeepAspect,
// m_u32Align, m_bDrag, m_bZoom, m_dMinSize, m_dMaxSize) are set on the user-interface thread
// before the first load.
#ifndef SCANNER_IMAGECTRL_H
#define SCANNER_IMAGECTRL_H

#include <wx/bitmap.h>
#include <wx/window.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "scanner/image_layout.h"
#include "scanner/preview_image.h"

class CImageCtrl : public wxWindow, public CImageLayout {
 public:
  // Creates the control as a bordered child of parent and takes its client size as the display
  // and image size (m_dWidth, m_dImageWidth, m_dHeight, m_dImageHeight; m_dAspect height / width).
  CImageCtrl(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size);
  ~CImageCtrl() override;
  CImageCtrl(const CImageCtrl&) = delete;
  CImageCtrl& operator=(const CImageCtrl&) = delete;

  // Takes a copy of the BMP file of count bytes, makes it the control's image and paints it at
  // once on the user-interface thread, waiting for that paint. Returns m_bDrawOk after the paint
  // (0 for a file that cannot be read: the control then has no image and shows the button-face
  // colour), or 0 without doing anything while m_bBusy is 1.
  int load(const void* bytes, uint32_t count);
  // Deletes the image and resets the interaction state (m_ptLast, m_ptDragDelta, the pending
  // zoom, m_dZoomFactor); the layout stays. Does not paint.
  void release();
  // Fills the client area with the button-face colour now.
  void PaintEmpty();
  // Lays the image out afresh and paints it now (m_bRelayout 1 for that paint).
  void RefitNow();
  // Overwrites the displayed size (m_dWidth, m_dHeight).
  void SetDisplaySize(double w, double h);
  // Whether the control holds an image now.
  bool HasImage() const;

  std::atomic<int> m_bBusy{0};  // 1 while a mouse action is under way; load does nothing then
  bool m_bDrag = false;         // dragging allowed
  bool m_bZoom = false;         // wheel zoom allowed
  int m_bDrawOk = 0;            // 1 when the last paint drew an image
  int m_bRelayout = 0;          // 1 makes the next paint lay the image out afresh
  wxPoint m_ptLast{-1, -1};     // mouse point at the last drag step
  wxPoint m_ptDragDelta{0, 0};  // drag offset that the next paint applies
  wxPoint m_ptZoom{-1, -1};     // screen point of the wheel turn, while m_bZoomPending
  bool m_bZoomPending = false;  // a wheel zoom waits for the next paint
  double m_dZoomFactor = 1.0;   // factor of the pending zoom
  std::unique_ptr<PreviewImage> m_pBitmap;  // the current image; null for none
  int m_bDragging = 0;          // 1 from a press that started a drag to the release

 private:
  // The owner-drawn paint: lays out, drags or zooms as pending, draws the image's visible part
  // into the memory bitmap and copies that to pdc (null: the control is not on screen; the paint
  // still runs); bWhole for an exposure, which needs every pixel, not only those of the image.
  // The image is scaled by our own averaging (ScalePreview), so that only the visible part's
  // pixels are handed to the display.
  void DrawItem(wxDC* pdc, bool bWhole);
  // DrawItem now, on the calling thread, which must be the user-interface thread.
  void PaintNow();
  void ReleaseLocked();
  // Draws the image's part at client rcImage of the rectangle stRect into the memory bitmap.
  // Returns false when that bitmap could not be made.
  bool ComposeBack(const ImageRect& stRect, const wxRect& rcImage);
  // Copies the memory bitmap to dc at rcImage, and fills the rest of the client area with the
  // button face (left out when the screen holds it already, unless bWhole).
  void CopyToScreen(wxDC& dc, const wxRect& rcImage, const wxSize& szClient, bool bWhole);

  void OnPaint(wxPaintEvent& event);
  void OnLButtonDown(wxMouseEvent& event);
  void OnLButtonUp(wxMouseEvent& event);
  void OnMouseMove(wxMouseEvent& event);
  void OnMouseWheel(wxMouseEvent& event);
  void OnCaptureLost(wxMouseCaptureLostEvent& event);

  mutable std::mutex m_mtx;    // guards the image, the layout and the interaction fields
  std::unique_ptr<PreviewImage> m_pSpare;  // the image before the current one, whose pixels the next load reuses
  wxBitmap m_bmpBack;          // the memory bitmap: the image's visible part (interface thread)
  wxRect m_rcScreenImage;      // where the last copy to the screen put the image (empty: none)

  wxDECLARE_EVENT_TABLE();
};

#endif
