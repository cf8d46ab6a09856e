// A private X server and a focused window that records every key it receives, for tests of
// typing. XServer starts Xvfb on a free display and points DISPLAY of this process at it;
// the server ends with the test process (a program whose X connections live on, such as the
// input layer's, must not stop it before it exits: Xlib ends a program whose server is gone).
// KeyRecorder maps a small window, gives it the input focus and records key presses and releases
// on a thread of its own until it is destroyed.
#ifndef TESTS_PLATFORM_INPUT_X_RECORDER_H
#define TESTS_PLATFORM_INPUT_X_RECORDER_H

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_x {

class XServer {
 public:
  XServer() = default;
  ~XServer() { Stop(); }
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  // Starts Xvfb with one screen of _szScreen (width x height x depth) and waits (at most 10 s)
  // for its display number, starting it again (up to 3 times in all) when it ends before it
  // gives one; false on failure.
  bool Start(const char* _szScreen = "320x240x24");
  void Stop();
  const std::string& display() const { return display_; }

 private:
  bool StartOnce(const char* _szScreen);

  pid_t pid_ = -1;
  std::string display_;
};

struct Key {
  bool press;
  unsigned keycode;
  unsigned long keysym;  // the key's symbol of level 1 (no modifiers)
  unsigned state;        // modifier mask when it arrived (ShiftMask, ControlMask, Mod1Mask)
  std::string text;      // what XLookupString makes of a press
  unsigned long time;    // server time, milliseconds
};

class KeyRecorder {
 public:
  KeyRecorder() = default;
  ~KeyRecorder();
  KeyRecorder(const KeyRecorder&) = delete;
  KeyRecorder& operator=(const KeyRecorder&) = delete;

  // Opens the window on $DISPLAY and gives it the focus; false on failure.
  bool Start();

  std::vector<Key> Keys();
  // The characters of every press so far, joined.
  std::string Text();
  // Waits until the joined characters are at least `length` long, then returns Text().
  // WaitForPresses waits until `presses` presses and as many releases have arrived, then returns
  // every key. Both give up after `limit`.
  std::string WaitForText(size_t length, std::chrono::milliseconds limit = std::chrono::seconds(10));
  std::vector<Key> WaitForPresses(size_t presses,
                                  std::chrono::milliseconds limit = std::chrono::seconds(10));

 private:
  void Run();

  void* dpy_ = nullptr;
  unsigned long win_ = 0;
  int wake_[2] = {-1, -1};
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::vector<Key> keys_;
};

// Runs a shell command with a time limit; returns its standard output.
std::string RunCommand(const std::string& command, int* status = nullptr);

}  // namespace testing_x

#endif
