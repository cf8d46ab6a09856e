// Key events and the clipboard against a real X server (Xvfb): a focused window records what
// arrives, xclip reads and takes the CLIPBOARD selection.
#include "platform/input/input.h"

// gtest before Xlib: Xlib's macros (None, Bool) clash with gtest's names.
#include <gtest/gtest.h>
#include <unistd.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <cstdio>
#include <cstring>

#include "tests/platform/input/x_recorder.h"

using namespace testing_x;

namespace {

// One X server for the whole program: the layer keeps its connections across tests, so the
// server stays until the process has exited.
class XEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_TRUE((new XServer())->Start()) << "Xvfb did not start"; }
};
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new XEnvironment);

void Tap(BYTE vk, BYTE scan = 0) {
  keybd_event(vk, scan, 0, 0);
  keybd_event(vk, scan, KEYEVENTF_KEYUP, 0);
}

void TypeKey(BYTE vk, bool shift) {
  if (shift) keybd_event(VK_SHIFT, 0, 0, 0);
  Tap(vk);
  if (shift) keybd_event(VK_SHIFT, 0, KEYEVENTF_KEYUP, 0);
}

std::string ClipboardText() { return RunCommand("xclip -o -selection clipboard 2>/dev/null"); }

// Puts text on the clipboard the way the soft keyboard does.
BOOL Publish(const char* text) {
  if (!OpenClipboard(nullptr)) return FALSE;
  EmptyClipboard();
  size_t n = strlen(text);
  HGLOBAL mem = GlobalAlloc(GMEM_DDESHARE, n + 1);
  memcpy(GlobalLock(mem), text, n + 1);
  GlobalUnlock(mem);
  if (SetClipboardData(CF_TEXT, mem) == nullptr) GlobalFree(mem);
  return CloseClipboard();
}

// Asks the CLIPBOARD owner for the selection in one target, as a receiving program does (xclip
// falls back to STRING by itself). True with the bytes when the owner served them, false when it
// refused or did not answer within 5 s.
bool Convert(Display* dpy, const char* target, std::string* out) {
  Window win = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
  Atom property = XInternAtom(dpy, "VONDREL_TEST_SELECTION", False);
  XConvertSelection(dpy, XInternAtom(dpy, "CLIPBOARD", False), XInternAtom(dpy, target, False), property, win,
                    CurrentTime);
  XFlush(dpy);
  bool served = false;
  for (int i = 0; i < 500; ++i) {
    XEvent ev;
    if (!XCheckTypedWindowEvent(dpy, win, SelectionNotify, &ev)) {
      usleep(10 * 1000);
      continue;
    }
    if (ev.xselection.property != None) {
      Atom type;
      int format;
      unsigned long count, after;
      unsigned char* data = nullptr;
      XGetWindowProperty(dpy, win, property, 0, 1 << 20, True, AnyPropertyType, &type, &format, &count, &after, &data);
      if (out != nullptr) out->assign(reinterpret_cast<char*>(data), count);
      XFree(data);
      served = true;
    }
    break;
  }
  XDestroyWindow(dpy, win);
  return served;
}

class InputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(recorder_.Start());
    ASSERT_TRUE(KeyboardAttach());
    dpy_ = XOpenDisplay(nullptr);
    ASSERT_NE(dpy_, nullptr);
  }
  void TearDown() override {
    if (dpy_ != nullptr) XCloseDisplay(dpy_);
  }
  unsigned KeycodeOf(KeySym sym) { return XKeysymToKeycode(dpy_, sym); }

  KeyRecorder recorder_;
  Display* dpy_ = nullptr;
};

TEST_F(InputTest, PrintableVirtualKeysGiveTheirUsCharacters) {
  struct Case {
    BYTE vk;
    bool shift;
    char expect;
  };
  std::vector<Case> cases = {
      {VK_SPACE, false, ' '},      {'0', false, '0'},          {'9', false, '9'},
      {'A', false, 'a'},           {'Z', false, 'z'},          {'A', true, 'A'},
      {'Q', true, 'Q'},            {'0', true, ')'},           {'1', true, '!'},
      {'2', true, '@'},            {'3', true, '#'},           {'4', true, '$'},
      {'5', true, '%'},            {'6', true, '^'},           {'7', true, '&'},
      {'8', true, '*'},            {'9', true, '('},           {VK_OEM_1, false, ';'},
      {VK_OEM_1, true, ':'},       {VK_OEM_PLUS, false, '='},  {VK_OEM_PLUS, true, '+'},
      {VK_OEM_COMMA, false, ','},  {VK_OEM_COMMA, true, '<'},  {VK_OEM_MINUS, false, '-'},
      {VK_OEM_MINUS, true, '_'},   {VK_OEM_PERIOD, false, '.'}, {VK_OEM_PERIOD, true, '>'},
      {VK_OEM_2, false, '/'},      {VK_OEM_2, true, '?'},      {VK_OEM_3, false, '`'},
      {VK_OEM_3, true, '~'},       {VK_OEM_4, false, '['},     {VK_OEM_4, true, '{'},
      {VK_OEM_5, false, '\\'},     {VK_OEM_5, true, '|'},      {VK_OEM_6, false, ']'},
      {VK_OEM_6, true, '}'},       {VK_OEM_7, false, '\''},    {VK_OEM_7, true, '"'},
  };
  for (const Case& c : cases) TypeKey(c.vk, c.shift);
  std::string text = recorder_.WaitForText(cases.size());
  ASSERT_EQ(text.size(), cases.size()) << text;
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(text[i], cases[i].expect) << "vk 0x" << std::hex << int(cases[i].vk) << " shift "
                                        << cases[i].shift;
}

TEST_F(InputTest, ControlAndEndKeysArriveWithTheirModifiers) {
  TypeKey(VK_RETURN, false);
  TypeKey(VK_TAB, true);  // Shift+Tab
  TypeKey(VK_BACK, false);
  keybd_event(VK_CONTROL, 0, 0, 0);
  Tap('V');
  keybd_event(VK_CONTROL, 0, KEYEVENTF_KEYUP, 0);
  std::vector<Key> keys = recorder_.WaitForPresses(6);
  std::vector<Key> presses;
  for (const Key& k : keys)
    if (k.press) presses.push_back(k);
  ASSERT_EQ(presses.size(), 6u);
  EXPECT_EQ(presses[0].keysym, XK_Return);
  EXPECT_EQ(presses[0].state & ShiftMask, 0u);
  EXPECT_EQ(presses[1].keysym, XK_Shift_L);
  EXPECT_EQ(presses[2].keysym, XK_Tab);
  EXPECT_NE(presses[2].state & ShiftMask, 0u) << "Tab without Shift";
  EXPECT_EQ(presses[3].keysym, XK_BackSpace);
  EXPECT_EQ(presses[3].state & ShiftMask, 0u) << "Shift was left down";
  EXPECT_EQ(presses[4].keysym, XK_Control_L);
  EXPECT_EQ(presses[5].keysym, XK_v);
  EXPECT_NE(presses[5].state & ControlMask, 0u);
  EXPECT_EQ(keys.back().press, false);
  EXPECT_EQ(keys.back().keysym, XK_Control_L) << "Control was not released last";
}

// Windows programs turn Alt held with numeric-pad 2 and 9 into character 29; X11 programs
// receive the same key events and make no character of them.
TEST_F(InputTest, AltWithNumericPadDigitsArrivesAsKeyEvents) {
  keybd_event(VK_LMENU, 0, 0, 0);
  Tap(VK_NUMPAD2, 0x50);
  Tap(VK_NUMPAD9, 0x49);
  keybd_event(VK_LMENU, 0, KEYEVENTF_KEYUP, 0);
  std::vector<Key> keys = recorder_.WaitForPresses(3);
  ASSERT_EQ(keys.size(), 6u);
  EXPECT_TRUE(keys[0].press);
  EXPECT_EQ(keys[0].keysym, XK_Alt_L);
  EXPECT_EQ(keys[1].keycode, KeycodeOf(XK_KP_2));
  EXPECT_NE(keys[1].state & Mod1Mask, 0u) << "numeric-pad 2 without Alt";
  EXPECT_EQ(keys[3].keycode, KeycodeOf(XK_KP_9));
  EXPECT_NE(keys[3].state & Mod1Mask, 0u);
  EXPECT_FALSE(keys[5].press);
  EXPECT_EQ(keys[5].keysym, XK_Alt_L);
  EXPECT_EQ(recorder_.Text().find('\x1d'), std::string::npos);
}

TEST_F(InputTest, ClipboardTextIsServedUntilAnotherProgramTakesIt) {
  ASSERT_TRUE(Publish("4006381333931"));
  EXPECT_EQ(ClipboardText(), "4006381333931");
  EXPECT_EQ(ClipboardText(), "4006381333931") << "served only once";
  ASSERT_TRUE(Publish("条码 (01)12345"));
  EXPECT_EQ(ClipboardText(), "条码 (01)12345") << "a new text did not replace the old";
  EXPECT_EQ(RunCommand("xclip -o -selection clipboard -t TARGETS").find("UTF8_STRING") !=
                std::string::npos,
            true);

  char path[] = "/tmp/vondrel-clip-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "other", 5), 5);
  close(fd);
  RunCommand(std::string("xclip -selection clipboard -loops 1 -i ") + path + " >/dev/null 2>&1");
  EXPECT_EQ(ClipboardText(), "other") << "the layer did not give up the selection";
  unlink(path);
  ASSERT_TRUE(Publish("again"));
  EXPECT_EQ(ClipboardText(), "again");
}

TEST_F(InputTest, ClipboardOffersTextThatIsNotUtf8AsStringOnly) {
  const std::string targets = "xclip -o -selection clipboard -t TARGETS 2>/dev/null";
  const struct {
    const char* published;
    const char* utf8;     // served as UTF8_STRING, or null when it must be refused
    const char* string;   // served as STRING
  } cases[] = {
      // A GS1-128 element string loses its FNC1 lead byte; its GS separators stay.
      {"\x81" "0109501101530003\x1d" "10AB", "0109501101530003\x1d" "10AB", "0109501101530003\x1d" "10AB"},
      {"\xD6\xD0\xCE\xC4", nullptr, "\xD6\xD0\xCE\xC4"},  // GBK bytes of a code: every byte
      {"\x81" "01\xB9\xFA", nullptr, "\x81" "01\xB9\xFA"},  // led by FNC1 but not text: whole
      {"\x81", "", ""},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(Publish(c.published)) << c.string;
    const std::string offered = RunCommand(targets);
    EXPECT_EQ(offered.find("UTF8_STRING") != std::string::npos, c.utf8 != nullptr) << offered;
    EXPECT_NE(offered.find("STRING"), std::string::npos) << offered;
    if (c.utf8 != nullptr) {
      std::string served;
      EXPECT_TRUE(Convert(dpy_, "UTF8_STRING", &served)) << c.utf8;
      EXPECT_EQ(served, c.utf8);
    } else {
      EXPECT_FALSE(Convert(dpy_, "UTF8_STRING", nullptr)) << "UTF8_STRING served for " << c.string;
    }
    EXPECT_EQ(RunCommand("xclip -o -selection clipboard -t STRING 2>/dev/null"), c.string);
  }
}

TEST_F(InputTest, ClipboardCallsOutOfOrderFail) {
  EXPECT_FALSE(EmptyClipboard()) << "not open";
  EXPECT_FALSE(CloseClipboard()) << "not open";
  HGLOBAL mem = GlobalAlloc(GMEM_DDESHARE, 4);
  EXPECT_EQ(SetClipboardData(CF_TEXT, mem), nullptr) << "not open";
  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_FALSE(OpenClipboard(nullptr)) << "opened twice";
  EXPECT_EQ(SetClipboardData(2 /* CF_BITMAP */, mem), nullptr);
  GlobalFree(mem);
  EXPECT_TRUE(CloseClipboard()) << "closing without text";
  EXPECT_TRUE(OpenClipboard(nullptr)) << "open again after close";
  EXPECT_TRUE(CloseClipboard());
}

}  // namespace
