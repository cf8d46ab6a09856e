// Both programs number the cameras and formats alike: the main program's pass and the settings
// tool's own, each in a process of its own, on the same file cameras and scripted V4L2 devices,
// give the same lists, results and log lines.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/platform/registry/autostart_fixture.h"
#include "tests/settings_tool/camera_cases.h"
#include "tests/settings_tool/tool_test_support.h"

namespace fs = std::filesystem;

namespace {

struct Listing {
  int exit = -1;
  std::string list;
  std::vector<std::pair<std::string, std::string>> log;  // level and message of the pass's lines
};

Listing ListWith(const char* helper, const std::string& name, const std::string& function) {
  Listing out;
  const fs::path file = fs::temp_directory_path() / ("vondrel-list-" + std::to_string(getpid()) + "-" + name);
  std::string command = std::string("'") + helper + "' '" + name + "' '" + file.string() + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), pipe)) > 0) text.append(buf, n);
  int status = pclose(pipe);
  out.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  out.list = autostarttest::ReadFile(file);
  fs::remove(file);
  for (const auto& l : tooltest::ParseLog(text)) {
    if (l.function == function) out.log.emplace_back(l.level, l.message);
  }
  return out;
}

TEST(CameraNumbering, BothProgramsListTheSameCamerasAndFormats) {
  for (const std::string& name : camcases::CaseNames()) {
    SCOPED_TRACE(name);
    Listing main = ListWith(MAIN_CAMERA_LIST, name, "TQV_WIN_USB_GetCameraInfo");
    Listing tool = ListWith(TOOL_CAMERA_LIST, name, "CVondrelSettingDlg::_GetCameraInfo");
    ASSERT_EQ(main.exit, 0);
    ASSERT_EQ(tool.exit, 0);
    EXPECT_EQ(tool.list, main.list);
    EXPECT_EQ(tool.log, main.log);
    EXPECT_FALSE(main.list.empty());
  }
}

TEST(CameraNumbering, CasesCoverTheNumberingRules) {
  // The lists themselves, so that agreement is not agreement on nothing.
  struct Want {
    const char* name;
    const char* list;
  } wants[] = {
      {"file-names", "ret 1 count 2\nA\tpa\tMJPG, 640 x 480\nC 高拍仪\t\\\\?\\usb#vid_1d6b&pid_0102#c\tYUY2, 320 x 240\n"},
      {"file-formats",
       "ret 1 count 3\nF\tpf\tMJPG, 1920 x 1080\tYUY2, 640 x 480\tunknown, 640 x 480\tYUY2, 160 x 120\n"
       "No formats\tpn\nOnly VideoInfo2\tp2\n"},
      {"file-no-device", "ret 0 count 0\n"},
      {"file-no-names", "ret 1 count 0\n"},
      {"v4l2-none", "ret 0 count 0\n"},
  };
  for (const Want& w : wants) {
    SCOPED_TRACE(w.name);
    EXPECT_EQ(ListWith(TOOL_CAMERA_LIST, w.name, "").list, w.list);
  }
  const std::string many = ListWith(TOOL_CAMERA_LIST, "file-33-caps", "").list;
  EXPECT_EQ(std::count(many.begin(), many.end(), '\t'), 1 + 32);
  EXPECT_EQ(ListWith(TOOL_CAMERA_LIST, "file-12-devices", "").list.rfind("ret 1 count 9\n", 0), 0u);
  const std::string v4l2 = ListWith(TOOL_CAMERA_LIST, "v4l2-mixed", "").list;
  EXPECT_EQ(v4l2.rfind("ret 1 count 3\nUSB Camera\t\\\\?\\usb#vid_046d&pid_0825#video0\tMJPG, 1920 x 1080\t", 0), 0u) << v4l2;
}

}  // namespace
