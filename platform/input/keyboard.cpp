// keybd_event as XTest key events. A virtual key is sent as the key code that carries its
// unshifted key symbol in the server's keyboard map.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <mutex>

#include "platform/input/input.h"
#include "tqv/tqv_debug.h"

namespace {

std::mutex g_mu;                 // guards everything below and every use of g_dpy
Display* g_dpy = nullptr;        // the key-event connection; nullptr while there is none
bool g_abDown[256] = {};         // key codes that this process has pressed and not released
bool g_bEnded = false;           // set by KeyboardEnd: no key event is sent any more

// Key symbol of a virtual key, NoSymbol when it has none here.
KeySym VkToKeySym(unsigned vk) {
  if (vk >= '0' && vk <= '9') return XK_0 + (vk - '0');
  if (vk >= 'A' && vk <= 'Z') return XK_a + (vk - 'A');
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9) return XK_KP_0 + (vk - VK_NUMPAD0);
  if (vk >= VK_F1 && vk <= VK_F1 + 11) return XK_F1 + (vk - VK_F1);
  switch (vk) {
    case VK_BACK: return XK_BackSpace;
    case VK_TAB: return XK_Tab;
    case VK_RETURN: return XK_Return;
    case VK_SHIFT: case VK_LSHIFT: return XK_Shift_L;
    case VK_RSHIFT: return XK_Shift_R;
    case VK_CONTROL: case VK_LCONTROL: return XK_Control_L;
    case VK_RCONTROL: return XK_Control_R;
    case VK_MENU: case VK_LMENU: return XK_Alt_L;
    case VK_RMENU: return XK_Alt_R;
    case VK_ESCAPE: return XK_Escape;
    case VK_SPACE: return XK_space;
    case VK_PRIOR: return XK_Prior;
    case VK_NEXT: return XK_Next;
    case VK_END: return XK_End;
    case VK_HOME: return XK_Home;
    case VK_LEFT: return XK_Left;
    case VK_UP: return XK_Up;
    case VK_RIGHT: return XK_Right;
    case VK_DOWN: return XK_Down;
    case VK_INSERT: return XK_Insert;
    case VK_DELETE: return XK_Delete;
    case VK_MULTIPLY: return XK_KP_Multiply;
    case VK_ADD: return XK_KP_Add;
    case VK_SUBTRACT: return XK_KP_Subtract;
    case VK_DECIMAL: return XK_KP_Decimal;
    case VK_DIVIDE: return XK_KP_Divide;
    case VK_OEM_1: return XK_semicolon;
    case VK_OEM_PLUS: return XK_equal;
    case VK_OEM_COMMA: return XK_comma;
    case VK_OEM_MINUS: return XK_minus;
    case VK_OEM_PERIOD: return XK_period;
    case VK_OEM_2: return XK_slash;
    case VK_OEM_3: return XK_grave;
    case VK_OEM_4: return XK_bracketleft;
    case VK_OEM_5: return XK_backslash;
    case VK_OEM_6: return XK_bracketright;
    case VK_OEM_7: return XK_apostrophe;
    default: return NoSymbol;
  }
}

// Opens the display with XTest; nullptr (and the reason in *why) when it cannot.
Display* OpenKeyboardDisplay(const char** why) {
  Display* dpy = XOpenDisplay(nullptr);
  if (dpy == nullptr) {
    *why = "cannot open the X display";
    return nullptr;
  }
  int event_base, error_base, major, minor;
  if (!XTestQueryExtension(dpy, &event_base, &error_base, &major, &minor)) {
    XCloseDisplay(dpy);
    *why = "the X display has no XTEST extension";
    return nullptr;
  }
  return dpy;
}

}  // namespace

extern "C" BOOL KeyboardAttach(void) {
  std::lock_guard<std::mutex> lock(g_mu);
  if (g_dpy != nullptr) return TRUE;
  const char* why = "";
  g_dpy = OpenKeyboardDisplay(&why);
  if (g_dpy == nullptr) {
    TQV_FAILED("%s, DISPLAY=%s, nothing is typed", why, getenv("DISPLAY") ? getenv("DISPLAY") : "");
    return FALSE;
  }
  return TRUE;
}

extern "C" void keybd_event(BYTE _u8Vk, BYTE _u8Scan, DWORD _u32Flags, ULONG_PTR _ulExtraInfo) {
  (void)_u8Scan;
  (void)_ulExtraInfo;
  std::lock_guard<std::mutex> lock(g_mu);
  if (g_bEnded) return;
  if (g_dpy == nullptr) {
    const char* why = "";
    g_dpy = OpenKeyboardDisplay(&why);
    if (g_dpy == nullptr) return;
  }
  KeySym sym = VkToKeySym(_u8Vk);
  KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(g_dpy, sym);
  if (code == 0) {
    TQV_FAILED("no key for virtual key 0x%02x", _u8Vk);
    return;
  }
  bool bPress = (_u32Flags & KEYEVENTF_KEYUP) == 0;
  XTestFakeKeyEvent(g_dpy, code, bPress ? True : False, CurrentTime);
  XSync(g_dpy, False);
  g_abDown[code] = bPress;
}

extern "C" void KeyboardEnd(void) {
  std::lock_guard<std::mutex> lock(g_mu);
  g_bEnded = true;
  if (g_dpy == nullptr) return;
  for (unsigned code = 0; code < 256; code++) {
    if (g_abDown[code]) XTestFakeKeyEvent(g_dpy, code, False, CurrentTime);
    g_abDown[code] = false;
  }
  XSync(g_dpy, False);
}
