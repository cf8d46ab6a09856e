// A private desktop for window tests: Xvfb on a free display (found with -displayfd), and on
// request a window manager (openbox) and a tray host (trayer) on it. Start points DISPLAY of
// this process at it, so that the toolkit and child processes use it. Everything ends with
// Stop or the destructor.
#ifndef TESTS_PLATFORM_UI_X_SESSION_H
#define TESTS_PLATFORM_UI_X_SESSION_H

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace uitest {

class XSession {
 public:
  struct Options {
    int width = 1920;
    int height = 1080;
    bool windowManager = true;
    bool tray = false;
  };
  XSession() = default;
  ~XSession() { Stop(); }
  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;

  // Starts the server (and the window manager and tray host) and waits for each to be ready,
  // at most 20 s in all; false on failure.
  bool Start(const Options& options);
  void Stop();
  // Ends the tray host alone (a desktop without a tray from then on).
  void StopTray();
  const std::string& Display() const { return display_; }
  // What failed, after Start returned false.
  const std::string& Error() const { return error_; }

 private:
  pid_t server_ = -1;
  std::vector<pid_t> clients_;
  pid_t tray_ = -1;
  std::string display_;
  std::string error_;
};

// Runs a command (no shell) on the session's display with a time limit; returns its standard
// output, or the empty text when it fails or times out.
std::string Run(const std::vector<std::string>& argv, std::chrono::milliseconds limit = std::chrono::seconds(10));
// Whether some top-level window of the display has this exact name, and its id (xdotool's).
std::string FindWindow(const std::string& name);

// The screen rectangle of the first icon in the tray host's panel; false when there is none.
bool TrayIconRect(int* x, int* y, int* cx, int* cy);

}  // namespace uitest

#endif
