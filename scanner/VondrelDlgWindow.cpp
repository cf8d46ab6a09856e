// The main window: its layout rule, its handlers, the floating windows' buttons and the tray.
#include <algorithm>

#include "platform/ui/ui_app.h"
#include "platform/ui/ui_dialog.h"
#include "platform/ui/ui_tray.h"
#include "platform/win32/win32.h"
#include "scanner/ImageCtrl.h"
#include "scanner/VondrelDlg.h"
#include "scanner/vondrel_ids.h"
#include "scanner/vondrel_templates.h"
#include "tqv/tqv_debug.h"

namespace {

constexpr int kFlyTimerRefit = 1;
constexpr int kMinWindowWidth = 640;
constexpr int kMinWindowHeight = 480;
constexpr const char* kTrayTip = "点击显示窗口";
constexpr const char* kTrayBalloon = "批量解码程序已经最小化。";
constexpr unsigned kTrayBalloonMs = 3000;

// Recorded once by ResizeControls(1), used by every ResizeControls(0). User-interface thread.
LayoutMargins g_stMargins;
bool g_bMarginsRecorded = false;

// The check boxes and the running values they switch.
struct CheckValue {
  int id;
  Relaxed<uint8_t> CVondrelSettings::*value;
};
const CheckValue kCheckValues[] = {
    {IDC_OUTPUT_KEYEVENT, &CVondrelSettings::m_bOutputKeyevent},
    {IDC_OUTPUT_AUDIO, &CVondrelSettings::m_bOutputAudio},
    {IDC_OUTPUT_TXT, &CVondrelSettings::m_bOutputTxt},
    {IDC_OUTPUT_WEBSOCKET, &CVondrelSettings::m_bOutputWebsocket},
    {IDC_OPEN_EAN13, &CVondrelSettings::m_bOpenEAN13},
    {IDC_OPEN_EAN8, &CVondrelSettings::m_bOpenEAN8},
    {IDC_OPEN_UPCA, &CVondrelSettings::m_bOpenUPCA},
    {IDC_OPEN_UPCE, &CVondrelSettings::m_bOpenUPCE},
    {IDC_OPEN_DM, &CVondrelSettings::m_bOpenDM},
    {IDC_OPEN_QR, &CVondrelSettings::m_bOpenQR},
    {IDC_OPEN_CODE39, &CVondrelSettings::m_bOpenCODE39},
};

}  // namespace

LayoutMargins _MyRecordMargins(int _s32W, int _s32H, const ui::Rect& _stP, const ui::Rect& _stE,
                               const ui::Rect& _stB) {
  LayoutMargins m;
  m.s32PreviewLeft = _stP.x;
  m.s32PreviewTop = _stP.y - _stB.Bottom();
  m.s32PreviewRight = _s32W - _stP.Right();
  m.s32PreviewBottom = _s32H - _stP.Bottom();
  m.s32ListLeft = _stE.x;
  m.s32ListTop = _stE.y - _stB.Bottom();
  m.s32ListGap = _stP.x - _stE.Right();
  m.s32ListBottom = _s32H - _stE.Bottom();
  return m;
}

void _MyApplyMargins(const LayoutMargins& _stM, int _s32W, int _s32H, const ui::Rect& _stB, ui::Rect* _pstP,
                     ui::Rect* _pstE) {
  *_pstP = {_stM.s32PreviewLeft, _stB.Bottom() + _stM.s32PreviewTop,
            _s32W - _stM.s32PreviewRight - _stM.s32PreviewLeft,
            _s32H - _stM.s32PreviewBottom - _stB.Bottom() - _stM.s32PreviewTop};
  *_pstE = {_stM.s32ListLeft, _stB.Bottom() + _stM.s32ListTop, _pstP->x - _stM.s32ListGap - _stM.s32ListLeft,
            _s32H - _stB.Bottom() - _stM.s32ListTop - _stM.s32ListBottom};
}

void _MyKeepMinimumSize(unsigned _u32Edge, ui::Rect* _pstWindow) {
  ui::Rect& r = *_pstWindow;
  if (r.cx < kMinWindowWidth) {
    if (_u32Edge == WMSZ_LEFT || _u32Edge == WMSZ_TOPLEFT || _u32Edge == WMSZ_BOTTOMLEFT) r.x = r.Right() - kMinWindowWidth;
    r.cx = kMinWindowWidth;
  }
  if (r.cy < kMinWindowHeight) {
    if (_u32Edge == WMSZ_TOP || _u32Edge == WMSZ_TOPLEFT || _u32Edge == WMSZ_TOPRIGHT) r.y = r.Bottom() - kMinWindowHeight;
    r.cy = kMinWindowHeight;
  }
}

// The message map: every handler runs on the user-interface thread.
void CVondrelDlg::BuildWindow() {
  m_pWnd = new ui::Dialog(VondrelDialogTemplate());  // lives as long as the process
  ui::RegisterWindow(ui::Window::kMain, m_pWnd);
  ui::Rect r = m_pWnd->TemplateRect(IDC_PREVIEW);
  m_pPreviewCtrl = new CImageCtrl(m_pWnd->Panel(), IDC_PREVIEW, wxPoint(r.x, r.y), wxSize(r.cx, r.cy));
  m_pWnd->AttachControl(IDC_PREVIEW, m_pPreviewCtrl);
  m_pWnd->SetMinWindowSize(kMinWindowWidth, kMinWindowHeight);

  m_pWnd->SetKeyFilter(&CVondrelDlg::PreTranslateMessage);
  m_pWnd->OnSize([this](int cx, int cy) { OnSize(cx, cy); });
  m_pWnd->OnTimer([this](int id) { OnTimer((uintptr_t)id); });
  m_pWnd->OnClose([this] { OnClose(); });
  m_pWnd->OnCommand(IDC_TEST, [] {});
  m_pWnd->OnCommand(IDC_RESET_IMAGE, [this] { OnBnClickedResetImage(); });
  m_pWnd->OnCommand(IDC_HIDE_WINDOW, [this] { OnBnClickedHideWindow(); });
  m_pWnd->OnCommand(IDC_TOP_COUNT, [this] { OnBnClickedTopCount(); });
  m_pWnd->OnCommand(IDC_TOP_PREVIEW, [this] { OnBnClickedTopPreview(); });
  m_pWnd->OnCommand(IDC_OUTPUT_PREVIEW, [this] { OnBnClickedCheck(IDC_OUTPUT_PREVIEW); });
  for (const CheckValue& c : kCheckValues) {
    int id = c.id;
    m_pWnd->OnCommand(id, [this, id] { OnBnClickedCheck(id); });
  }
  m_pWnd->OnCommand(IDC_PACKAGE_MODE, [this] { OnCbnSelchangePackageMode(); });
  m_pWnd->OnCommand(IDC_GS1_OUTPUT_TYPE, [this] { OnCbnSelchangeGS1OutputType(); });
}

void CVondrelDlg::LayOutWindow() {
  ResizeControls(1);
  ResizeControls(0);
  m_pWnd->Show(true);
  m_pWnd->Maximize();
  m_pWnd->ShowControl(IDC_TEST, false);
  m_pWnd->SetControlFont(IDC_COUNT, {"宋体", 150});
  m_pWnd->SetControlColour(IDC_COUNT, 255, 0, 0);
  m_pWnd->SetText(IDC_COUNT, "0");
  m_pWnd->SetText(IDC_RESULT_LIST, "");
}

void CVondrelDlg::CreateFloatingWindows() {
  m_dlgFly1.Create();
  m_dlgFly2.Create();
}

void CVondrelDlg::SetPreviewOptions() {
  m_pPreviewCtrl->m_bDrag = true;
  m_pPreviewCtrl->m_bZoom = true;
  m_pPreviewCtrl->m_u32Align = 0;
  m_pPreviewCtrl->m_u32FitMode = 0;
  m_pPreviewCtrl->m_bKeepAspect = false;
}

void CVondrelDlg::ResizeControls(int record) {
  ui::Rect stC = m_pWnd->GetClientRect();
  if (record == 1) {
    g_stMargins = _MyRecordMargins(stC.cx, stC.cy, m_pWnd->GetControlRect(IDC_PREVIEW),
                                   m_pWnd->GetControlRect(IDC_RESULT_LIST), m_pWnd->GetControlRect(IDC_RESET_IMAGE));
    g_bMarginsRecorded = true;
  } else if (record == 0 && g_bMarginsRecorded) {
    ui::Rect stP, stE;
    _MyApplyMargins(g_stMargins, stC.cx, stC.cy, m_pWnd->GetControlRect(IDC_RESET_IMAGE), &stP, &stE);
    m_pWnd->MoveControl(IDC_PREVIEW, stP, false);
    m_pWnd->MoveControl(IDC_RESULT_LIST, stE, false);
  }
  m_pWnd->Redraw();
}

bool CVondrelDlg::PreTranslateMessage(int vk) { return vk == ui::VK_RETURN || vk == ui::VK_ESCAPE; }

void CVondrelDlg::OnSize(int, int) {
  // The window manager keeps the window at its minimum size (the rule of _MyKeepMinimumSize).
  if (g_bMarginsRecorded) ResizeControls(0);
}

void CVondrelDlg::RefitPreview() {
  if (m_pPreviewCtrl != nullptr) m_pPreviewCtrl->RefitNow();
}

void CVondrelDlg::OnBnClickedResetImage() { RefitPreview(); }

void CVondrelDlg::OnBnClickedHideWindow() {
  if (!ui::TrayIcon::Available()) {
    // A hidden window without a tray icon could not be brought back.
    TQV_INFO_F("CVondrelDlg::OnBnClickedHideWindow", "no tray on this desktop, the window is minimised instead");
    m_pWnd->Iconize();
    return;
  }
  m_pWnd->Show(false);
  AddTrayIcon();
}

void CVondrelDlg::AddTrayIcon() {
  if (m_pTray == nullptr) {
    m_pTray = new ui::TrayIcon(IDR_MAINFRAME, [this](unsigned id, unsigned mouse) { OnTrayNotify(id, mouse); });
  }
  if (!m_pTray->Add(kTrayTip, kTrayBalloon, "", kTrayBalloonMs)) {
    TQV_INFO_F("CVondrelDlg::AddTrayIcon", "the tray icon cannot be added, the window is minimised instead");
    m_pWnd->Show(true);
    m_pWnd->Iconize();
  }
}

int CVondrelDlg::OnTrayNotify(unsigned iconId, unsigned mouse) {
  if (iconId != IDR_MAINFRAME) return 1;
  if (mouse != ui::WM_LBUTTONDOWN) return 0;
  m_pWnd->Show(true);
  if (m_pTray != nullptr) m_pTray->Remove();
  RefitPreview();
  if (m_pPreviewCtrl != nullptr) m_pPreviewCtrl->SetDisplaySize(640.0, 480.0);
  return 0;
}

void CVondrelDlg::OnBnClickedTopCount() {
  ui::Dialog* pWnd = m_dlgFly1.m_pWnd;
  pWnd->Show(true);
  pWnd->SetTopMost(true);
  m_dlgFly1.m_bShown = 1;
  ui::Rect stArea = ui::GetWorkArea();
  ui::Rect stWin = pWnd->GetWindowRect();
  pWnd->MoveWindow(stArea.Right() - stWin.cx, stArea.y + 50);
}

void CVondrelDlg::OnBnClickedTopPreview() {
  ui::Dialog* pWnd = m_dlgFly2.m_pWnd;
  pWnd->Show(true);
  pWnd->SetTopMost(true);
  m_dlgFly2.m_bShown = 1;
  pWnd->SetTimer(kFlyTimerRefit, 1000);
  ui::Rect stArea = ui::GetWorkArea();
  ui::Rect stWin = pWnd->GetWindowRect();
  pWnd->MoveWindow(stArea.Right() - stWin.cx, stArea.Bottom() - stWin.cy);
}

void CVondrelDlg::OnBnClickedCheck(int id) {
  uint8_t bChecked = m_pWnd->GetCheck(id) ? 1 : 0;
  if (id == IDC_OUTPUT_PREVIEW) {
    if (bChecked) {
      m_bOutputPreview = 1;  // the preview thread resumes by itself
      return;
    }
    m_bOutputPreview = 0;
    Sleep(200);  // a load in progress finishes meanwhile
    if (m_pPreviewCtrl != nullptr) {
      m_pPreviewCtrl->PaintEmpty();
      m_pPreviewCtrl->release();
    }
    return;
  }
  for (const CheckValue& c : kCheckValues) {
    if (c.id == id) this->*c.value = bChecked;
  }
}

void CVondrelDlg::OnCbnSelchangePackageMode() {
  int s32Sel = m_pWnd->GetComboSel(IDC_PACKAGE_MODE);
  if (s32Sel >= 0) m_u32PendingPackageMode = (uint32_t)s32Sel;
}

void CVondrelDlg::OnCbnSelchangeGS1OutputType() {
  int s32Sel = m_pWnd->GetComboSel(IDC_GS1_OUTPUT_TYPE);
  if (s32Sel >= 0) m_u32GS1OutputType = (uint32_t)s32Sel;
}
