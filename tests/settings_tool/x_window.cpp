/*
 * Finds a window by process id and exact title and asks it to close as a window manager would. The
 * tree is searched from the root every 20 ms until a match or the timeout; the result says that a
 * window was found, not that it has closed.
 */
#include "tests/settings_tool/x_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "tests/support/wait_until.h"

namespace xwindow {
namespace {

// The _NET_WM_PID of a window, or -1.
long PidOf(Display* _pDpy, Window _hWin) {
  Atom netPid = XInternAtom(_pDpy, "_NET_WM_PID", False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  long pid = -1;
  if (XGetWindowProperty(_pDpy, _hWin, netPid, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
          Success &&
      data != nullptr) {
    // Xlib hands out format 32 items as longs, 8 bytes each on 64-bit Linux, hence the unsigned
    // long.
    if (count == 1 && format == 32) pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
    XFree(data);
  }
  return pid;
}

// Searches depth first, a window before its children, since a window manager may have put the
// named window inside a frame of its own. Returns 0 without a match.
Window FindNamed(Display* _pDpy, Window _hWin, int _s32Pid, const std::string& _strName) {
  Atom netName = XInternAtom(_pDpy, "_NET_WM_NAME", False);
  Atom utf8 = XInternAtom(_pDpy, "UTF8_STRING", False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  // The length counts 32-bit units: 1024 of them read up to 4096 bytes of the name.
  if (XGetWindowProperty(_pDpy, _hWin, netName, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
          Success &&
      data != nullptr) {
    bool match = std::string(reinterpret_cast<char*>(data), count) == _strName && PidOf(_pDpy, _hWin) == _s32Pid;
    XFree(data);
    if (match) return _hWin;
  }
  Window root, parent, *children = nullptr;
  unsigned int n = 0;
  Window found = 0;
  if (XQueryTree(_pDpy, _hWin, &root, &parent, &children, &n) != 0) {
    for (unsigned int i = 0; i < n && found == 0; ++i) found = FindNamed(_pDpy, children[i], _s32Pid, _strName);
    if (children != nullptr) XFree(children);
  }
  return found;
}

}  // namespace

bool CloseNamed(int _s32Pid, const std::string& _strName, std::chrono::milliseconds _timeout) {
  Display* dpy = XOpenDisplay(nullptr);
  if (dpy == nullptr) return false;
  Window win = 0;
  testsupport::WaitUntil([&] { return (win = FindNamed(dpy, DefaultRootWindow(dpy), _s32Pid, _strName)) != 0; }, _timeout,
                         std::chrono::milliseconds(20));
  if (win != 0) {
    XEvent ev = {};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = win;
    ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window.
    XSendEvent(dpy, win, False, NoEventMask, &ev);
    XFlush(dpy);
  }
  XCloseDisplay(dpy);
  return win != 0;
}

}  // namespace xwindow
