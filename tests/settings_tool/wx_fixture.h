// The settings tool's window in the test process: a private X server (Xvfb) and the wx
// application, started once before the first case and before any thread exists; message boxes
// answered OK as soon as they are shown, their texts kept.
#ifndef TESTS_SETTINGS_TOOL_WX_FIXTURE_H
#define TESTS_SETTINGS_TOOL_WX_FIXTURE_H

#include <string>
#include <vector>

namespace wxtest {

// Starts Xvfb and wx once per process; false when either failed.
bool StartWx();

// While it lives, every modal message box shown is answered OK at once and its text recorded.
class BoxAnswerer {
 public:
  BoxAnswerer();
  ~BoxAnswerer();
  BoxAnswerer(const BoxAnswerer&) = delete;
  BoxAnswerer& operator=(const BoxAnswerer&) = delete;
  std::vector<std::string> Texts() const;

 private:
  class Timer;
  Timer* timer_;
};

}  // namespace wxtest

#endif
