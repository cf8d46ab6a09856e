/*
 * Feeds the settings tool's tests their input and reads back what the tool left behind. Log text,
 * taken from a stdout capture or a forked child's pipe, can be split into records. The fixture
 * makes its folder first; the camera step then builds the dialog and points it at the settings
 * file there, which the reading helpers open anew on each call.
 */
#include "tests/settings_tool/tool_test_support.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>

#include "platform/profile/profile.h"
#include "platform/ui/ui_controls.h"

namespace fs = std::filesystem;

namespace tooltest {

std::vector<LogLine> ParseLog(const std::string& text) {
  // The line number is matched but not stored. The function part may hold colons: "a.cpp:A::B:42
  // ok" gives file a.cpp, function A::B and message ok.
  static const std::regex kLine(
      R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \[[0-9a-f]{2}\] \d{6,} (INFO |DEBUG|FAILED|ASSERT) ([^:]*):(.*):(\d+) (.*)$)");
  std::vector<LogLine> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();  // the main program's lines end in CR LF
    size_t esc;
    while ((esc = line.find('\033')) != std::string::npos) line.erase(esc, line.find('m', esc) - esc + 1);
    std::smatch m;
    if (std::regex_match(line, m, kLine)) lines.push_back({m[1], m[2], m[3], m[5]});
  }
  return lines;
}

StdoutCapture::StdoutCapture() {
  // Text buffered before the capture must go to the old descriptor, not into the file.
  std::fflush(stdout);
  char tmpl[] = "/tmp/vondrel-stdout-XXXXXX";
  int fd = mkstemp(tmpl);
  path_ = tmpl;
  saved_ = dup(STDOUT_FILENO);
  dup2(fd, STDOUT_FILENO);
  close(fd);
}

std::string StdoutCapture::Text() {
  if (!done_) {
    // Flushed while descriptor 1 is still the file, or the last buffered output would be missing
    // from text_.
    std::fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    text_ = out.str();
    unlink(path_.c_str());
    done_ = true;
  }
  return text_;
}

StdoutCapture::~StdoutCapture() { Text(); }

ChildResult RunChild(const std::function<void()>& fn) {
  ChildResult result;
  int pipes[2];
  if (pipe(pipes) != 0) return result;
  // Empty buffers at the fork keep the child from printing the parent's pending output a second
  // time.
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    close(pipes[0]);
    dup2(pipes[1], STDOUT_FILENO);
    close(pipes[1]);
    fn();
    std::fflush(nullptr);
    _exit(0);
  }
  // With its own write end open the parent would never read end of file. The pipe is drained
  // before waitpid, since a child blocked on a full pipe could not end.
  close(pipes[1]);
  char buf[4096];
  ssize_t n;
  while ((n = read(pipes[0], buf, sizeof(buf))) > 0) result.out.append(buf, static_cast<size_t>(n));
  close(pipes[0]);
  waitpid(pid, &result.status, 0);
  return result;
}

ToolTest::ToolTest() {
  dir_ = xdg_.root() / "tool";
  fs::create_directories(dir_);
  fs::permissions(dir_, fs::perms(0777));  // a child without rights still saves its settings
  ui::ResetRecording();
}

ToolTest::~ToolTest() { unsetenv("VONDREL_FILE_CAMERA"); }

void ToolTest::Cameras(const std::string& description) {
  std::ofstream(dir_ / "cam.txt") << description;
  setenv("VONDREL_FILE_CAMERA", (dir_ / "cam.txt").c_str(), 1);
  dlg_ = std::make_unique<CVondrelSettingDlg>();
  // A count other than 1 returns from here, before the dialog is pointed at the settings file.
  ASSERT_EQ(dlg_->_GetCameraInfo(), 1);
  std::snprintf(dlg_->m_szIniFilePath, sizeof(dlg_->m_szIniFilePath), "%s", (dir_ / kSettingFileName).c_str());
}

void ToolTest::WriteSettings(const std::string& text) const {
  std::ofstream(dir_ / kSettingFileName, std::ios::binary) << text;
}

std::string ToolTest::Settings() const { return autostarttest::ReadFile(dir_ / kSettingFileName); }

std::vector<std::string> ToolTest::SettingLines() const {
  std::vector<std::string> lines;
  std::istringstream in(Settings());
  std::string line;
  bool inSetting = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '[') {
      // Each header switches the state: [Setting], A=1, [Other], B=2 yields just A=1.
      inSetting = line == "[Setting]";
      continue;
    }
    if (inSetting && line.find('=') != std::string::npos) lines.push_back(line);
  }
  return lines;
}

std::string ToolTest::Value(const std::string& key) const {
  char value[256];
  GetPrivateProfileStringA("Setting", key.c_str(), "(missing)", value, sizeof(value),
                           (dir_ / kSettingFileName).c_str());
  return value;
}

std::string ToolTest::MainProgramPath() { return _GetExeDir() + "/" + kMainProgramName; }

}  // namespace tooltest
