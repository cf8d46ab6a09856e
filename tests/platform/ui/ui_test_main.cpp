#include "tests/platform/ui/ui_test_main.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/window.h>

#include <cstdio>
#include <thread>

#include "platform/ui/ui_app.h"
#include "tests/platform/ui/x_input.h"
#include "tests/platform/ui/x_session.h"

namespace uitest {

bool Pump(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    if (loop != nullptr) loop->YieldFor(wxEVT_CATEGORY_ALL);
    if (wxTheApp != nullptr) wxTheApp->ProcessPendingEvents();
    if (done()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void Settle(std::chrono::milliseconds time) {
  Pump([] { return false; }, time);
}

void MoveToCentre(const wxWindow* w) {
  wxPoint p = w->GetScreenPosition();
  wxSize s = w->GetSize();
  MoveTo(p.x + s.x / 2, p.y + s.y / 2);
}

XSession* g_pSession = nullptr;
XSession& Desktop() { return *g_pSession; }

}  // namespace uitest

int main(int argc, char** argv) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // as every test program of the project
  testing::InitGoogleTest(&argc, argv);
  if (testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  uitest::XSession session;
  uitest::g_pSession = &session;
  uitest::XSession::Options options;
  options.tray = true;
  if (!session.Start(options)) {
    std::fprintf(stderr, "ui tests: the private desktop does not start: %s\n", session.Error().c_str());
    return 1;
  }
  if (!ui::InitApplication(argc, argv)) return 1;
  int result;
  {
    wxGUIEventLoop loop;  // the tests' own event loop, active while they run
    wxEventLoopActivator active(&loop);
    result = RUN_ALL_TESTS();
  }
  std::fflush(nullptr);
  // The toolkit keeps its windows and its connection until the process ends: the desktop goes
  // first, and the process ends before the toolkit could notice.
  session.Stop();
  std::_Exit(result);
}
