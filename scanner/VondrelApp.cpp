#include "scanner/VondrelApp.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/ui/ui_app.h"
#include "scanner/VondrelDlg.h"

namespace {

// The process's command line as one text: /proc/self/cmdline with its NUL separators turned into
// spaces. Empty when it cannot be read.
std::string ReadCommandLine() {
  std::string strLine;
  int s32Fd = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
  if (s32Fd < 0) return strLine;
  char szChunk[4096];
  ssize_t n;
  while ((n = read(s32Fd, szChunk, sizeof(szChunk))) > 0) strLine.append(szChunk, (size_t)n);
  close(s32Fd);
  while (!strLine.empty() && strLine.back() == '\0') strLine.pop_back();
  for (char& c : strLine) {
    if (c == '\0') c = ' ';
  }
  return strLine;
}

}  // namespace

bool _MyCommandLineHasRestartManager(const char* _szCommandLine) {
  return _szCommandLine != nullptr && std::strstr(_szCommandLine, "RestartManager") != nullptr;
}

CVondrelApp theApp;

CVondrelApp::CVondrelApp() {
  m_dwRestartManagerSupportFlags = AFX_RESTART_MANAGER_SUPPORT_RESTART;
  // A restart asked for by the system's restart manager is refused: nothing runs, nothing shows.
  if (_MyCommandLineHasRestartManager(ReadCommandLine().c_str())) std::_Exit(0);
}

bool CVondrelApp::InitApplication(int argc, char** argv) { return ui::InitApplication(argc, argv); }

int CVondrelApp::InitInstance() {
  // The dialog lives on this stack frame for the life of the process; its close exits.
  CVondrelDlg dlg;
  dlg.DoModal();  // does not return
  return 0;
}
