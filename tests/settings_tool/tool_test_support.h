// Helpers of the settings tool's tests: its log lines on standard output, children that run a
// step and end, and a fixture holding the tool's folder, the XDG folders and the dialog.
#ifndef TESTS_SETTINGS_TOOL_TOOL_TEST_SUPPORT_H
#define TESTS_SETTINGS_TOOL_TOOL_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "settings_tool/VondrelSettingDlg.h"
#include "tests/platform/registry/autostart_fixture.h"

namespace tooltest {

struct LogLine {
  std::string level;  // "INFO ", "DEBUG", "FAILED", "ASSERT"
  std::string file;
  std::string function;
  std::string message;
};
// The log lines in a text; other lines are skipped.
std::vector<LogLine> ParseLog(const std::string& text);

// Standard output of this process, kept in a file from construction until Text() (the first
// call ends the capture).
class StdoutCapture {
 public:
  StdoutCapture();
  ~StdoutCapture();
  StdoutCapture(const StdoutCapture&) = delete;
  StdoutCapture& operator=(const StdoutCapture&) = delete;
  std::string Text();

 private:
  int saved_ = -1;
  std::string path_;
  std::string text_;
  bool done_ = false;
};

// Runs fn in a child process (this process must have no other threads) with its standard output
// in a pipe; returns the raw wait status and the output.
struct ChildResult {
  int status = -1;
  std::string out;
};
ChildResult RunChild(const std::function<void()>& fn);

// The tool's settings, the XDG folders and a file camera, with a dialog that has listed the
// cameras and points at the folder's settings file.
class ToolTest : public ::testing::Test {
 protected:
  ToolTest();
  ~ToolTest() override;

  // Writes the file camera description and lists the cameras (a new dialog).
  void Cameras(const std::string& description);
  void WriteSettings(const std::string& text) const;
  std::string Settings() const;
  // Keys of section "Setting" in file order, "key=value".
  std::vector<std::string> SettingLines() const;
  // The value of a key as the file holds it ("(missing)" without it).
  std::string Value(const std::string& key) const;
  // The main program's path beside this process, as the autostart entry names it.
  static std::string MainProgramPath();

  autostarttest::XdgFolders xdg_;
  std::filesystem::path dir_;
  std::unique_ptr<CVondrelSettingDlg> dlg_;
};

}  // namespace tooltest

#endif
