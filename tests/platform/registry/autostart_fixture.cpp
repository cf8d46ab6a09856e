#include "tests/platform/registry/autostart_fixture.h"

#include <grp.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

namespace fs = std::filesystem;

namespace autostarttest {
namespace {

void Keep(const char* name, std::string* old, bool* had) {
  const char* v = getenv(name);
  *had = v != nullptr;
  if (v != nullptr) *old = v;
}

void Restore(const char* name, const std::string& old, bool had) {
  if (had) {
    setenv(name, old.c_str(), 1);
  } else {
    unsetenv(name);
  }
}

}  // namespace

XdgFolders::XdgFolders() {
  std::string tmpl = (fs::temp_directory_path() / "vondrel-xdg-XXXXXX").string();
  root_ = mkdtemp(tmpl.data());
  fs::permissions(root_, fs::perms(0755));
  fs::create_directories(machine());
  fs::create_directories(root_ / "home");
  Keep("XDG_CONFIG_DIRS", &oldDirs_, &hadDirs_);
  Keep("XDG_CONFIG_HOME", &oldHome_, &hadHome_);
  setenv("XDG_CONFIG_DIRS", ((root_ / "sys").string() + ":" + (root_ / "other").string()).c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root_ / "home").string().c_str(), 1);
}

XdgFolders::~XdgFolders() {
  Restore("XDG_CONFIG_DIRS", oldDirs_, hadDirs_);
  Restore("XDG_CONFIG_HOME", oldHome_, hadHome_);
  std::error_code ec;
  fs::remove_all(root_, ec);
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

std::string Snapshot(const fs::path& folder) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) files[e.path().filename().string()] = ReadFile(e.path());
  std::string out;
  for (const auto& [name, bytes] : files) out += name + "\n" + bytes + "\n";
  return out;
}

int WithoutRights(const fs::path& folder, const std::function<int()>& fn) {
  if (geteuid() != 0) {
    auto old = fs::status(folder).permissions();
    fs::permissions(folder, fs::perms(0555));
    int ret = fn();
    fs::permissions(folder, old);
    return ret;
  }
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    const gid_t nobodyGroup = 65534;
    if (setgroups(0, nullptr) != 0 || setgid(nobodyGroup) != 0 || setuid(65534) != 0) _exit(99);
    int ret = fn();
    std::fflush(nullptr);
    _exit(ret);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace autostarttest
