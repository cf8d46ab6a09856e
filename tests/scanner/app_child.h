// Test support for the main program's start-up tests: a temporary copy of the program's folder
// (the executable and sound/, so that the settings file, log/ and txt/ are made there) and the
// program started in it as a child process in a process group of its own.
#ifndef TESTS_SCANNER_APP_CHILD_H
#define TESTS_SCANNER_APP_CHILD_H

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace apptest {

// The settings that run the demo camera: camera 0, format 0, every symbology of the demo frames,
// text and WebSocket output on, keyboard and sound output off.
extern const char* const kDemoSettings;

// The codes of the demo frames (data/democam/expected), as their bytes, in file order.
std::vector<std::string> DemoCodes();

// A temporary program folder, removed with its contents by the destructor.
class AppFolder {
 public:
  AppFolder();
  ~AppFolder();
  AppFolder(const AppFolder&) = delete;
  AppFolder& operator=(const AppFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  std::filesystem::path Exe() const;
  // Gives the executable another file name (Exe() names it from then on).
  void RenameExe(const std::string& name);
  void WriteSettings(const std::string& text) const;
  void WriteFile(const std::string& name, const std::string& text) const;
  // Files of a subfolder (names only), sorted; empty when it does not exist.
  std::vector<std::string> List(const std::string& folder) const;
  // Whole contents of a file of the folder.
  std::string Read(const std::string& name) const;

 private:
  std::filesystem::path path_;
  std::string exeName_;
};

// The program running in a folder. Its stdin is a pipe of the test, its stdout and stderr files
// of the folder. The destructor kills its process group and reaps it.
class AppChild {
 public:
  // Starts the folder's executable with the given arguments and extra environment entries
  // ("NAME=value"), in the folder as current directory. _pgid 0 makes a new process group
  // named after the child; otherwise the child joins _pgid. VONDREL_PROCESS_GROUP names the
  // child's group, so the instance count sees only this test's instances.
  AppChild(const AppFolder& folder, const std::vector<std::string>& args, const std::vector<std::string>& env,
           pid_t pgid = 0);
  ~AppChild();
  AppChild(const AppChild&) = delete;
  AppChild& operator=(const AppChild&) = delete;

  pid_t Pid() const { return pid_; }
  pid_t Group() const { return pgid_; }
  // Closes the child's standard input (the close of its window).
  void CloseStdin();
  // Waits for the child to end; returns its exit code, 128 + signal when killed, or -1 when it
  // still runs after the timeout.
  int WaitExit(std::chrono::milliseconds timeout);
  // Whether the child still runs.
  bool Running();
  // Everything the child wrote to its standard error so far.
  std::string Errors() const;
  // Sanitizer reports (AddressSanitizer, ThreadSanitizer, UndefinedBehaviorSanitizer) that the
  // child wrote to its standard error so far, or the empty text.
  std::string SanitizerReports() const;
  // Standard output so far, read again every 20 ms until _done holds or the timeout passes.
  std::string Output(std::chrono::milliseconds timeout, const std::function<bool(const std::string&)>& done);

 private:
  pid_t pid_ = -1;
  pid_t pgid_ = -1;
  int stdin_ = -1;
  bool reaped_ = false;
  int status_ = 0;
  std::string outPath_;
  std::string errPath_;
};

// Waits until the child has printed a message box's text, then presses key (an X keysym name:
// "Return" answers OK, "Escape" Cancel) in the focused window every 300 ms until the child ends
// or the timeout passes. False when the text never came.
bool AnswerBox(AppChild& child, const std::string& text, const std::string& key,
               std::chrono::milliseconds timeout = std::chrono::milliseconds(15000));
// The shown top-level windows of the child (window ids in decimal) that the window manager
// lists, found by their _NET_WM_PID; iconified ones are left out.
std::vector<std::string> VisibleWindows(AppChild& child);
// The title of the main window.
extern const char* const kMainTitle;
// The shown main window of the child (the one with the main window's title), or the empty text.
std::string MainWindow(AppChild& child);
// Its title, as UTF-8.
std::string WindowTitle(const std::string& id);
// Closes the child's main window as its close box does (WM_DELETE_WINDOW); false when it shows
// no window.
bool CloseWindow(AppChild& child);

// The entries of the folder's batch text files ("txt/", each entry ended by CR LF), files in
// name order; a last entry without its CR LF is left out.
std::vector<std::string> TxtEntries(const AppFolder& folder);

// Polls _ready every 20 ms until it holds or the timeout passes; returns its last value.
bool WaitFor(std::chrono::milliseconds timeout, const std::function<bool()>& ready);

}  // namespace apptest

#endif
