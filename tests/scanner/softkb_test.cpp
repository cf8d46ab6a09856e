// The soft keyboard typing into a real X server (Xvfb): a focused window records the keys that
// arrive; the clipboard is read back with xclip.
// gtest before Xlib: Xlib's macros (None, Bool) clash with gtest's names.
#include <gtest/gtest.h>
#include <pthread.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "platform/input/input.h"
#include "platform/win32/win32.h"
#include "scanner/scan_outputs.h"
#include "scanner/scan_softkb.h"
#include "tests/platform/input/x_recorder.h"
#include "tests/scanner/softkb_fixture.h"

using namespace testing_softkb;
using namespace testing_x;

namespace {

class XEnvironment : public ::testing::Environment {
 public:
  // The server stays until the process has exited: the input layer keeps its connections.
  void SetUp() override { ASSERT_TRUE((new XServer())->Start()) << "Xvfb did not start"; }
};
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new XEnvironment);

std::vector<Key> Presses(const std::vector<Key>& keys) {
  std::vector<Key> out;
  for (const Key& k : keys)
    if (k.press) out.push_back(k);
  return out;
}

class SoftKBTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LogPath();
    ASSERT_TRUE(recorder_.Start());
    CVondrelDlg& dlg = d_->dlg;
    dlg.m_u32KeyType = 1;
    dlg.m_u32KeyDelay = 0;
    dlg.m_u32BarcodeDelay = 0;
    dlg.m_u32BarcodeEnd = 0;
    dlg.m_u32BarcodeEnd2 = 0;
    dlg.m_u32MaxOutputLen = 99;
    dlg.m_u32GS1OutputType = 0;
    dlg.m_u32TestLastEndterMS = 0;
  }
  void TearDown() override { StopThread(); }

  void StartThread() {
    g_u32ProcSoftKBRunning = 1;
    ASSERT_EQ(pthread_create(&thread_, nullptr, _ProcSoftKB, &d_->dlg), 0);
    running_ = true;
  }
  void StopThread() {
    if (!running_) return;
    g_u32ProcSoftKBRunning = 0;
    pthread_join(thread_, nullptr);
    running_ = false;
  }
  void Queue(const char* text) {
    pthread_mutex_lock(&d_->dlg.m_mtxSoftKBInputSlist);
    _MySoftKBQueue(&d_->dlg, text);
    pthread_mutex_unlock(&d_->dlg.m_mtxSoftKBInputSlist);
  }

  std::unique_ptr<DlgWithLists> d_ = MakeDlg();
  KeyRecorder recorder_;
  pthread_t thread_{};
  bool running_ = false;
};

TEST(SoftKBKeyMapTable, PrintableAsciiIsValidAndEverythingElseIsNot) {
  int valid = 0;
  for (int c = 0; c < 128; ++c) {
    EXPECT_EQ(SoftKBKeyMap[c][0], static_cast<uint32_t>(c));
    bool printable = c >= 0x20 && c <= 0x7E;
    EXPECT_EQ(SoftKBKeyMap[c][1] != 0, printable) << "row 0x" << std::hex << c;
    valid += SoftKBKeyMap[c][1] != 0;
  }
  EXPECT_EQ(valid, 95);
}

// Every printable character typed through the key table arrives as itself.
TEST_F(SoftKBTest, EveryPrintableCharacterArrivesAsItself) {
  std::string all;
  for (int c = 0x20; c <= 0x7E; ++c) all += static_cast<char>(c);
  d_->dlg.SoftKBOutput(all.c_str());
  EXPECT_EQ(recorder_.WaitForText(all.size()), all);
}

TEST_F(SoftKBTest, BytesWithoutARowAreSkippedInKeyEventMode) {
  struct Case {
    const char* what;
    uint32_t gs1_output_type;
    const char* text;
    const char* expect;
  } cases[] = {
      {"Chinese text", 0, "A条码1", "A1"},
      {"CR, LF and TAB", 0, "a\rb\nc\td", "abcd"},
      {"GS with GS1OutputType 0", 0, "01\x1d" "10", "0110"},
      {"GS with GS1OutputType 1", 1, "01\x1d" "10", "0110"},
      {"DEL", 0, "x\x7fy", "xy"},
  };
  size_t typed = 0;
  for (const Case& c : cases) {
    d_->dlg.m_u32GS1OutputType = c.gs1_output_type;
    d_->dlg.SoftKBOutput(c.text);
    typed += strlen(c.expect);
    std::string text = recorder_.WaitForText(typed);
    EXPECT_EQ(text.substr(text.size() - strlen(c.expect)), c.expect) << c.what;
  }
  EXPECT_EQ(recorder_.Text().size(), typed) << "a skipped byte typed something";
}

TEST_F(SoftKBTest, GsInFormTwoIsAltWithNumericPadTwoAndNine) {
  d_->dlg.m_u32GS1OutputType = 2;
  d_->dlg.SoftKBOutput("1\x1d" "2");
  std::vector<Key> keys = recorder_.WaitForPresses(5);
  Display* dpy = XOpenDisplay(nullptr);
  ASSERT_NE(dpy, nullptr);
  unsigned kp2 = XKeysymToKeycode(dpy, XK_KP_2), kp9 = XKeysymToKeycode(dpy, XK_KP_9);
  XCloseDisplay(dpy);
  ASSERT_EQ(keys.size(), 10u);
  EXPECT_EQ(keys[0].text, "1");
  EXPECT_EQ(keys[2].keysym, XK_Alt_L);
  EXPECT_TRUE(keys[2].press);
  EXPECT_EQ(keys[3].keycode, kp2);
  EXPECT_NE(keys[3].state & Mod1Mask, 0u);
  EXPECT_EQ(keys[5].keycode, kp9);
  EXPECT_NE(keys[5].state & Mod1Mask, 0u);
  EXPECT_EQ(keys[7].keysym, XK_Alt_L);
  EXPECT_FALSE(keys[7].press);
  EXPECT_EQ(keys[8].text, "2");
  EXPECT_EQ(keys[8].state & Mod1Mask, 0u) << "Alt was left down";
}

TEST_F(SoftKBTest, MaxOutputLenCutsTheCodeButTheEndKeysFollow) {
  struct Case {
    uint32_t max;
    const char* expect;
  } cases[] = {{0, "\r"}, {3, "abc\r"}, {99, "abcdefgh\r"}, {150, "abcdefgh\r"}};
  d_->dlg.m_u32BarcodeEnd = 13;
  size_t typed = 0;
  for (const Case& c : cases) {
    d_->dlg.m_u32MaxOutputLen = c.max;
    d_->dlg.SoftKBOutput("abcdefgh");
    typed += strlen(c.expect);
    std::string text = recorder_.WaitForText(typed);
    EXPECT_EQ(text.substr(text.size() - strlen(c.expect)), c.expect) << "MaxOutputLen " << c.max;
  }
}

TEST_F(SoftKBTest, EndKeysFollowEachCodeWithTheirShift) {
  d_->dlg.m_u32BarcodeEnd = 9;  // Shift+Tab
  d_->dlg.m_bBarcodeEndShift = 1;
  d_->dlg.m_u32BarcodeEnd2 = 0x10D;  // only the low byte counts: Enter
  d_->dlg.SoftKBOutput("a");
  std::vector<Key> presses = Presses(recorder_.WaitForPresses(4));
  ASSERT_EQ(presses.size(), 4u);
  EXPECT_EQ(presses[0].text, "a");
  EXPECT_EQ(presses[1].keysym, XK_Shift_L);
  EXPECT_EQ(presses[2].keysym, XK_Tab);
  EXPECT_NE(presses[2].state & ShiftMask, 0u);
  EXPECT_EQ(presses[3].keysym, XK_Return);
  EXPECT_EQ(presses[3].state & ShiftMask, 0u) << "the second end key kept the first one's Shift";
}

TEST_F(SoftKBTest, KeyDelayFollowsEveryKeyEvent) {
  d_->dlg.m_u32KeyDelay = 40;
  d_->dlg.SoftKBOutput("aB");  // a down, a up, Shift down, b down, b up, Shift up
  std::vector<Key> keys = recorder_.WaitForPresses(3);
  ASSERT_EQ(keys.size(), 6u);
  for (size_t i = 1; i < keys.size(); ++i)
    EXPECT_GE(keys[i].time - keys[i - 1].time, 35u) << "between event " << i - 1 << " and " << i;
}

TEST_F(SoftKBTest, ClipboardModePastesTheWholeTextWithCtrlV) {
  d_->dlg.m_u32KeyType = 0;
  d_->dlg.m_u32BarcodeEnd = 13;
  d_->dlg.SoftKBOutput("条码\x1d" "123");
  std::vector<Key> presses = Presses(recorder_.WaitForPresses(3));
  ASSERT_EQ(presses.size(), 3u);
  EXPECT_EQ(presses[0].keysym, XK_Control_L);
  EXPECT_EQ(presses[1].keysym, XK_v);
  EXPECT_NE(presses[1].state & ControlMask, 0u);
  EXPECT_EQ(presses[2].keysym, XK_Return);
  EXPECT_EQ(presses[2].state & ControlMask, 0u);
  EXPECT_EQ(RunCommand("xclip -o -selection clipboard"), "条码\x1d" "123");

  d_->dlg.m_u32MaxOutputLen = 0;  // an empty text is pasted, the end key still follows
  d_->dlg.SoftKBOutput("456");
  EXPECT_EQ(Presses(recorder_.WaitForPresses(6)).size(), 6u);
  EXPECT_EQ(RunCommand("xclip -o -selection clipboard"), "");
}

// A clipboard held open elsewhere skips the paste of that code, but not its end key.
TEST_F(SoftKBTest, AClipboardThatCannotBeOpenedSkipsThePasteNotTheEndKeys) {
  d_->dlg.m_u32KeyType = 0;
  d_->dlg.m_u32BarcodeEnd = 13;
  ASSERT_TRUE(OpenClipboard(nullptr));
  std::thread([&] { d_->dlg.SoftKBOutput("lost"); }).join();
  ASSERT_TRUE(CloseClipboard());
  std::vector<Key> presses = Presses(recorder_.WaitForPresses(1));
  ASSERT_EQ(presses.size(), 1u);
  EXPECT_EQ(presses[0].keysym, XK_Return) << "Ctrl+V without a clipboard";
  EXPECT_NE(RunCommand("xclip -o -selection clipboard 2>/dev/null"), "lost");
}

TEST_F(SoftKBTest, OtherKeyTypesTypeOnlyTheEndKeys) {
  d_->dlg.m_u32KeyType = 2;
  d_->dlg.m_u32BarcodeEnd = 13;
  d_->dlg.SoftKBOutput("abc");
  EXPECT_EQ(recorder_.WaitForText(1), "\r");
}

TEST_F(SoftKBTest, TheThreadTypesQueuedCodesInOrderAndJoinsLongOnes) {
  d_->dlg.m_u32BarcodeEnd = 13;
  const std::string s127(127, 'q');
  const std::string s254 = std::string(127, 'm') + std::string(127, 'n');
  const std::string s300 = std::string(150, 'a') + std::string(150, 'b');
  Queue("first");
  Queue(s300.c_str());
  Queue(s127.c_str());
  Queue(s254.c_str());
  Queue("last");
  StartThread();
  const std::string expect = "first\r" + s300 + "\r" + s127 + "\r" + s254 + "\rlast\r";
  EXPECT_EQ(recorder_.WaitForText(expect.size()), expect);
  StopThread();
  EXPECT_EQ(d_->QueuedCount(), 0);
  EXPECT_EQ(static_cast<TQV_SLIST*>(d_->dlg.m_hndSoftKBOutputSlist)->s32ItemCount, 0);
}

// The decode thread queues while the soft-keyboard thread types: every code that was queued
// arrives whole and in order, and a code dropped from a full queue leaves no trace.
TEST_F(SoftKBTest, CodesQueuedWhileTheThreadTypesArriveWholeAndInOrder) {
  d_->dlg.m_u32BarcodeEnd = 13;
  StartThread();
  std::string expect;
  const std::string tail(140, 't');  // two items each
  for (int i = 0; i < 150; ++i) {
    std::string code = "c" + std::to_string(i) + (i % 10 == 0 ? tail : "");
    pthread_mutex_lock(&d_->dlg.m_mtxSoftKBInputSlist);
    int queued = _MySoftKBQueue(&d_->dlg, code.c_str());
    pthread_mutex_unlock(&d_->dlg.m_mtxSoftKBInputSlist);
    if (queued) expect += code + "\r";
    if (i % 30 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(recorder_.WaitForText(expect.size(), std::chrono::seconds(30)), expect);
  StopThread();
}

// Any non-zero TestLastEndterMS switches the trailing keys on; the value sets no time.
TEST_F(SoftKBTest, BackspaceAndEnterFollowHalfASecondAfterTheLastCodeOfARun) {
  StartThread();
  size_t seen = 0;
  for (uint32_t value : {1u, 60000u}) {
    SCOPED_TRACE("TestLastEndterMS " + std::to_string(value));
    d_->dlg.m_u32TestLastEndterMS = value;
    Queue("a");
    Queue("b");
    std::vector<Key> presses = Presses(recorder_.WaitForPresses(seen + 4));
    ASSERT_EQ(presses.size(), seen + 4);
    EXPECT_EQ(presses[seen].text, "a");
    EXPECT_EQ(presses[seen + 1].text, "b");
    EXPECT_EQ(presses[seen + 2].keysym, XK_BackSpace);
    EXPECT_EQ(presses[seen + 3].keysym, XK_Return);
    unsigned long pause = presses[seen + 2].time - presses[seen + 1].time;
    EXPECT_GE(pause, 495u) << "Backspace came too early";
    EXPECT_LT(pause, 3000u) << "Backspace waited for the setting's value";
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_EQ(Presses(recorder_.Keys()).size(), seen + 4) << "the trailing keys came more than once";
    seen += 4;
  }
  StopThread();
}

TEST_F(SoftKBTest, WithoutTheTrailingSwitchNoBackspaceOrEnterFollows) {
  StartThread();
  Queue("a");
  recorder_.WaitForPresses(1);
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  StopThread();
  EXPECT_EQ(recorder_.Text(), "a");
}

}  // namespace
