// Top-level windows of the test's X display, found by name and closed as a window manager
// closes them.
#ifndef TESTS_SETTINGS_TOOL_X_WINDOW_H
#define TESTS_SETTINGS_TOOL_X_WINDOW_H

#include <chrono>
#include <string>


namespace xwindow {

// Waits up to _timeout for a window of process _s32Pid (_NET_WM_PID) named _strName
// (_NET_WM_NAME) on $DISPLAY and sends it WM_DELETE_WINDOW, the close box's message. Returns
// whether a window was found.
bool CloseNamed(int _s32Pid, const std::string& _strName, std::chrono::milliseconds _timeout);

}  // namespace xwindow

#endif
