#include "settings_tool/VondrelSettingApp.h"

#include <memory>

#include "platform/ui/ui_app.h"
#include "platform/ui/ui_dialog.h"
#include "settings_tool/VondrelSettingDlg.h"
#include "settings_tool/VondrelSettingTemplate.h"

using namespace vondrel_setting;

void BindSettingDialog(ui::Dialog* _pDialog, CVondrelSettingDlg* _pDlg) {
  _pDialog->OnCommand(kIdDefault,          [_pDlg] { _pDlg->OnBnClickedDefault(); });
  _pDialog->OnCommand(kIdRead,             [_pDlg] { _pDlg->OnBnClickedRead(); });
  _pDialog->OnCommand(kIdSave,             [_pDlg] { _pDlg->OnBnClickedSave(); });
  _pDialog->OnCommand(kIdLstCamera,        [_pDlg] { _pDlg->OnCbnSelchangeLstCamera(); });
  _pDialog->OnCommand(kIdLstBarcodeEnd,    [_pDlg] { _pDlg->OnCbnSelchangeLstBarcodeEnd(); });
  _pDialog->OnCommand(kIdLstBarcodeEnd2,   [_pDlg] { _pDlg->OnCbnSelchangeLstBarcodeEnd2(); });
  _pDialog->OnCommand(kIdLstKeyType,       [_pDlg] { _pDlg->OnCbnSelchangeLstKeyType(); });
  _pDialog->OnCommand(kIdLstBarcodeTxtEnd, [_pDlg] { _pDlg->OnCbnSelchangeLstBarcodeTxtEnd(); });
}

int VondrelSettingMain(int _s32Argc, char** _ppArgv) {
  if (!ui::InitApplication(_s32Argc, _ppArgv)) return 1;
  ui::UseCompactControls();
  auto pDlg = std::make_unique<CVondrelSettingDlg>();  // zero-filled
  ui::Dialog stDialog(SettingDialogTemplate());
  ui::RegisterWindow(ui::Window::kSetting, &stDialog);
  stDialog.SetAppIcon();
  BindSettingDialog(&stDialog, pDlg.get());
  pDlg->OnInitDialog();
  stDialog.DoModal();
  ui::RegisterWindow(ui::Window::kSetting, nullptr);
  return 0;
}
