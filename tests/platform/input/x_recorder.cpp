#include "tests/support/child_process.h"
#include "tests/platform/input/x_recorder.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace testing_x {

bool XServer::Start(const char* _szScreen) {
  // Now and then Xvfb ends during its start when several start at once ("XKB: Failed to compile
  // keymap"): a server that ends before it gives its number is started again, a few times.
  for (int attempt = 0; attempt < 3; attempt++) {
    if (StartOnce(_szScreen)) return true;
    Stop();
  }
  return false;
}

bool XServer::StartOnce(const char* _szScreen) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  // Everything the child needs is made before the fork: the test process may have threads, and
  // the child may then only make system calls until it runs the server.
  const std::string fd = std::to_string(fds[1]);
  pid_ = fork();
  if (pid_ < 0) {
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  if (pid_ == 0) {
    // The server ends with the test process, also when the process never reaches Stop.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    close(fds[0]);
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, 1);
      dup2(null, 2);
    }
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", _szScreen, "-nolisten",
           "tcp", "-noreset", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  std::string number;
  pollfd p = {fds[0], POLLIN, 0};
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    if (poll(&p, 1, 100) <= 0) continue;
    char c;
    ssize_t n = read(fds[0], &c, 1);
    if (n <= 0) break;
    if (c == '\n') break;
    number += c;
  }
  close(fds[0]);
  if (number.empty()) return false;
  display_ = ":" + number;
  setenv("DISPLAY", display_.c_str(), 1);
  return true;
}

void XServer::Stop() {
  if (pid_ > 0) {
    testsupport::StopChild(pid_);
    pid_ = -1;
  }
}

KeyRecorder::~KeyRecorder() {
  if (thread_.joinable()) {
    stop_ = true;
    char c = 1;
    if (write(wake_[1], &c, 1) < 0) {
    }
    thread_.join();
  }
  if (dpy_ != nullptr) XCloseDisplay(static_cast<Display*>(dpy_));
  if (wake_[0] >= 0) close(wake_[0]);
  if (wake_[1] >= 0) close(wake_[1]);
}

bool KeyRecorder::Start() {
  Display* dpy = XOpenDisplay(nullptr);
  if (dpy == nullptr || pipe(wake_) != 0) return false;
  dpy_ = dpy;
  Window win = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 200, 100, 0, 0, 0);
  win_ = win;
  XSelectInput(dpy, win, KeyPressMask | KeyReleaseMask | StructureNotifyMask);
  XMapWindow(dpy, win);
  // Mapped within a bound: a session whose window manager died never maps it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (bool mapped = false; !mapped;) {
    XEvent ev;
    while (!mapped && XCheckWindowEvent(dpy, win, StructureNotifyMask, &ev)) mapped = ev.type == MapNotify;
    if (mapped) break;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    pollfd fd = {ConnectionNumber(dpy), POLLIN, 0};
    poll(&fd, 1, 100);
  }
  XSetInputFocus(dpy, win, RevertToParent, CurrentTime);
  XSync(dpy, False);
  thread_ = std::thread([this] { Run(); });
  return true;
}

void KeyRecorder::Run() {
  Display* dpy = static_cast<Display*>(dpy_);
  while (!stop_) {
    while (XPending(dpy)) {
      XEvent ev;
      XNextEvent(dpy, &ev);
      if (ev.type != KeyPress && ev.type != KeyRelease) continue;
      Key key;
      key.press = ev.type == KeyPress;
      key.keycode = ev.xkey.keycode;
      key.keysym = XLookupKeysym(&ev.xkey, 0);
      key.state = ev.xkey.state;
      key.time = ev.xkey.time;
      if (key.press) {
        char buf[32];
        KeySym sym;
        int n = XLookupString(&ev.xkey, buf, sizeof(buf), &sym, nullptr);
        key.text.assign(buf, n > 0 ? n : 0);
      }
      std::lock_guard<std::mutex> lock(mu_);
      keys_.push_back(key);
    }
    pollfd fds[2] = {{ConnectionNumber(dpy), POLLIN, 0}, {wake_[0], POLLIN, 0}};
    poll(fds, 2, 100);
  }
}

std::vector<Key> KeyRecorder::Keys() {
  std::lock_guard<std::mutex> lock(mu_);
  return keys_;
}

std::string KeyRecorder::Text() {
  std::string text;
  for (const Key& k : Keys()) text += k.text;
  return text;
}

std::string KeyRecorder::WaitForText(size_t length, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (Text().size() < length && std::chrono::steady_clock::now() < deadline) usleep(10 * 1000);
  return Text();
}

std::vector<Key> KeyRecorder::WaitForPresses(size_t presses, std::chrono::milliseconds limit) {
  auto done = [&] {
    size_t down = 0, up = 0;
    for (const Key& k : Keys()) (k.press ? down : up) += 1;
    return down >= presses && up >= down;
  };
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < deadline) usleep(10 * 1000);
  return Keys();
}

std::string RunCommand(const std::string& command, int* status) {
  std::string out;
  std::string quoted = "'";
  for (char c : command) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  quoted += "'";
  FILE* p = popen(("timeout 10 sh -c " + quoted).c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
  int rc = pclose(p);
  if (status != nullptr) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

}  // namespace testing_x
