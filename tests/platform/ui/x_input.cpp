#include "tests/platform/ui/x_input.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace uitest {
namespace {

// One connection of its own, kept for the test process.
Display* Dpy() {
  static Display* dpy = XOpenDisplay(nullptr);
  return dpy;
}

void Button(int button, bool down) {
  XTestFakeButtonEvent(Dpy(), (unsigned)button, down ? True : False, CurrentTime);
  XSync(Dpy(), False);
}

}  // namespace

void MoveTo(int x, int y) {
  XTestFakeMotionEvent(Dpy(), -1, x, y, CurrentTime);
  XSync(Dpy(), False);
}

void Press(int button) { Button(button, true); }
void Release(int button) { Button(button, false); }

void Click(int button) {
  Press(button);
  Release(button);
}

void Key(const std::string& keysym) {
  KeyCode code = XKeysymToKeycode(Dpy(), XStringToKeysym(keysym.c_str()));
  XTestFakeKeyEvent(Dpy(), code, True, CurrentTime);
  XTestFakeKeyEvent(Dpy(), code, False, CurrentTime);
  XSync(Dpy(), False);
}

}  // namespace uitest
