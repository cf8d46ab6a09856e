// Counting and ending instances of the main program, with real child processes: a helper program
// copied under the program's file name, under another name and under other letter case. Every
// child runs in a process group of the test's own, and snapshots are confined to that group, so
// that a test never sees or ends processes that it did not start.
#include "tqv/tqv_win_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tqv/tqv_log_capture.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

const char* const kInstance = TQV_WIN_PROCESS_EXE_NAME;  // "Tarvex批扫平台"
const char* const kOtherName = "Tarvex批扫平台-copy";
const char* const kUpperCase = "TARVEX批扫平台";
const char* const kLowerCase = "tarvex批扫平台";

struct Finished {
  int status = -1;
  std::string out;
  int Result() const {
    size_t at = out.find("result=");
    return at == std::string::npos ? -1000 : std::atoi(out.c_str() + at + 7);
  }
};

class Instances : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    dir_ = fs::temp_directory_path() / ("tqv_process_" + std::to_string(getpid()) + "_" + name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    for (const char* n : {kInstance, kOtherName, kUpperCase, kLowerCase, "group-anchor"}) {
      fs::copy_file(TQV_PROCESS_HELPER, dir_ / n);
      fs::permissions(dir_ / n, fs::perms::owner_all);
    }
    // The anchor opens the group and lives as long as the test, so that others can join it.
    pgid_ = 0;
    pgid_ = Spawn("group-anchor", "wait");
    ASSERT_GT(pgid_, 0);
    setenv("VONDREL_PROCESS_GROUP", std::to_string(pgid_).c_str(), 1);
  }

  void TearDown() override {
    for (pid_t pid : started_) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    unsetenv("VONDREL_PROCESS_GROUP");
    fs::remove_all(dir_);
  }

  // Starts dir_/name with a mode; its standard output goes to *pipeOut when given.
  pid_t Spawn(const std::string& name, const std::string& mode, int* pipeOut = nullptr) {
    std::string path = (dir_ / name).string();
    std::string log = (dir_ / ("log_" + std::to_string(++runs_) + ".txt")).string();
    logs_.push_back(log);
    std::vector<char*> argv = {path.data(), const_cast<char*>(mode.c_str()), log.data(), nullptr};
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, pgid_);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int fds[2] = {-1, -1};
    if (pipeOut != nullptr) {
      if (pipe(fds) != 0) return -1;
      posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
      posix_spawn_file_actions_addclose(&actions, fds[0]);
      posix_spawn_file_actions_addclose(&actions, fds[1]);
    }
    pid_t pid = -1;
    int err = posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (pipeOut != nullptr) {
      close(fds[1]);
      *pipeOut = fds[0];
    }
    if (err != 0) return -1;
    started_.push_back(pid);
    return pid;
  }

  // Starts a waiting process under each name given.
  std::vector<pid_t> StartWaiting(const std::vector<std::string>& names) {
    std::vector<pid_t> pids;
    for (const std::string& n : names) {
      pid_t pid = Spawn(n, "wait");
      EXPECT_GT(pid, 0) << n;
      pids.push_back(pid);
    }
    return pids;
  }

  // Runs name in a mode to its end and returns its exit status and output.
  Finished RunToEnd(const std::string& name, const std::string& mode) {
    Finished run;
    int fd = -1;
    pid_t pid = Spawn(name, mode, &fd);
    if (pid <= 0) return run;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof(buf))) > 0) run.out.append(buf, static_cast<size_t>(n));
    close(fd);
    waitpid(pid, &run.status, 0);
    Forget(pid);
    return run;
  }

  void Forget(pid_t pid) {
    for (auto it = started_.begin(); it != started_.end(); ++it)
      if (*it == pid) {
        started_.erase(it);
        return;
      }
  }

  // True while pid runs (not ended, not a zombie); reaps it when it has ended.
  bool Running(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == 0) return true;
    Forget(pid);
    return false;
  }

  // Waits for pid to end and returns its wait status.
  int Reap(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    Forget(pid);
    return status;
  }

  std::vector<tqv_test::LogLine> LastLog() {
    std::ifstream in(logs_.back(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return tqv_test::ParseLogLines(ss.str());
  }

  fs::path dir_;
  pid_t pgid_ = 0;
  int runs_ = 0;
  std::vector<pid_t> started_;
  std::vector<std::string> logs_;
};

TEST_F(Instances, AnInstanceCountsItselfAndTheOthersOfItsExactName) {
  Finished alone = RunToEnd(kInstance, "count");
  ASSERT_TRUE(WIFEXITED(alone.status)) << alone.out;
  EXPECT_EQ(alone.Result(), 1) << alone.out;

  StartWaiting({kInstance, kInstance, kOtherName, kUpperCase, kLowerCase});
  EXPECT_EQ(RunToEnd(kInstance, "count").Result(), 3);
}

TEST_F(Instances, AProcessUnderAnotherNameCountsOnlyTheInstances) {
  EXPECT_EQ(TQV_WIN_PROCESS_FindCount(), 0);  // this test program is no instance
  StartWaiting({kInstance, kInstance, kUpperCase});
  EXPECT_EQ(TQV_WIN_PROCESS_FindCount(), 2);
  EXPECT_EQ(RunToEnd(kOtherName, "count").Result(), 2);
  EXPECT_EQ(RunToEnd(kLowerCase, "count").Result(), 2);
}

TEST_F(Instances, KillEndsEveryOtherInstanceButNeverItselfNorOtherNames) {
  std::vector<pid_t> others = StartWaiting({kInstance, kInstance});
  std::vector<pid_t> strangers = StartWaiting({kOtherName, kUpperCase, kLowerCase});
  Finished killer = RunToEnd(kInstance, "kill");
  ASSERT_TRUE(WIFEXITED(killer.status));  // the caller lives on and ends by itself
  EXPECT_EQ(WEXITSTATUS(killer.status), 0);
  EXPECT_EQ(killer.Result(), 2);
  for (pid_t pid : others) {
    int status = Reap(pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << pid;
  }
  for (pid_t pid : strangers) EXPECT_TRUE(Running(pid)) << pid;
  EXPECT_EQ(RunToEnd(kInstance, "count").Result(), 1);
}

TEST_F(Instances, KillWithNoOtherInstanceReturnsZero) {
  std::vector<pid_t> strangers = StartWaiting({kUpperCase, kOtherName});
  EXPECT_EQ(RunToEnd(kInstance, "kill").Result(), 0);
  for (pid_t pid : strangers) EXPECT_TRUE(Running(pid)) << pid;
}

TEST_F(Instances, KillEndsNoneWhenMoreThan63OthersRun) {
  std::vector<std::string> names(TQV_WIN_PROCESS_MAX_KILL + 1, kInstance);
  std::vector<pid_t> others = StartWaiting(names);
  Finished refused = RunToEnd(kInstance, "kill");
  EXPECT_EQ(refused.Result(), -1);
  std::vector<tqv_test::LogLine> lines = LastLog();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, "FAILED");
  EXPECT_EQ(lines[0].function, "TQV_WIN_PROCESS_KillProcess");
  EXPECT_EQ(lines[0].message, "u32ProcessIDCount 64");
  for (pid_t pid : others) ASSERT_TRUE(Running(pid)) << pid;

  // With one fewer, all 63 are ended.
  kill(others.back(), SIGKILL);
  Reap(others.back());
  others.pop_back();
  EXPECT_EQ(RunToEnd(kInstance, "kill").Result(), TQV_WIN_PROCESS_MAX_KILL);
  for (pid_t pid : others) {
    int status = Reap(pid);
    EXPECT_TRUE(WIFSIGNALED(status)) << pid;
  }
}

}  // namespace
