// Real input for window tests, sent through the X server's test extension as a user's mouse and
// keyboard would: pointer moves, button presses (4 and 5 turn the wheel) and key presses.
#ifndef TESTS_PLATFORM_UI_X_INPUT_H
#define TESTS_PLATFORM_UI_X_INPUT_H

#include <string>
#include <vector>

namespace uitest {

void MoveTo(int x, int y);
// Presses and releases button (1 left, 3 right, 4/5 wheel) at the pointer.
void Click(int button);
void Press(int button);
void Release(int button);
// Presses and releases the key of an X keysym name ("Return", "Escape", "Down").
void Key(const std::string& keysym);

// The windows that the window manager lists now (_NET_CLIENT_LIST) whose _NET_WM_PID is pid.
std::vector<unsigned long> ClientWindowsOfPid(int pid);
// Asks a window to close as its close box does (WM_DELETE_WINDOW).
void SendClose(unsigned long window);
// Asks the window manager to close a window (_NET_CLOSE_WINDOW), as a click on the close box of
// its frame does: the window manager then sends the window WM_DELETE_WINDOW itself.
void AskWindowManagerToClose(unsigned long window);

// The keys that the X server holds pressed now (XQueryKeymap), as key symbol names.
std::vector<std::string> KeysDown();
// Releases every key that the X server holds pressed (the test's clean-up after a fault).
void ReleaseAllKeys();

// The screen's pixels in a rectangle, 3 bytes (red, green, blue) each, rows top to bottom.
std::vector<unsigned char> GrabRgb(int x, int y, int cx, int cy);

}  // namespace uitest

#endif
