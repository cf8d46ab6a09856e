// The preview's picture control (see ImageCtrl.h).
#include "scanner/ImageCtrl.h"

#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/settings.h>

#include "platform/ui/ui_thread.h"
#include "scanner/preview_bmp.h"
#include "scanner/scan_preview.h"
#include "tqv/tqv_debug.h"

namespace {

constexpr const char* kFnLoad = "CImageCtrl::load";
constexpr uint32_t kHrOutOfMemory = 0x8007000E;  // what a failed copy of the bytes reports
constexpr double kMinZoomFactor = 0.000001;

void FillFace(wxDC& dc, const wxSize& size) {
  const wxColour colFace = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(colFace));
  dc.DrawRectangle(0, 0, size.x, size.y);
}

}  // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(CImageCtrl, wxWindow)
  EVT_PAINT(                 CImageCtrl::OnPaint)
  EVT_LEFT_DOWN(             CImageCtrl::OnLButtonDown)
  EVT_LEFT_UP(               CImageCtrl::OnLButtonUp)
  EVT_MOTION(                CImageCtrl::OnMouseMove)
  EVT_MOUSEWHEEL(            CImageCtrl::OnMouseWheel)
  EVT_MOUSE_CAPTURE_LOST(    CImageCtrl::OnCaptureLost)
wxEND_EVENT_TABLE()
// clang-format on

CImageCtrl::CImageCtrl(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
    : wxWindow(parent, id, pos, size, wxBORDER_SIMPLE | wxFULL_REPAINT_ON_RESIZE) {
  // Every pixel is painted by the control itself: no erasing underneath.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  const wxSize szClient = GetClientSize();
  m_dWidth = m_dImageWidth = szClient.x;
  m_dHeight = m_dImageHeight = szClient.y;
  if (szClient.x > 0) m_dAspect = (double)szClient.y / szClient.x;
}

CImageCtrl::~CImageCtrl() {
  std::lock_guard<std::mutex> lock(m_mtx);
  ReleaseLocked();
}

void CImageCtrl::ReleaseLocked() {
  m_pBitmap.reset();
  m_u32ImageSerial++;
  m_ptLast = wxPoint(-1, -1);
  m_ptDragDelta = wxPoint(0, 0);
  m_ptZoom = wxPoint(-1, -1);
  m_bZoomPending = false;
  m_dZoomFactor = 1.0;
}

void CImageCtrl::release() {
  std::lock_guard<std::mutex> lock(m_mtx);
  ReleaseLocked();
}

int CImageCtrl::load(const void* bytes, uint32_t count) {
  if (m_bBusy.load()) return 0;
  // The file is read outside the lock, so that a paint never waits for it.
  std::unique_ptr<wxImage> pImage;
  if (ReadPreviewBmp(bytes, count, &pImage) == kPreviewBmpNoMemory) {
    TQV_DEBUG_F(kFnLoad, "hr %08x", kHrOutOfMemory);
  }
  {
    std::lock_guard<std::mutex> lock(m_mtx);
    ReleaseLocked();
    m_pBitmap = std::move(pImage);
    if (g_bFirstLoad.exchange(0) == 1) m_bRelayout = 1;
  }
  ui::RunOnUiThread([this] { PaintNow(); });
  std::lock_guard<std::mutex> lock(m_mtx);
  m_bRelayout = 0;
  return m_bDrawOk;
}

void CImageCtrl::PaintEmpty() {
  ui::RunOnUiThread([this] {
    if (!IsShownOnScreen()) return;
    wxClientDC dc(this);
    FillFace(dc, GetClientSize());
  });
}

void CImageCtrl::RefitNow() {
  ui::RunOnUiThread([this] {
    {
      std::lock_guard<std::mutex> lock(m_mtx);
      m_bRelayout = 1;
    }
    PaintNow();
    std::lock_guard<std::mutex> lock(m_mtx);
    m_bRelayout = 0;
  });
}

void CImageCtrl::SetDisplaySize(double w, double h) {
  std::lock_guard<std::mutex> lock(m_mtx);
  m_dWidth = w;
  m_dHeight = h;
}

bool CImageCtrl::HasImage() const {
  std::lock_guard<std::mutex> lock(m_mtx);
  return m_pBitmap != nullptr;
}

void CImageCtrl::PaintNow() {
  if (IsShownOnScreen()) {
    wxClientDC dc(this);
    DrawItem(&dc);
  } else {
    DrawItem(nullptr);
  }
}

void CImageCtrl::OnPaint(wxPaintEvent&) {
  wxPaintDC dc(this);
  DrawItem(&dc);
}

void CImageCtrl::DrawItem(wxDC* pdc) {
  const wxSize szClient = GetClientSize();
  std::lock_guard<std::mutex> lock(m_mtx);
  if (!m_pBitmap || szClient.x <= 0 || szClient.y <= 0) {
    if (!m_pBitmap) m_bmpImage = wxNullBitmap;
    if (pdc != nullptr) FillFace(*pdc, szClient);
    m_bDrawOk = 0;
    m_bZoomPending = false;
    return;
  }
  if (!m_bmpBack.IsOk() || m_bmpBack.GetSize() != szClient) m_bmpBack.Create(szClient);
  if (!m_bmpImage.IsOk() || m_u32BitmapSerial != m_u32ImageSerial) {
    m_bmpImage = wxBitmap(*m_pBitmap);
    m_u32BitmapSerial = m_u32ImageSerial;
  }
  wxMemoryDC dcMem(m_bmpBack);
  FillFace(dcMem, szClient);

  if (m_bRelayout) {
    LayOut(m_pBitmap->GetWidth(), m_pBitmap->GetHeight(), szClient.x, szClient.y);
  } else if (!m_bZoomPending) {
    // Each drag step moves the image once.
    Drag(m_ptDragDelta.x, m_ptDragDelta.y);
    m_ptDragDelta = wxPoint(0, 0);
  } else if (m_dZoomFactor > kMinZoomFactor) {
    const wxPoint ptClient = ScreenToClient(m_ptZoom);
    Zoom(ptClient.x, ptClient.y, m_dZoomFactor);
  }

  const ImageRect stRect = DrawRect();
  const bool bOk = m_bmpImage.IsOk();
  if (bOk && stRect.width > 0 && stRect.height > 0) {
    const int s32W = m_bmpImage.GetWidth();
    const int s32H = m_bmpImage.GetHeight();
    if (stRect.width == s32W && stRect.height == s32H) {
      dcMem.DrawBitmap(m_bmpImage, stRect.x, stRect.y);
    } else {
      wxMemoryDC dcImage;
      dcImage.SelectObjectAsSource(m_bmpImage);
      dcMem.StretchBlit(stRect.x, stRect.y, stRect.width, stRect.height, &dcImage, 0, 0, s32W, s32H);
    }
  }
  m_bDrawOk = bOk ? 1 : 0;
  dcMem.SelectObject(wxNullBitmap);
  if (pdc != nullptr) pdc->DrawBitmap(m_bmpBack, 0, 0);
  m_bZoomPending = false;
}

void CImageCtrl::OnLButtonDown(wxMouseEvent& event) {
  m_bBusy = 1;
  bool bDrag;
  {
    std::lock_guard<std::mutex> lock(m_mtx);
    bDrag = m_bDrawOk && m_bDrag;
    if (bDrag) {
      m_ptLast = event.GetPosition();
      m_ptDragDelta = wxPoint(0, 0);
      m_bDragging = 1;
    }
  }
  if (bDrag) {
    if (!HasCapture()) CaptureMouse();
    SetFocus();
  }
}

void CImageCtrl::OnMouseMove(wxMouseEvent& event) {
  {
    std::lock_guard<std::mutex> lock(m_mtx);
    if (!(m_bDrawOk && m_bDrag && event.LeftIsDown() && m_bDragging == 1)) return;
    m_ptDragDelta = event.GetPosition() - m_ptLast;
    m_ptLast = event.GetPosition();
  }
  PaintNow();
}

void CImageCtrl::OnLButtonUp(wxMouseEvent& event) {
  bool bStep;
  {
    std::lock_guard<std::mutex> lock(m_mtx);
    bStep = m_bDrawOk && m_bDrag && m_bDragging == 1;
    if (bStep) {
      m_ptDragDelta = event.GetPosition() - m_ptLast;
      m_ptLast = event.GetPosition();
    }
  }
  if (bStep) PaintNow();
  if (HasCapture()) ReleaseMouse();
  m_bBusy = 0;
  std::lock_guard<std::mutex> lock(m_mtx);
  m_bDragging = 0;
}

void CImageCtrl::OnCaptureLost(wxMouseCaptureLostEvent&) {
  // The release will not come here: end the drag, so that the loads resume.
  m_bBusy = 0;
  std::lock_guard<std::mutex> lock(m_mtx);
  m_bDragging = 0;
}

void CImageCtrl::OnMouseWheel(wxMouseEvent& event) {
  {
    std::lock_guard<std::mutex> lock(m_mtx);
    if (!(m_bDrawOk && m_bZoom) || event.GetWheelAxis() != wxMOUSE_WHEEL_VERTICAL) {
      event.Skip();
      return;
    }
    // Busy before the zoom is pending, so that no load comes between and drops it.
    m_bBusy = 1;
    m_ptZoom = ClientToScreen(event.GetPosition());
    m_bZoomPending = true;
    m_bRelayout = 0;
    // One notch of 120 forward gives 1.1, one back 0.9.
    m_dZoomFactor = (int16_t)event.GetWheelRotation() / 1200.0 + 1.0;
  }
  PaintNow();
  m_bBusy = 0;
}
