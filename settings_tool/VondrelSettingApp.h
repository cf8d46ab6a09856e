// The settings tool's program: dialog 102 on the user-interface layer, its message map, and the
// start that runs it modally.
//
// Thread safety: the user-interface thread only.
#ifndef SETTINGS_TOOL_VONDRELSETTINGAPP_H
#define SETTINGS_TOOL_VONDRELSETTINGAPP_H

namespace ui {
class Dialog;
}
class CVondrelSettingDlg;

// The message map: the three buttons and the four lists with handlers call _pDlg's handlers.
// Enter, Esc and the close box keep the layer's meaning (they end the modal run; nothing is
// saved). Neither pointer is owned; both must outlive the dialog's handlers.
void BindSettingDialog(ui::Dialog* _pDialog, CVondrelSettingDlg* _pDlg);

// CVondrelSettingApp::InitInstance: opens the display, builds dialog 102 with its icon, runs the
// start-up (which may end the process with exit code -1) and the dialog modally. Returns the
// process's exit code: 0 once the dialog has closed, 1 without a display.
int VondrelSettingMain(int _s32Argc, char** _ppArgv);

#endif
