// The settings tool's application object: its one dialog, run modally, then the end.
#include <wx/app.h>

#include <memory>

#include "settings_tool/VondrelSettingDlg.h"
#include "settings_tool/VondrelSettingWindow.h"

// The one application object; its name is the executable's. It reads no command line.
class CVondrelSettingApp : public wxApp {
 public:
  bool OnInit() override { return true; }
  // Runs the dialog modally instead of a message loop of its own; ends with exit code 0 once
  // the dialog has closed (its start-up may end the process with -1 instead).
  int OnRun() override {
    auto pDlg = std::make_unique<CVondrelSettingDlg>();
    CSettingWindow* pWindow = new CSettingWindow(nullptr, pDlg.get(), vondrel_setting::SettingDialogTemplate());
    SetTopWindow(pWindow);
    pDlg->OnInitDialog();
    pWindow->ShowModal();
    pWindow->Destroy();
    return 0;
  }
};

wxIMPLEMENT_APP(CVondrelSettingApp);
