// Ending a child process that a test started (a server, a daemon, the program itself).
#ifndef TESTS_SUPPORT_CHILD_PROCESS_H
#define TESTS_SUPPORT_CHILD_PROCESS_H

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace testsupport {

// This process's environment with some variables set ("NAME=value") or removed ("NAME"), as an
// array for execve or posix_spawn: made before the child starts, since the child of a process
// with threads may not allocate.
class ChildEnv {
 public:
  explicit ChildEnv(const std::vector<std::string>& changes) {
    auto nameOf = [](const std::string& e) { return e.substr(0, e.find('=')); };
    for (char** p = environ; *p != nullptr; ++p) {
      const std::string entry = *p;
      bool changed = false;
      for (const std::string& c : changes) changed = changed || nameOf(c) == nameOf(entry);
      if (!changed) text_.push_back(entry);
    }
    for (const std::string& c : changes)
      if (c.find('=') != std::string::npos) text_.push_back(c);
    for (std::string& e : text_) ptrs_.push_back(e.data());
    ptrs_.push_back(nullptr);
  }
  ChildEnv(const ChildEnv&) = delete;
  ChildEnv& operator=(const ChildEnv&) = delete;
  char** envp() { return ptrs_.data(); }

 private:
  std::vector<std::string> text_;
  std::vector<char*> ptrs_;
};

// Asks the child to end with SIGTERM, waits up to two seconds, then kills it; reaps it either way.
// Does nothing for a pid that is not positive.
inline void StopChild(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  for (int i = 0; i < 200 && waitpid(pid, nullptr, WNOHANG) == 0; ++i) usleep(10 * 1000);
  if (waitpid(pid, nullptr, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
}

}  // namespace testsupport

#endif
