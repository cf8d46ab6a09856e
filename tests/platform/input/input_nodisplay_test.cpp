// Without an X display nothing can be typed: each code's attach logs one FAILED line, key
// events and the clipboard do nothing and never stop the program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/input/input.h"
#include "tests/tqv/tqv_log_capture.h"

namespace {

TEST(InputWithoutDisplay, EachCodeLogsOneFailedLineAndTypesNothing) {
  unsetenv("DISPLAY");
  tqv_test::LogCapture log;
  for (int code = 0; code < 3; ++code) {
    EXPECT_FALSE(KeyboardAttach());
    for (BYTE vk : {BYTE('A'), BYTE(VK_SHIFT), BYTE(VK_RETURN)}) {
      keybd_event(vk, 0, 0, 0);
      keybd_event(vk, 0, KEYEVENTF_KEYUP, 0);
    }
    EXPECT_FALSE(OpenClipboard(nullptr));
  }
  int failed = 0, noDisplay = 0;
  for (const tqv_test::LogLine& line : log.Lines()) {
    failed += line.level == "FAILED";
    noDisplay += line.message.find("cannot open the X display") != std::string::npos;
  }
  EXPECT_EQ(failed, 3);
  EXPECT_EQ(noDisplay, 3);
}

}  // namespace
