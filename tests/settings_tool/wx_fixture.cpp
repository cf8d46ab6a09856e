/*
 * Brings up an X server and the wx application once per process, and ends modal message boxes with
 * OK from a 10 ms timer. The timer is served by the wx event loop, also the one a modal box runs
 * while its caller waits, so the blocked call returns without a user.
 */
#include "tests/settings_tool/wx_fixture.h"

#include <stdlib.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/init.h>
#include <wx/msgdlg.h>
#include <wx/generic/msgdlgg.h>  // after wx/msgdlg.h, which it needs
#include <wx/timer.h>

#include "tests/platform/input/x_recorder.h"

namespace wxtest {

bool StartWx() {
  static int s_started = -1;
  if (s_started >= 0) return s_started == 1;
  // Marked as failed up front, so that after a failed start later calls return false without
  // trying again.
  s_started = 0;
  setenv("NO_AT_BRIDGE", "1", 1);
  static testing_x::XServer* s_server = new testing_x::XServer();  // ends with the process
  if (!s_server->Start()) return false;
  static int s_argc = 1;
  static char s_name[] = "setting_window_test";
  static char* s_argv[] = {s_name, nullptr};
  wxApp::SetInstance(new wxApp());
  if (!wxEntryStart(s_argc, s_argv) || !wxTheApp->CallOnInit()) return false;
  s_started = 1;
  return true;
}

class BoxAnswerer::Timer : public wxTimer {
 public:
  void Notify() override {
    for (wxWindow* w : wxTopLevelWindows) {
      auto* box = dynamic_cast<wxGenericMessageDialog*>(w);
      if (box != nullptr && box->IsModal()) {
        texts.push_back(box->GetMessage().utf8_string());
        box->EndModal(wxID_OK);
      }
    }
  }
  std::vector<std::string> texts;
};

BoxAnswerer::BoxAnswerer() : timer_(new Timer) { timer_->Start(10); }
BoxAnswerer::~BoxAnswerer() {
  timer_->Stop();
  delete timer_;
}
std::vector<std::string> BoxAnswerer::Texts() const { return timer_->texts; }

}  // namespace wxtest
