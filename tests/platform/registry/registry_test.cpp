// The Run keys as XDG autostart folders: which folders, values that read back byte for byte,
// entries of other forms, atomic replacement, and access without rights.
#include "platform/registry/registry.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/registry/desktop_entry.h"
#include "tests/platform/registry/autostart_fixture.h"

namespace fs = std::filesystem;
using autostarttest::ReadFile;
using autostarttest::WriteFile;

namespace {

constexpr const char* kMachineRun = "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* kUserRun = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* kName = "Tarvex批扫平台";

HKEY Open(HKEY root, const char* subkey, REGSAM access, LONG* ret = nullptr) {
  HKEY key = nullptr;
  LONG r = RegOpenKeyExA(root, subkey, 0, access, &key);
  if (ret != nullptr) *ret = r;
  return key;
}

LONG Set(HKEY key, const std::string& name, const std::string& data) {
  return RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const uint8_t*>(data.c_str()),
                        static_cast<uint32_t>(data.size() + 1));
}

LONG Get(HKEY key, const std::string& name, std::string* data, uint32_t size = 260) {
  std::vector<char> buf(size, '\x7f');
  uint32_t cb = size;
  uint32_t type = 0;
  LONG r = RegGetValueA(key, nullptr, name.c_str(), RRF_RT_REG_SZ, &type, buf.data(), &cb);
  if (r == ERROR_SUCCESS) {
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(cb, std::strlen(buf.data()) + 1);
    *data = buf.data();
  }
  return r;
}

// How a desktop that follows the desktop-entry rules (here GLib) runs an entry: its Exec split
// into arguments, and its Path.
struct Launch {
  std::vector<std::string> argv;
  std::string path;
  bool ok = false;
};

Launch AsGLibLaunches(const std::string& file) {
  Launch launch;
  GKeyFile* kf = g_key_file_new();
  std::string text = ReadFile(file);
  if (g_key_file_load_from_data(kf, text.data(), text.size(), G_KEY_FILE_NONE, nullptr)) {
    gchar* exec = g_key_file_get_string(kf, "Desktop Entry", "Exec", nullptr);
    gchar* path = g_key_file_get_string(kf, "Desktop Entry", "Path", nullptr);
    if (exec != nullptr) {
      std::string line;
      for (const char* p = exec; *p != '\0'; ++p) {  // "%%" is a literal percent sign
        line += *p;
        if (p[0] == '%' && p[1] == '%') ++p;
      }
      gint argc = 0;
      gchar** argv = nullptr;
      if (g_shell_parse_argv(line.c_str(), &argc, &argv, nullptr)) {
        for (gint i = 0; i < argc; ++i) launch.argv.push_back(argv[i]);
        g_strfreev(argv);
        launch.ok = true;
      }
    }
    if (path != nullptr) launch.path = path;
    g_free(exec);
    g_free(path);
  }
  g_key_file_free(kf);
  return launch;
}

class RegistryTest : public ::testing::Test {
 protected:
  autostarttest::XdgFolders xdg_;
};

TEST_F(RegistryTest, KeysAreTheXdgAutostartFolders) {
  struct Case {
    const char* dirs;  // XDG_CONFIG_DIRS, nullptr unset
    const char* home;  // XDG_CONFIG_HOME, nullptr unset
    std::string machine, user;
  } cases[] = {
      {nullptr, nullptr, "/etc/xdg/autostart", "/h/.config/autostart"},
      {"", "", "/etc/xdg/autostart", "/h/.config/autostart"},
      {"/a:/b", "/c", "/a/autostart", "/c/autostart"},
      {"rel:/b/", "rel", "/b/autostart", "/h/.config/autostart"},
      {":/x", "/y/", "/x/autostart", "/y/autostart"},
  };
  std::string oldHome = getenv("HOME") != nullptr ? getenv("HOME") : "";
  setenv("HOME", "/h", 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.dirs ? c.dirs : "(unset)") + " / " + (c.home ? c.home : "(unset)"));
    c.dirs ? setenv("XDG_CONFIG_DIRS", c.dirs, 1) : unsetenv("XDG_CONFIG_DIRS");
    c.home ? setenv("XDG_CONFIG_HOME", c.home, 1) : unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(registry::MachineFolder(), c.machine);
    EXPECT_EQ(registry::UserFolder(), c.user);
  }
  setenv("HOME", oldHome.c_str(), 1);
}

TEST_F(RegistryTest, OnlyTheTwoRunKeysExist) {
  struct Case {
    HKEY root;
    const char* subkey;
    LONG expect;
  } cases[] = {
      {HKEY_LOCAL_MACHINE, kMachineRun, ERROR_SUCCESS},
      {HKEY_LOCAL_MACHINE, "software\\wow6432node\\microsoft\\windows\\currentversion\\run", ERROR_SUCCESS},
      {HKEY_LOCAL_MACHINE, kUserRun, ERROR_SUCCESS},
      {HKEY_CURRENT_USER, kUserRun, ERROR_SUCCESS},
      {HKEY_CURRENT_USER, kMachineRun, ERROR_FILE_NOT_FOUND},
      {HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce", ERROR_FILE_NOT_FOUND},
      {HKEY_LOCAL_MACHINE, "", ERROR_FILE_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.subkey);
    LONG r = 0;
    HKEY key = Open(c.root, c.subkey, KEY_ALL_ACCESS, &r);
    EXPECT_EQ(r, c.expect);
    EXPECT_EQ(key != nullptr, c.expect == ERROR_SUCCESS);
    if (key != nullptr) {
      EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    }
  }
}

TEST_F(RegistryTest, AnyPathReadsBackByteForByteAndLaunchesAsWritten) {
  const std::vector<std::string> folders = {
      "/opt/tarvex",
      "/opt/with space/and  two",
      "/opt/quote\"d/back`tick/$HOME",
      "/opt/100%/%f %u %%",
      "/opt/back\\slash\\\\two\\n",
      "/opt/批扫/Ünïcödé",
      "/opt/tab\there/new\nline/cr\rx",
      "/opt/semi;colon=equals#hash'single",
      "/ leading space",
      "",
  };
  HKEY key = Open(HKEY_LOCAL_MACHINE, kMachineRun, KEY_ALL_ACCESS);
  ASSERT_NE(key, nullptr);
  for (const std::string& folder : folders) {
    const std::string program = folder + "/" + kName;
    SCOPED_TRACE(program);
    ASSERT_EQ(Set(key, kName, program), ERROR_SUCCESS);
    std::string back;
    ASSERT_EQ(Get(key, kName, &back), ERROR_SUCCESS);
    EXPECT_EQ(back, program);
    Launch launch = AsGLibLaunches(xdg_.machine() / (std::string(kName) + ".desktop"));
    ASSERT_TRUE(launch.ok);
    EXPECT_EQ(launch.argv, std::vector<std::string>{program});
    EXPECT_EQ(launch.path, folder.empty() ? "/" : folder);
  }
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(RegistryTest, EntryHasTheDesktopEntryForm) {
  HKEY key = Open(HKEY_LOCAL_MACHINE, kMachineRun, KEY_ALL_ACCESS);
  ASSERT_EQ(Set(key, kName, "/opt/a b/Tarvex批扫平台"), ERROR_SUCCESS);
  RegCloseKey(key);
  const fs::path file = xdg_.machine() / "Tarvex批扫平台.desktop";
  EXPECT_EQ(ReadFile(file),
            "[Desktop Entry]\nType=Application\nName=Tarvex批扫平台\nExec=\"/opt/a b/Tarvex批扫平台\"\n"
            "Path=/opt/a b\n");
  EXPECT_EQ(fs::status(file).permissions(), fs::perms(0644));
  EXPECT_EQ(autostarttest::Snapshot(xdg_.machine()).find(".vondrel-entry"), std::string::npos);
}

TEST_F(RegistryTest, EntriesOfAnotherFormNameNoProgram) {
  const std::string ours = registry::RenderEntry(kName, "/opt/t/Tarvex批扫平台");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"hidden", ours + "Hidden=true\n"},
      {"other key", ours + "X-GNOME-Autostart-enabled=false\n"},
      {"other exec", "[Desktop Entry]\nType=Application\nName=Tarvex批扫平台\nExec=/usr/bin/other\n"},
      {"arguments", "[Desktop Entry]\nType=Application\nName=Tarvex批扫平台\nExec=\"/opt/t/Tarvex批扫平台\" --x\n"
                    "Path=/opt/t\n"},
      {"CR LF", "[Desktop Entry]\r\nType=Application\r\nName=Tarvex批扫平台\r\nExec=/opt/t/Tarvex批扫平台\r\n"},
      {"no exec", "[Desktop Entry]\nType=Application\n"},
      {"not an entry", "\x01\x02 garbage"},
      {"empty", ""},
  };
  HKEY key = Open(HKEY_LOCAL_MACHINE, kMachineRun, KEY_ALL_ACCESS);
  for (const auto& [label, text] : cases) {
    SCOPED_TRACE(label);
    WriteFile(xdg_.machine() / "Tarvex批扫平台.desktop", text);
    std::string back = "unchanged";
    ASSERT_EQ(Get(key, kName, &back), ERROR_SUCCESS);
    EXPECT_EQ(back, "");
  }
  ASSERT_EQ(Set(key, kName, "/opt/t/Tarvex批扫平台"), ERROR_SUCCESS);
  EXPECT_EQ(ReadFile(xdg_.machine() / "Tarvex批扫平台.desktop"), ours);
  RegCloseKey(key);
}

TEST_F(RegistryTest, ValuesThatAreNoStringOrTooLong) {
  HKEY key = Open(HKEY_LOCAL_MACHINE, kMachineRun, KEY_ALL_ACCESS);
  std::string back;
  EXPECT_EQ(Get(key, kName, &back), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteValueA(key, kName), ERROR_FILE_NOT_FOUND);

  const std::string longPath = "/" + std::string(300, 'd') + "/Tarvex批扫平台";
  ASSERT_EQ(Set(key, kName, longPath), ERROR_SUCCESS);
  uint32_t cb = 260;
  char buf[260] = "untouched";
  EXPECT_EQ(RegGetValueA(key, nullptr, kName, RRF_RT_REG_SZ, nullptr, buf, &cb), ERROR_MORE_DATA);
  EXPECT_EQ(cb, longPath.size() + 1);
  EXPECT_STREQ(buf, "untouched");
  cb = 0;
  EXPECT_EQ(RegGetValueA(key, nullptr, kName, RRF_RT_REG_SZ, nullptr, nullptr, &cb), ERROR_SUCCESS);
  EXPECT_EQ(cb, longPath.size() + 1);
  EXPECT_EQ(Get(key, kName, &back, static_cast<uint32_t>(longPath.size() + 1)), ERROR_SUCCESS);
  EXPECT_EQ(back, longPath);

  ASSERT_EQ(RegDeleteValueA(key, kName), ERROR_SUCCESS);
  fs::create_directory(xdg_.machine() / "Tarvex批扫平台.desktop");
  EXPECT_EQ(Get(key, kName, &back), ERROR_UNSUPPORTED_TYPE);
  EXPECT_EQ(Set(key, "a/b", "/x"), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(Set(key, "", "/x"), ERROR_INVALID_PARAMETER);
  RegCloseKey(key);
}

TEST_F(RegistryTest, WriteReplacesTheEntryNotWhatALinkPointsAt) {
  const fs::path target = xdg_.root() / "elsewhere.desktop";
  WriteFile(target, "keep me\n");
  fs::create_symlink(target, xdg_.machine() / "Tarvex批扫平台.desktop");
  HKEY key = Open(HKEY_LOCAL_MACHINE, kMachineRun, KEY_ALL_ACCESS);
  ASSERT_EQ(Set(key, kName, "/opt/Tarvex批扫平台"), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(ReadFile(target), "keep me\n");
  EXPECT_FALSE(fs::is_symlink(xdg_.machine() / "Tarvex批扫平台.desktop"));
  EXPECT_EQ(ReadFile(xdg_.machine() / "Tarvex批扫平台.desktop"), registry::RenderEntry(kName, "/opt/Tarvex批扫平台"));
}

TEST_F(RegistryTest, UserFolderIsMadeByTheFirstWrite) {
  ASSERT_FALSE(fs::exists(xdg_.user()));
  HKEY key = Open(HKEY_CURRENT_USER, kUserRun, KEY_ALL_ACCESS);
  ASSERT_NE(key, nullptr);
  std::string back;
  EXPECT_EQ(Get(key, kName, &back), ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(Set(key, kName, "/u/Tarvex批扫平台"), ERROR_SUCCESS);
  EXPECT_EQ(fs::status(xdg_.user()).permissions(), fs::perms(0755));
  ASSERT_EQ(Get(key, kName, &back), ERROR_SUCCESS);
  EXPECT_EQ(back, "/u/Tarvex批扫平台");
  EXPECT_EQ(RegDeleteValueA(key, kName), ERROR_SUCCESS);
  EXPECT_EQ(Get(key, kName, &back), ERROR_FILE_NOT_FOUND);
  RegCloseKey(key);
}

TEST_F(RegistryTest, ReadOnlyHandleRefusesWrites) {
  HKEY key = Open(HKEY_LOCAL_MACHINE, kMachineRun, KEY_READ);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(Set(key, kName, "/x"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteValueA(key, kName), ERROR_ACCESS_DENIED);
  RegCloseKey(key);
  EXPECT_EQ(RegCloseKey(nullptr), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryTest, NoWriteAccessToTheSystemFolder) {
  HKEY key = Open(HKEY_LOCAL_MACHINE, kMachineRun, KEY_ALL_ACCESS);
  ASSERT_EQ(Set(key, kName, "/opt/Tarvex批扫平台"), ERROR_SUCCESS);
  RegCloseKey(key);
  const std::string before = autostarttest::Snapshot(xdg_.machine());
  int ret = autostarttest::WithoutRights(xdg_.machine(), [] {
    HKEY k = nullptr;
    LONG full = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kMachineRun, 0, KEY_ALL_ACCESS, &k);
    if (full != ERROR_ACCESS_DENIED || k != nullptr) return 10 + (full & 0xff);
    LONG read = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kMachineRun, 0, KEY_READ, &k);
    if (read != ERROR_SUCCESS) return 20;
    char buf[260];
    uint32_t cb = sizeof(buf);
    LONG get = RegGetValueA(k, nullptr, kName, RRF_RT_REG_SZ, nullptr, buf, &cb);
    RegCloseKey(k);
    return get == ERROR_SUCCESS && std::strcmp(buf, "/opt/Tarvex批扫平台") == 0 ? 0 : 30;
  });
  EXPECT_EQ(ret, 0);
  EXPECT_EQ(autostarttest::Snapshot(xdg_.machine()), before);
}

TEST(DesktopEntryQuoting, StringEscapesRoundTripAndBadOnesFail) {
  for (const std::string s : {"", " a", "a\\b", "x\ny\tz\r", "  two", "end\\"}) {
    std::string back;
    ASSERT_TRUE(registry::UnescapeString(registry::EscapeString(s), &back)) << s;
    EXPECT_EQ(back, s);
  }
  std::string out;
  for (const char* bad : {"a\\", "\\q", "\\\""}) EXPECT_FALSE(registry::UnescapeString(bad, &out)) << bad;
}

TEST(DesktopEntryQuoting, FirstArgument) {
  struct Case {
    const char* exec;
    bool ok;
    std::string arg;
    bool only;
  } cases[] = {
      {"\"/a b/c\"", true, "/a b/c", true},
      {"  /plain  ", true, "/plain", true},
      {"/p --x", true, "/p", false},
      {"\"/q\\\"\\$\\`\\\\\" arg", true, "/q\"$`\\", false},
      {"\"100%%\"", true, "100%", true},
      {"\"open", false, "", false},
      {"\"bad\\x\"", false, "", false},
      {"\"lone%\"", false, "", false},
      {"\"a\"b", false, "", false},
      {"   ", false, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exec);
    std::string arg;
    bool only = false;
    ASSERT_EQ(registry::FirstExecArgument(c.exec, &arg, &only), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(arg, c.arg);
    EXPECT_EQ(only, c.only);
  }
}

}  // namespace
