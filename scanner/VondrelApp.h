// The main program's application object. The one instance, theApp, is built before main: when
// the command line holds "RestartManager" anywhere, its construction ends the process with exit
// code 0. main then opens the desktop (InitApplication) and calls InitInstance, which runs the
// main dialog.
//
// Thread safety: user-interface thread only.
#ifndef SCANNER_VONDRELAPP_H
#define SCANNER_VONDRELAPP_H

// Restart support that the application declares (restart after a crash or an update).
constexpr unsigned AFX_RESTART_MANAGER_SUPPORT_RESTART = 0x1;

class CVondrelApp {
 public:
  CVondrelApp();
  CVondrelApp(const CVondrelApp&) = delete;
  CVondrelApp& operator=(const CVondrelApp&) = delete;

  // Opens the display and starts the toolkit. False, after one line on standard error, when no
  // X display can be reached: the program then ends with exit code 1.
  bool InitApplication(int argc, char** argv);
  // Runs the main dialog modally. The dialog ends the process itself, so this returns only in
  // principle, and then FALSE (0): the application ends when the dialog does.
  int InitInstance();

  unsigned m_dwRestartManagerSupportFlags = 0;
};

extern CVondrelApp theApp;

// Whether a command line (the program's arguments joined by spaces, its name first) holds
// "RestartManager", compared case-sensitively as a substring.
bool _MyCommandLineHasRestartManager(const char* _szCommandLine);

#endif
