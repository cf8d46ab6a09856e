// Helpers of the autostart tests: temporary XDG folders for the two Run keys, and running a step
// without the rights to the system folder.
#ifndef TESTS_PLATFORM_REGISTRY_AUTOSTART_FIXTURE_H
#define TESTS_PLATFORM_REGISTRY_AUTOSTART_FIXTURE_H

#include <filesystem>
#include <functional>
#include <string>

namespace autostarttest {

// A temporary root with XDG_CONFIG_DIRS pointing at <root>/sys (machine key <root>/sys/autostart,
// made) and XDG_CONFIG_HOME at <root>/home (user key <root>/home/autostart, not made), for the
// object's life; the previous environment comes back afterwards. Folders are mode 0755, the
// root 0755, so that another user can look but not write.
class XdgFolders {
 public:
  XdgFolders();
  ~XdgFolders();
  XdgFolders(const XdgFolders&) = delete;
  XdgFolders& operator=(const XdgFolders&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path machine() const { return root_ / "sys" / "autostart"; }
  std::filesystem::path user() const { return root_ / "home" / "autostart"; }

 private:
  std::filesystem::path root_;
  std::string oldDirs_, oldHome_;
  bool hadDirs_, hadHome_;
};

// Reads a whole file; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& text);
// Every file in a folder with its bytes, as "name\n<bytes>\n" in name order (a snapshot).
std::string Snapshot(const std::filesystem::path& folder);

// Runs fn without write access to `folder`: as root in a child process that has become the user
// nobody (the caller must have no other threads), otherwise in this process with the folder made
// read-only for the call. Returns fn's result (a child's exit code), or -1 when the child failed.
int WithoutRights(const std::filesystem::path& folder, const std::function<int()>& fn);

}  // namespace autostarttest

#endif
