#include "scanner/FlyDlg.h"

#include "platform/ui/ui_dialog.h"
#include "scanner/ImageCtrl.h"
#include "scanner/vondrel_ids.h"
#include "scanner/vondrel_templates.h"

namespace {

constexpr int kTimerRefit = 1;

}  // namespace

bool CFlyDlg1::PreTranslateMessage(int vk) { return vk == ui::VK_RETURN || vk == ui::VK_ESCAPE; }

void CFlyDlg1::Create() {
  m_pWnd = new ui::Dialog(FlyCountTemplate());  // lives as long as the process
  ui::RegisterWindow(ui::Window::kCount, m_pWnd);
  m_pWnd->SetKeyFilter(&CFlyDlg1::PreTranslateMessage);
  m_pWnd->OnClose([this] { OnClose(); });
  OnInitDialog();
}

int CFlyDlg1::OnInitDialog() {
  m_pWnd->SetAppIcon();
  m_pWnd->SetControlFont(IDC_FLY_COUNT, {"宋体", 150});
  m_pWnd->SetControlColour(IDC_FLY_COUNT, 255, 0, 0);
  m_pWnd->SetText(IDC_FLY_COUNT, "0");
  return 1;
}

void CFlyDlg1::OnClose() {
  m_bShown = 0;
  m_pWnd->Show(false);
}

void CFlyDlg2::Create() {
  m_pWnd = new ui::Dialog(FlyPreviewTemplate());
  ui::RegisterWindow(ui::Window::kPreview, m_pWnd);
  ui::Rect r = m_pWnd->TemplateRect(IDC_FLY_PREVIEW);
  m_pPreviewCtrl = new CImageCtrl(m_pWnd->Panel(), IDC_FLY_PREVIEW, wxPoint(r.x, r.y), wxSize(r.cx, r.cy));
  m_pWnd->AttachControl(IDC_FLY_PREVIEW, m_pPreviewCtrl);
  m_pWnd->SetKeyFilter(&CFlyDlg2::PreTranslateMessage);
  m_pWnd->OnClose([this] { OnClose(); });
  m_pWnd->OnTimer([this](int id) { OnTimer(id); });
  OnInitDialog();
}

int CFlyDlg2::OnInitDialog() {
  m_pWnd->SetAppIcon();
  return 1;
}

void CFlyDlg2::OnClose() {
  m_bShown = 0;
  m_pWnd->Show(false);
}

void CFlyDlg2::OnTimer(int nIDEvent) {
  if (nIDEvent != kTimerRefit) return;
  m_pPreviewCtrl->RefitNow();
  m_pWnd->KillTimer(kTimerRefit);
}
