// Without an X display nothing can be typed: each code's attach logs one FAILED line, key
// events and the clipboard do nothing and never stop the program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/input/input.h"
#include "tqv/tqv_debug.h"

namespace {

int CountLines(const std::string& path, const std::string& what) {
  std::ifstream in(path);
  std::string line;
  int n = 0;
  while (std::getline(in, line)) n += line.find(what) != std::string::npos;
  return n;
}

TEST(InputWithoutDisplay, EachCodeLogsOneFailedLineAndTypesNothing) {
  unsetenv("DISPLAY");
  char path[] = "/tmp/vondrel-input-log-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  snprintf(g_szDebugLogFile, sizeof(g_szDebugLogFile), "%s", path);

  for (int code = 0; code < 3; ++code) {
    EXPECT_FALSE(KeyboardAttach());
    for (BYTE vk : {BYTE('A'), BYTE(VK_SHIFT), BYTE(VK_RETURN)}) {
      keybd_event(vk, 0, 0, 0);
      keybd_event(vk, 0, KEYEVENTF_KEYUP, 0);
    }
    EXPECT_FALSE(OpenClipboard(nullptr));
  }
  TQV_INFO("end");  // the log file is flushed line by line
  EXPECT_EQ(CountLines(path, "FAILED"), 3);
  EXPECT_EQ(CountLines(path, "cannot open the X display"), 3);
  unlink(path);
}

}  // namespace
