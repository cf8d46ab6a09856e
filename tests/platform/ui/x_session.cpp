/*
 * Starts a virtual X server and its desktop programs as child processes, and asks command-line
 * tools about the state of that display. Every child goes through Spawn, and Run adds a pipe and a
 * time limit to it so that the text a tool prints can be searched. XSession::Start sets DISPLAY in
 * this process before it starts the window manager and the tray host, and children get it through
 * environ, so the window queries make sense after that point. Readiness is found by polling:
 * WaitUntil repeats a check, often one that calls Run, until it holds or time is up. The process
 * ids kept in XSession are what Stop later ends, the server last.
 */
#include "tests/platform/ui/x_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

#include "tests/support/child_process.h"

extern char** environ;

namespace uitest {
namespace {

// Starts a program found through PATH and returns its process id, or -1 when it could not be
// started. Its input and error output go to /dev/null, and so does its standard output unless
// outFd is given. The pointers in args lead into the strings of argv, which outlive the call.
pid_t Spawn(const std::vector<std::string>& argv, int outFd, int keepFd = -1) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
  posix_spawn_file_actions_adddup2(&actions, devnull, 0);
  posix_spawn_file_actions_adddup2(&actions, outFd >= 0 ? outFd : devnull, 1);
  posix_spawn_file_actions_adddup2(&actions, devnull, 2);
  (void)keepFd;
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  close(devnull);
  return pid;
}

// Tests ready before looking at the clock, so even a zero limit gives it one try. The limit is not
// checked while ready runs, so a slow check can make the wait longer than asked.
bool WaitUntil(std::chrono::milliseconds limit, const std::function<bool()>& ready) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace

std::string Run(const std::vector<std::string>& argv, std::chrono::milliseconds limit) {
  int fds[2];
  // Close-on-exec keeps both pipe ends out of the child; the copy that Spawn makes as descriptor 1
  // does not inherit that flag and stays open there.
  if (pipe2(fds, O_CLOEXEC) != 0) return std::string();
  pid_t pid = Spawn(argv, fds[1]);
  // The parent must give up its write end, or read would not report the end of the output once the
  // child has finished.
  close(fds[1]);
  std::string out;
  auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int left = (int)std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    pollfd pfd = {fds[0], POLLIN, 0};
    if (poll(&pfd, 1, left) <= 0) break;
    char buf[4096];
    ssize_t n = read(fds[0], buf, sizeof(buf));
    if (n <= 0) break;
    out.append(buf, (size_t)n);
  }
  close(fds[0]);
  if (pid <= 0) return std::string();
  // The output ends a moment before the process does.
  int status = 0;
  // The wait also reaps the child. It gets what is left of the limit but at least 100 ms: with 5 s
  // allowed and output that ends at 4.98 s, it still has 100 ms to exit, not 20.
  bool ended = WaitUntil(std::max(std::chrono::milliseconds(100), std::chrono::duration_cast<std::chrono::milliseconds>(
                                                                     end - std::chrono::steady_clock::now())),
                         [&] { return waitpid(pid, &status, WNOHANG) == pid; });
  if (!ended) {
    testsupport::StopChild(pid);
    return std::string();
  }
  // Output that was read is dropped when the command exits with a non-zero code or is ended by a
  // signal, so a caller can take any text as the result of a success.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::string();
  return out;
}

// The search takes a regular expression, so the name is anchored at both ends and its special
// characters are escaped: "a.b" becomes "^a\.b$" and does not match "aXb". When several windows
// match, the first line of the output is used.
std::string FindWindow(const std::string& name) {
  std::string pattern = "^";
  for (char c : name) {
    if (std::strchr("\\^$.|?*+()[]{}", c) != nullptr) pattern += '\\';
    pattern += c;
  }
  pattern += '$';
  std::string out = Run({"xdotool", "search", "--onlyvisible", "--name", pattern}, std::chrono::seconds(5));
  size_t nl = out.find('\n');
  return nl == std::string::npos ? out : out.substr(0, nl);
}

bool TrayIconRect(int* x, int* y, int* cx, int* cy) {
  std::string tree = Run({"xwininfo", "-root", "-tree"});
  size_t at = tree.find("\"panel\"");
  if (at == std::string::npos) return false;
  // The panel's children follow, one a line: "0x... (has no name): ()  16x26+103+1  +1903+1".
  for (size_t line = tree.find('\n', at); line != std::string::npos; line = tree.find('\n', line + 1)) {
    size_t end = tree.find('\n', line + 1);
    std::string text = tree.substr(line + 1, end == std::string::npos ? std::string::npos : end - line - 1);
    // The line that gives the number of children stands between the panel and its first child and
    // holds no geometry.
    if (text.find("children:") != std::string::npos || text.find("child:") != std::string::npos) continue;
    size_t g = text.find(")  ");
    if (g == std::string::npos) return false;
    int w = 0, h = 0, rx = 0, ry = 0, ax = 0, ay = 0;
    // The signs belong to the numbers: "16x26+103+1  +1903+1" gives w 16, h 26, rx 103, ry 1, ax
    // 1903 and ay 1. The last pair is the position on the screen, which the caller gets; rx and ry
    // are relative to the parent and are read just to reach it.
    if (sscanf(text.c_str() + g + 3, "%dx%d%d%d %d%d", &w, &h, &rx, &ry, &ax, &ay) != 6) return false;
    // Windows one pixel wide or high are not taken for icons, and the search goes on with the next
    // line.
    if (w <= 1 || h <= 1) continue;
    *x = ax;
    *y = ay;
    *cx = w;
    *cy = h;
    return true;
  }
  return false;
}

// Works in the order server, window manager, tray host, as each needs the one before it. After a
// failure, the processes recorded so far keep running until Stop or the destructor ends them.
bool XSession::Start(const Options& o) {
  std::string screen = std::to_string(o.width) + "x" + std::to_string(o.height) + "x24";
  std::string number;
  // Now and then Xvfb ends during its start when several start at once ("XKB: Failed to compile
  // keymap"): a server that ends before it gives its number is started again, a few times.
  for (int attempt = 0; attempt < 3 && number.find('\n') == std::string::npos; attempt++) {
    if (server_ > 0) testsupport::StopChild(server_);
    number.clear();
    int fds[2];
    if (pipe(fds) != 0) return false;
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    // The write end stays open in the child only (not close-on-exec there): Xvfb writes its number.
    server_ = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen, "-nolisten", "tcp"}, -1);
    // With the parent's write end closed, a server that dies early shows up as end of file, and
    // the next attempt begins at once instead of after 20 s.
    close(fds[1]);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The number may arrive in pieces, so reading goes on until the newline that ends it. Text
    // without a newline counts as no answer.
    while (number.find('\n') == std::string::npos) {
      int left = (int)std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
      pollfd pfd = {fds[0], POLLIN, 0};
      if (left <= 0 || poll(&pfd, 1, left) <= 0) break;
      char buf[32];
      ssize_t n = read(fds[0], buf, sizeof(buf));
      if (n <= 0) break;
      number.append(buf, (size_t)n);
    }
    close(fds[0]);
  }
  if (number.find('\n') == std::string::npos) {
    error_ = "Xvfb gave no display number";
    return false;
  }
  display_ = ":" + number.substr(0, number.find('\n'));
  // Set before any desktop program is started, because Spawn hands the environment of this moment
  // to the child.
  setenv("DISPLAY", display_.c_str(), 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  if (o.windowManager) {
    // Ready once it owns the screen and has published the work area; on a loaded machine that
    // can take a while, and a start that does not come is tried once more.
    bool ready = false;
    for (int attempt = 0; attempt < 2 && !ready; attempt++) {
      pid_t pid = Spawn({"openbox", "--sm-disable"}, -1);
      ready = WaitUntil(std::chrono::seconds(20), [] {
        return Run({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).find("window id") != std::string::npos &&
               Run({"xprop", "-root", "_NET_WORKAREA"}).find(" = ") != std::string::npos;
      });
      if (ready) {
        clients_.push_back(pid);
      } else {
        // The late process is ended before another is started, so that two window managers do not
        // compete for the screen.
        testsupport::StopChild(pid);
      }
    }
    if (!ready) {
      error_ = "openbox did not take the screen";
      return false;
    }
  }
  if (o.tray) {
    // The tray host now and then starts before the window manager takes note of panels; it is
    // started again until its strip is reserved.
    bool ready = false;
    for (int attempt = 0; attempt < 4 && !ready; attempt++) {
      pid_t pid = Spawn({"trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "120",
                         "--heighttype", "pixel", "--height", "28", "--SetDockType", "true", "--SetPartialStrut",
                         "true"},
                        -1);
      // The tray host's window alone is not enough: the work area must also begin 28 pixels down,
      // the height asked for above. On a 1920x1080 screen it then reads "0, 28, 1920, 1052", which
      // contains ", 28,". The window manager publishes this property, so the check depends on one
      // running.
      ready = WaitUntil(std::chrono::seconds(8), [] {
        return !Run({"xdotool", "search", "--class", "trayer"}).empty() &&
               Run({"xprop", "-root", "_NET_WORKAREA"}).find(", 28,") != std::string::npos;
      });
      if (ready) {
        tray_ = pid;
      } else {
        testsupport::StopChild(pid);
      }
    }
    if (!ready) {
      error_ = "trayer did not reserve its strip: " + Run({"xprop", "-root", "_NET_WORKAREA"});
      return false;
    }
  }
  return true;
}

void XSession::StopTray() {
  testsupport::StopChild(tray_);
  tray_ = -1;
}

void XSession::Stop() {
  StopTray();
  // The other programs are clients of the X server, so they end first, the latest started before
  // the earlier ones, and the server goes last.
  for (auto it = clients_.rbegin(); it != clients_.rend(); ++it) testsupport::StopChild(*it);
  clients_.clear();
  testsupport::StopChild(server_);
  server_ = -1;
}

}  // namespace uitest
