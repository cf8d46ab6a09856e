// The window tests' process (library test_ui_main): main starts a private desktop (XSession,
// with a window manager and a tray host) and the toolkit before the first test, and an event
// loop active while they run; Pump runs the toolkit's events until a condition holds.
#ifndef TESTS_PLATFORM_UI_UI_TEST_MAIN_H
#define TESTS_PLATFORM_UI_UI_TEST_MAIN_H

#include <chrono>
#include <functional>

class wxWindow;

namespace uitest {

// Handles the toolkit's events (and work queued for the user-interface thread) until done
// holds or limit passes; returns done's last value. The default limit is far above what an idle
// machine needs: it is what a loaded machine running the sanitizers' builds may take, and a
// condition that holds returns at once.
bool Pump(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(30));
// Handles events for a while (windows settle after a show or a move).
void Settle(std::chrono::milliseconds time = std::chrono::milliseconds(200));
// Moves the pointer to the centre of a window on the screen.
void MoveToCentre(const wxWindow* w);
class XSession;
// The private desktop of this test process.
XSession& Desktop();

}  // namespace uitest

#endif
