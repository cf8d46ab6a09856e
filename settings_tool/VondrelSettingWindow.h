// The settings tool's window on wxWidgets: dialog 102 made from its template, its controls
// reached by id through the user-interface layer, and its message map.
//
// Thread safety: the user-interface thread only.
#ifndef SETTINGS_TOOL_VONDRELSETTINGWINDOW_H
#define SETTINGS_TOOL_VONDRELSETTINGWINDOW_H

#include <wx/dialog.h>

#include "settings_tool/VondrelSettingTemplate.h"

class CVondrelSettingDlg;
class wxIconBundle;

// Dialog 102: every control of the template at its place in dialog units (of a 9-point font),
// the application icon, no default button; the close box, Esc and Enter end it without saving.
// While it exists it serves ui::Window::kSetting for the user-interface layer (SetText, checks,
// list selections and items, message boxes). Owns neither the logic object nor the icon.
class CSettingWindow : public wxDialog {
 public:
  // _pDlg: the logic whose handlers the controls call (not owned, must outlive the window).
  CSettingWindow(wxWindow* _pParent, CVondrelSettingDlg* _pDlg, const vondrel_setting::DialogTemplate& _stTemplate);
  ~CSettingWindow() override;
  CSettingWindow(const CSettingWindow&) = delete;
  CSettingWindow& operator=(const CSettingWindow&) = delete;

 private:
  void OnDefault(wxCommandEvent& _stEvent);
  void OnRead(wxCommandEvent& _stEvent);
  void OnSave(wxCommandEvent& _stEvent);
  void OnCamera(wxCommandEvent& _stEvent);
  void OnBarcodeEnd(wxCommandEvent& _stEvent);
  void OnBarcodeEnd2(wxCommandEvent& _stEvent);
  void OnKeyType(wxCommandEvent& _stEvent);
  void OnBarcodeTxtEnd(wxCommandEvent& _stEvent);
  void OnCharHook(wxKeyEvent& _stEvent);

  CVondrelSettingDlg* m_pDlg;
  class Backend;
  Backend* m_pBackend;  // installed in the layer for the window's life

  wxDECLARE_EVENT_TABLE();
};

// The application icon (icon 128) in its two sizes, 16 and 32 pixels.
wxIconBundle SettingIcons();

#endif
