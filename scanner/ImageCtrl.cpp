// The preview's picture control (see ImageCtrl.h).
#include "scanner/ImageCtrl.h"

#include <wx/dcclient.h>
#include <wx/rawbmp.h>
#include <wx/settings.h>

#include <algorithm>

#include "platform/ui/ui_thread.h"
#include "scanner/preview_scale.h"
#include "scanner/scan_preview.h"
#include "tqv/tqv_debug.h"

// The scaler writes red, green, blue bytes: the order of the bitmap's own pixels.
static_assert(wxNativePixelFormat::BitsPerPixel == 24 && wxNativePixelFormat::RED == 0 &&
              wxNativePixelFormat::GREEN == 1 && wxNativePixelFormat::BLUE == 2);

namespace {

constexpr const char* kFnLoad = "CImageCtrl::load";
constexpr uint32_t kHrOutOfMemory = 0x8007000E;  // what a failed copy of the bytes reports
constexpr double kMinZoomFactor = 0.000001;

wxColour FaceColour() { return wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE); }

// The part of the drawn rectangle inside a client area of szClient (empty: none of it).
wxRect VisiblePart(const ImageRect& stRect, const wxSize& szClient) {
  if (stRect.width <= 0 || stRect.height <= 0) return wxRect();
  const int64_t s64Right = std::clamp<int64_t>((int64_t)stRect.x + stRect.width, 0, szClient.x);
  const int64_t s64Bottom = std::clamp<int64_t>((int64_t)stRect.y + stRect.height, 0, szClient.y);
  const int s32Left = std::clamp(stRect.x, 0, szClient.x);
  const int s32Top = std::clamp(stRect.y, 0, szClient.y);
  if (s64Right <= s32Left || s64Bottom <= s32Top) return wxRect();
  return wxRect(s32Left, s32Top, (int)s64Right - s32Left, (int)s64Bottom - s32Top);
}

void FillFace(wxDC& dc, const wxSize& size) {
  const wxColour colFace = FaceColour();
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(colFace));
  dc.DrawRectangle(0, 0, size.x, size.y);
}

}  // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(CImageCtrl, wxWindow)
  EVT_PAINT(                 CImageCtrl::OnPaint)
  EVT_LEFT_DOWN(             CImageCtrl::OnLButtonDown)
  EVT_LEFT_DCLICK(           CImageCtrl::OnLButtonDown)  // a second press is a press too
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
  m_pSpare.reset();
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
  // The file is read outside the lock, so that a paint never waits for it, into the pixels of
  // the image before the last, which no paint uses any more.
  std::unique_ptr<PreviewImage> pImage;
  {
    std::lock_guard<std::mutex> lock(m_mtx);
    pImage = std::move(m_pSpare);
  }
  if (ReadPreviewBmp(bytes, count, &pImage) == kPreviewBmpNoMemory) {
    TQV_DEBUG_F(kFnLoad, "hr %08x", kHrOutOfMemory);
  }
  {
    std::lock_guard<std::mutex> lock(m_mtx);
    std::unique_ptr<PreviewImage> pOld = std::move(m_pBitmap);
    ReleaseLocked();
    m_pBitmap = std::move(pImage);
    m_pSpare = std::move(pOld);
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
    std::lock_guard<std::mutex> lock(m_mtx);
    m_rcScreenImage = wxRect();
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
    DrawItem(&dc, false);
  } else {
    DrawItem(nullptr, true);
  }
}

void CImageCtrl::OnPaint(wxPaintEvent&) {
  wxPaintDC dc(this);
  DrawItem(&dc, true);
}

void CImageCtrl::DrawItem(wxDC* pdc, bool bWhole) {
  const wxSize szClient = GetClientSize();
  std::lock_guard<std::mutex> lock(m_mtx);
  if (!m_pBitmap || szClient.x <= 0 || szClient.y <= 0) {
    if (pdc != nullptr) FillFace(*pdc, szClient);
    m_rcScreenImage = wxRect();
    m_bDrawOk = 0;
    m_bZoomPending = false;
    return;
  }
  if (m_bRelayout) {
    LayOut(m_pBitmap->s32Width, m_pBitmap->s32Height, szClient.x, szClient.y);
  } else if (!m_bZoomPending) {
    // Each drag step moves the image once.
    Drag(m_ptDragDelta.x, m_ptDragDelta.y);
    m_ptDragDelta = wxPoint(0, 0);
  } else if (m_dZoomFactor > kMinZoomFactor) {
    const wxPoint ptClient = ScreenToClient(m_ptZoom);
    Zoom(ptClient.x, ptClient.y, m_dZoomFactor);
  }

  // The memory bitmap holds the image's visible part; the button face around it is filled on
  // the display's side, so that only the image's pixels are made and travel to the display.
  const ImageRect stRect = DrawRect();
  const wxRect rcImage = VisiblePart(stRect, szClient);
  if (!rcImage.IsEmpty() && !ComposeBack(stRect, rcImage)) {
    if (pdc != nullptr) FillFace(*pdc, szClient);
    m_rcScreenImage = wxRect();
    m_bDrawOk = 0;
    m_bZoomPending = false;
    return;
  }
  m_bDrawOk = 1;
  if (pdc != nullptr) CopyToScreen(*pdc, rcImage, szClient, bWhole);
  m_bZoomPending = false;
}

void CImageCtrl::CopyToScreen(wxDC& dc, const wxRect& rcImage, const wxSize& szClient, bool bWhole) {
  const wxRect rcClient(szClient);
  // The face around the image is on the screen already when the last copy had the same image
  // rectangle and no exposure has come since.
  const bool bFace = rcImage != rcClient && (bWhole || rcImage != m_rcScreenImage);
  m_rcScreenImage = rcImage;
  if (bFace) {
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(FaceColour()));
    dc.DrawRectangle(0, 0, rcClient.width, rcImage.y);                                     // above
    dc.DrawRectangle(0, rcImage.GetBottom() + 1, rcClient.width, rcClient.height - rcImage.GetBottom() - 1);  // below
    dc.DrawRectangle(0, rcImage.y, rcImage.x, rcImage.height);                             // left
    dc.DrawRectangle(rcImage.GetRight() + 1, rcImage.y, rcClient.width - rcImage.GetRight() - 1, rcImage.height);
  }
  if (!rcImage.IsEmpty()) dc.DrawBitmap(m_bmpBack, rcImage.x, rcImage.y);
}

bool CImageCtrl::ComposeBack(const ImageRect& stRect, const wxRect& rcImage) {
  // The same bitmap from frame to frame while the visible part keeps its size, written in
  // place, so that a frame allocates no pixels of its own.
  if (!m_bmpBack.IsOk() || m_bmpBack.GetSize() != rcImage.GetSize()) {
    m_bmpBack = wxBitmap();
    if (!m_bmpBack.Create(rcImage.GetSize(), 24)) return false;
  }
  wxNativePixelData data(m_bmpBack);
  if (!data) return false;
  auto* pu8Rgb = reinterpret_cast<uint8_t*>(&data.GetPixels().Data());
  ScalePreview(*m_pBitmap, stRect, ImageRect{rcImage.x, rcImage.y, rcImage.width, rcImage.height}, pu8Rgb,
               (size_t)data.GetRowStride());
  return true;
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
