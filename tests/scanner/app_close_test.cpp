// The close box of the main program (and a terminal's SIGTERM or Ctrl+C) while its keyboard
// output types the demo camera's codes into a window of the test and frames are decoded: the
// process ends at once with exit code 0, leaves no key of the X server pressed, and every code
// typed before the close, even in part, is in the batch text file. Part of the program of
// app_test.cpp (its private desktop, RUN_SERIAL).
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "tests/platform/input/x_recorder.h"
#include "tests/platform/ui/x_input.h"
#include "tests/scanner/app_child.h"

namespace {

using apptest::AppChild;
using apptest::AppFolder;
using std::chrono::milliseconds;

const std::string kCameraEnv = std::string("VONDREL_FILE_CAMERA=") + VONDREL_DEMOCAM_DIR + "/democam.txt";

// Each key event is followed by a pause of KeyDelay, so a key is held down for that long: a
// pause longer than the close takes to arrive puts the close inside a keystroke.
const char* const kTypingSettings = "KeyDelay=100\nBarcodeDelay=0\nBarcodeEnd=13\nGS1OutputType=0\n";

struct CloseCase {
  const char* name;
  const char* keyType;
  bool paste;
  int signal;  // 0: the close box through the window manager; otherwise a terminal's signal
};
const CloseCase kCloseCases[] = {
    {"key events", "KeyType=1\n", false, 0},
    {"clipboard paste", "KeyType=0\n", true, 0},  // Ctrl is held around each V
    {"SIGTERM while keys are typed", "KeyType=1\n", false, SIGTERM},
    {"Ctrl+C while a paste is typed", "KeyType=0\n", true, SIGINT},
};

// What the focused window receives for one batch entry before its end key Enter: the entry's
// printable ASCII characters in key-event mode, Ctrl+V (character 0x16) in clipboard mode.
std::string TypedForm(const std::string& entry, bool paste) {
  if (paste) return "\x16";
  std::string typed;
  for (char c : entry) {
    if (c >= 0x20 && c <= 0x7e) typed += c;
  }
  return typed;
}

// Whether some key that the recorder saw go down has not come up yet.
bool KeyHeld(const std::vector<testing_x::Key>& keys) {
  std::map<unsigned, int> down;
  for (const testing_x::Key& k : keys) down[k.keycode] += k.press ? 1 : -1;
  for (const auto& [code, n] : down) {
    if (n > 0) return true;
  }
  return false;
}

// The texts typed for each code so far: each ended by the Enter of its end key; the last one
// may be partial.
std::vector<std::string> TypedLines(const std::string& text) {
  std::vector<std::string> lines(1);
  for (char c : text) {
    if (c == '\r') {
      lines.emplace_back();
    } else {
      lines.back() += c;
    }
  }
  return lines;
}

TEST(AppCloseTest, CloseWhileKeysAreTypedEndsAtOnceWithNoKeyDownAndNoCodeLost) {
  for (const CloseCase& c : kCloseCases) {
    SCOPED_TRACE(c.name);
    AppFolder folder;
    std::string settings = apptest::kDemoSettings;
    settings.replace(settings.find("OutputKeyevent=0"), 16, "OutputKeyevent=1");
    folder.WriteSettings(settings + c.keyType + kTypingSettings);
    AppChild child(folder, {}, {kCameraEnv});

    // The test's window takes the focus once the main window is up, before the first code.
    std::string win;
    ASSERT_TRUE(apptest::WaitFor(milliseconds(20000), [&] { return !(win = apptest::MainWindow(child)).empty(); }))
        << child.Errors();
    testing_x::KeyRecorder recorder;
    ASSERT_TRUE(recorder.Start());

    // Close in the middle of a code, with a key held down, after a whole code has arrived and
    // with more to come.
    const size_t all = apptest::DemoCodes().size();
    std::vector<std::string> lines;
    ASSERT_TRUE(apptest::WaitFor(milliseconds(60000), [&] {
      std::vector<testing_x::Key> keys = recorder.Keys();
      std::string text;
      for (const testing_x::Key& k : keys) text += k.text;
      lines = TypedLines(text);
      return (lines.size() >= 2 && lines.size() < all && !lines.back().empty() && KeyHeld(keys)) ||
             !child.Running();
    })) << recorder.Text();
    ASSERT_TRUE(child.Running()) << child.Errors();
    if (c.signal == 0) {
      uitest::AskWindowManagerToClose(std::stoul(win));
    } else {
      kill(child.Pid(), c.signal);
    }

    EXPECT_EQ(child.WaitExit(milliseconds(10000)), 0) << "the close ends the process at once";
    EXPECT_EQ(child.SanitizerReports(), "");
    std::vector<std::string> down = uitest::KeysDown();
    EXPECT_TRUE(down.empty()) << "left pressed: " << testing::PrintToString(down);
    uitest::ReleaseAllKeys();  // for the next case and test, whatever the outcome

    // The codes typed, and the one in progress, were written to the batch file before they
    // were typed; no entry of the file is cut.
    std::vector<std::string> entries = apptest::TxtEntries(folder);
    for (const std::string& name : folder.List("txt")) {
      std::string text = folder.Read("txt/" + name);
      EXPECT_EQ(text.substr(text.size() - std::min<size_t>(2, text.size())), "\r\n") << name;
    }
    lines = TypedLines(recorder.Text());
    ASSERT_GE(entries.size(), lines.size()) << recorder.Text();
    for (size_t i = 0; i + 1 < lines.size(); i++) EXPECT_EQ(lines[i], TypedForm(entries[i], c.paste)) << i;
    EXPECT_EQ(TypedForm(entries[lines.size() - 1], c.paste).rfind(lines.back(), 0), 0u) << lines.back();
  }
}

}  // namespace
