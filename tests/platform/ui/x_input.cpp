/*
 * Feeds pointer and keyboard input to the X server through the XTest extension, and reads back
 * client windows, held keys and screen pixels. All of it uses one connection apart from the
 * toolkit's, opened on first use from DISPLAY, so the desktop must be running by then. The input
 * functions end with XSync: on return the server has handled the events, but the toolkit sees them
 * only when its event loop runs, so tests pump events afterwards.
 */
#include "tests/platform/ui/x_input.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/XKBlib.h>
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

// Takes root window coordinates; screen -1 means the screen the pointer is on.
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

// Takes an X keysym name such as "Return". No modifier is pressed, so a name that needs Shift
// yields the key's plain symbol.
void Key(const std::string& keysym) {
  KeyCode code = XKeysymToKeycode(Dpy(), XStringToKeysym(keysym.c_str()));
  XTestFakeKeyEvent(Dpy(), code, True, CurrentTime);
  XTestFakeKeyEvent(Dpy(), code, False, CurrentTime);
  XSync(Dpy(), False);
}

// Goes through the list that the window manager keeps on the root window and picks those whose
// _NET_WM_PID matches. The result is empty if that list cannot be read.
std::vector<unsigned long> ClientWindowsOfPid(int pid) {
  std::vector<unsigned long> found;
  Display* d = Dpy();
  Atom list = XInternAtom(d, "_NET_CLIENT_LIST", False), wmPid = XInternAtom(d, "_NET_WM_PID", False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, DefaultRootWindow(d), list, 0, 4096, False, XA_WINDOW, &type, &format, &count, &after,
                         &data) != Success || data == nullptr) {
    return found;
  }
  const Window* windows = reinterpret_cast<const Window*>(data);
  for (unsigned long i = 0; i < count; i++) {
    unsigned char* p = nullptr;
    unsigned long n = 0;
    if (XGetWindowProperty(d, windows[i], wmPid, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after, &p) ==
            Success &&
        p != nullptr) {
      // Xlib hands out format 32 values as longs, even where a long has 64 bits, hence the cast. A
      // window without the property has n at 0 and is passed over.
      if (n == 1 && (int)*reinterpret_cast<unsigned long*>(p) == pid) found.push_back(windows[i]);
      XFree(p);
    }
  }
  XFree(data);
  return found;
}

namespace {

// Sends a ClientMessage about a window (format 32, two data words) to a destination window.
void SendMessage(Window destination, long mask, unsigned long about, const char* type, long l0, long l1) {
  Display* d = Dpy();
  XEvent e = {};
  e.xclient.type = ClientMessage;
  e.xclient.window = about;
  e.xclient.message_type = XInternAtom(d, type, False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = l0;
  e.xclient.data.l[1] = l1;
  XSendEvent(d, destination, False, mask, &e);
  XSync(d, False);
}

}  // namespace

// Goes straight to the window's client without the window manager; the program itself decides
// whether to close.
void SendClose(unsigned long window) {
  SendMessage(window, NoEventMask, window, "WM_PROTOCOLS", (long)XInternAtom(Dpy(), "WM_DELETE_WINDOW", False),
              CurrentTime);
}

void AskWindowManagerToClose(unsigned long window) {
  // Source 2: from a pager or task list, which a window manager always honours.
  SendMessage(DefaultRootWindow(Dpy()), SubstructureRedirectMask | SubstructureNotifyMask, window,
              "_NET_CLOSE_WINDOW", CurrentTime, 2);
}

namespace {

// The server reports 256 keys as bits: code 36 is bit 4 of byte 4. X keycodes start at 8.
std::vector<KeyCode> KeyCodesDown() {
  char map[32] = {};
  XQueryKeymap(Dpy(), map);
  std::vector<KeyCode> down;
  for (int code = 8; code < 256; code++) {
    if ((map[code / 8] >> (code % 8)) & 1) down.push_back((KeyCode)code);
  }
  return down;
}

}  // namespace

std::vector<std::string> KeysDown() {
  std::vector<std::string> names;
  for (KeyCode code : KeyCodesDown()) {
    const char* name = XKeysymToString(XkbKeycodeToKeysym(Dpy(), code, 0, 0));
    names.push_back(name != nullptr ? name : "keycode " + std::to_string(code));
  }
  return names;
}

void ReleaseAllKeys() {
  for (KeyCode code : KeyCodesDown()) XTestFakeKeyEvent(Dpy(), code, False, CurrentTime);
  XSync(Dpy(), False);
}

// Returns three bytes a pixel, row by row from the top, or nothing if the image cannot be had.
std::vector<unsigned char> GrabRgb(int x, int y, int cx, int cy) {
  std::vector<unsigned char> rgb;
  XImage* img = XGetImage(Dpy(), DefaultRootWindow(Dpy()), x, y, (unsigned)cx, (unsigned)cy, AllPlanes, ZPixmap);
  if (img == nullptr) return rgb;
  rgb.reserve((size_t)cx * cy * 3);
  for (int row = 0; row < cy; row++) {
    for (int col = 0; col < cx; col++) {
      unsigned long p = XGetPixel(img, col, row);
      // The shifts fit masks of eight bits each with red on top: 0x336699 gives 0x33, 0x66, 0x99.
      rgb.push_back((unsigned char)((p & img->red_mask) >> 16));
      rgb.push_back((unsigned char)((p & img->green_mask) >> 8));
      rgb.push_back((unsigned char)(p & img->blue_mask));
    }
  }
  XDestroyImage(img);
  return rgb;
}

}  // namespace uitest
