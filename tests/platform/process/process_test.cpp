// The process layer: snapshots from /proc, the test-only group scope, opening and ending a process.
#include "platform/process/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<PROCESSENTRY32> Snapshot() {
  std::vector<PROCESSENTRY32> out;
  HANDLE h = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  if (h == INVALID_HANDLE_VALUE) return out;
  PROCESSENTRY32 e{};
  e.dwSize = sizeof(e);
  for (BOOL b = Process32First(h, &e); b; b = Process32Next(h, &e)) out.push_back(e);
  EXPECT_TRUE(CloseHandle(h));
  return out;
}

std::string OwnExeName() {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
  path[n > 0 ? n : 0] = '\0';
  std::string s(path);
  return s.substr(s.rfind('/') + 1);
}

// A child in a process group of its own that waits until it is killed.
pid_t StartGroupLeader() {
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    for (;;) pause();
  }
  setpgid(pid, pid);  // also from here, so the group exists when fork returns
  return pid;
}

TEST(ProcessSnapshot, ListsThisProcessByTheFileNameOfItsExecutable) {
  std::vector<PROCESSENTRY32> all = Snapshot();
  ASSERT_FALSE(all.empty());
  bool bFound = false;
  for (size_t i = 0; i < all.size(); ++i) {
    if (i > 0) {
      EXPECT_LT(all[i - 1].th32ProcessID, all[i].th32ProcessID);
    }
    if (all[i].th32ProcessID == static_cast<DWORD>(getpid())) {
      bFound = true;
      EXPECT_EQ(std::string(all[i].szExeFile), OwnExeName());
      EXPECT_EQ(all[i].dwSize, sizeof(PROCESSENTRY32));
    }
  }
  EXPECT_TRUE(bFound);
}

TEST(ProcessSnapshot, WalkingRefusesBadHandlesAndShortEntries) {
  HANDLE h = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  PROCESSENTRY32 e{};
  e.dwSize = sizeof(e) - 1;
  EXPECT_FALSE(Process32First(h, &e));
  e.dwSize = sizeof(e);
  ASSERT_TRUE(Process32First(h, &e));
  const DWORD first = e.th32ProcessID;
  while (Process32Next(h, &e)) {
  }
  EXPECT_FALSE(Process32Next(h, &e));  // stays at the end
  ASSERT_TRUE(Process32First(h, &e));  // and starts again
  EXPECT_EQ(e.th32ProcessID, first);
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_FALSE(Process32First(INVALID_HANDLE_VALUE, &e));
  EXPECT_FALSE(Process32First(nullptr, &e));
  EXPECT_EQ(CreateToolhelp32Snapshot(0, 0), INVALID_HANDLE_VALUE);
  EXPECT_FALSE(CloseHandle(nullptr));
  EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
}

TEST(ProcessSnapshot, AGroupScopeListsOnlyThatGroupsMembers) {
  pid_t child = StartGroupLeader();
  ASSERT_GT(child, 0);
  setenv("VONDREL_PROCESS_GROUP", std::to_string(child).c_str(), 1);
  std::vector<PROCESSENTRY32> scoped = Snapshot();
  unsetenv("VONDREL_PROCESS_GROUP");
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  ASSERT_EQ(scoped.size(), 1u);
  EXPECT_EQ(scoped[0].th32ProcessID, static_cast<DWORD>(child));
  EXPECT_EQ(std::string(scoped[0].szExeFile), OwnExeName());  // forked, not exec'd
}

TEST(ProcessTerminate, EndsTheProcessAtOnce) {
  pid_t child = StartGroupLeader();
  ASSERT_GT(child, 0);
  HANDLE h = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(child));
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(TerminateProcess(h, 0));
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  // The handle still names the ended process, not whatever gets its id next.
  EXPECT_FALSE(TerminateProcess(h, 0));
  EXPECT_TRUE(CloseHandle(h));
}

TEST(ProcessTerminate, OpenRefusesMissingProcessesAndOtherRights) {
  pid_t child = StartGroupLeader();
  ASSERT_GT(child, 0);
  EXPECT_EQ(OpenProcess(0, FALSE, static_cast<DWORD>(child)), nullptr);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_EQ(OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(child)), nullptr);  // reaped
  EXPECT_EQ(OpenProcess(PROCESS_TERMINATE, FALSE, 0), nullptr);
  EXPECT_FALSE(TerminateProcess(nullptr, 0));
}

}  // namespace
