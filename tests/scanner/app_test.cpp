// The main program started as a child process in a temporary copy of its folder, on a private
// desktop (Xvfb with a window manager): the start-ups that end with exit code 0 after their
// message box, the start without a display, and a whole run of the demo camera through the
// window, the text file and the WebSocket push to a second instance and the close box.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/platform/ui/x_input.h"
#include "tests/platform/ui/desktop_environment.h"
#include "tests/platform/ui/x_session.h"
#include "tests/scanner/app_child.h"
#include "tests/scanner/push_text.h"

namespace {

using apptest::AppChild;
using apptest::AppFolder;
using apptest::TxtEntries;
using std::chrono::milliseconds;

const std::string kCameraEnv = std::string("VONDREL_FILE_CAMERA=") + VONDREL_DEMOCAM_DIR + "/democam.txt";
const std::string kSecondInstanceText =
    "不能多端运行。\r\n点击“确定”按钮保留旧程序。\r\n点击“取消”按钮强制关闭旧程序。";

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

const std::string kTitle = apptest::kMainTitle;

// The private desktop of every test of this program.
testing::Environment* const g_pDesktop = testing::AddGlobalTestEnvironment(new uitest::DesktopEnvironment);

std::string LogText(const AppFolder& folder) {
  std::vector<std::string> logs = folder.List("log");
  return logs.empty() ? std::string() : folder.Read("log/" + logs.back());
}

// Start-ups that show their reason (or nothing) and end with exit code 0 before any thread runs.
struct RefusalCase {
  const char* name;
  const char* exe;  // another file name for the executable, or NULL
  std::vector<std::string> args;
  bool settings;
  const char* camera;  // contents of a camera description of the test's own, or NULL: the demo camera
  const char* shown;   // text of the message box (also printed), or "" for none
  bool logged;         // whether this run's log file is made
};

const RefusalCase kRefusals[] = {
    {"restart manager", nullptr, {"/RestartManager"}, true, nullptr, "", false},
    {"restart manager inside a word", nullptr, {"xRestartManagerx"}, true, nullptr, "", false},
    {"no settings file", nullptr, {}, false, nullptr,
     "根据设备数据库找不到高拍仪。\r\n建议手动指定高拍仪索引。\r\n点击确定按钮退出程序。", true},
    {"no camera", nullptr, {}, true, "# no device\n", "不能获取高拍仪信息。\r\n点击确定按钮退出程序。", true},
    // Under another name the instance count is 0: the program refuses to run.
    {"renamed executable", "Vondrel", {}, true, nullptr, kSecondInstanceText.c_str(), true},
};

TEST(AppStartTest, RefusedStartsEndWithExitCodeZero) {
  for (const RefusalCase& c : kRefusals) {
    SCOPED_TRACE(c.name);
    AppFolder folder;
    if (c.exe != nullptr) folder.RenameExe(c.exe);
    if (c.settings) folder.WriteSettings(apptest::kDemoSettings);
    std::string camera = kCameraEnv;
    if (c.camera != nullptr) {
      folder.WriteFile("cam.txt", c.camera);
      camera = "VONDREL_FILE_CAMERA=" + (folder.Path() / "cam.txt").string();
    }
    AppChild child(folder, c.args, {camera});
    if (*c.shown != '\0') {
      EXPECT_TRUE(apptest::AnswerBox(child, c.shown, "Return"));
    }
    EXPECT_EQ(child.WaitExit(milliseconds(10000)), 0);
    std::string out = child.Output(milliseconds(0), [](const std::string&) { return true; });
    if (*c.shown != '\0') {
      EXPECT_TRUE(Contains(out, c.shown)) << out;
    } else {
      EXPECT_EQ(out, "");
    }
    EXPECT_EQ(!folder.List("log").empty(), c.logged);
    EXPECT_FALSE(Contains(LogText(folder), "os32Ret")) << "no worker may have started";
    EXPECT_EQ(child.SanitizerReports(), "");
  }
}

TEST(AppStartTest, LogFolderIsPrunedBeforeThisRunsFile) {
  AppFolder folder;
  for (int i = 0; i < 15; i++) folder.WriteFile("log/old_" + std::to_string(100 + i) + ".txt", "x");
  folder.WriteFile("cam.txt", "");
  AppChild child(folder, {}, {"VONDREL_FILE_CAMERA=" + (folder.Path() / "cam.txt").string()});
  EXPECT_TRUE(apptest::AnswerBox(child, "不能获取高拍仪信息。", "Return"));
  ASSERT_EQ(child.WaitExit(milliseconds(10000)), 0);
  std::vector<std::string> logs = folder.List("log");
  ASSERT_EQ(logs.size(), 11u);
  EXPECT_EQ(logs.back().rfind("old_", 0), 0u);  // "log_..." sorts before "old_..."
  EXPECT_EQ(logs.front().rfind("log_", 0), 0u);
  EXPECT_TRUE(Contains(folder.Read("log/" + logs.front()), "g_szDebugLogFile"));
}

TEST(AppStartTest, WithoutDisplayOneLineAndExitCodeOne) {
  AppFolder folder;
  folder.WriteSettings(apptest::kDemoSettings);
  for (const char* display : {"DISPLAY=", "DISPLAY=:999"}) {
    SCOPED_TRACE(display);
    AppChild child(folder, {}, {kCameraEnv, display, "WAYLAND_DISPLAY="});
    EXPECT_EQ(child.WaitExit(milliseconds(10000)), 1);
    std::string err = child.Errors();
    EXPECT_TRUE(Contains(err, "Tarvex批扫平台: cannot open the window: ")) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(child.SanitizerReports(), "");
  }
}

// The visible windows of the child, by title.
std::vector<std::string> VisibleTitles(AppChild& child) {
  std::vector<std::string> titles;
  for (const std::string& id : apptest::VisibleWindows(child)) {
    std::string title = apptest::WindowTitle(id);
    if (!title.empty()) titles.push_back(title);
  }
  std::sort(titles.begin(), titles.end());
  return titles;
}

TEST(AppWindowTest, StartOptionsShowTheFloatingWindowsOrHideToTheTray) {
  struct Case {
    const char* options;
    std::vector<std::string> titles;  // visible windows about a second after the start, sorted
  };
  const Case cases[] = {
      {"AutoMin=0\nAutoTopCount=1\nAutoTopPreview=1\n", {"Dialog", "Dialog", kTitle}},
      {"AutoMin=0\nAutoTopCount=0\nAutoTopPreview=1\n", {"Dialog", kTitle}},
      {"AutoMin=1\nAutoTopCount=0\nAutoTopPreview=0\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    AppFolder folder;
    std::string settings = apptest::kDemoSettings;
    settings.erase(settings.find("AutoMin=0\n"));
    folder.WriteSettings(settings + c.options);
    AppChild child(folder, {}, {kCameraEnv});
    ASSERT_TRUE(apptest::WaitFor(milliseconds(15000), [&] {
      return Contains(child.Output(milliseconds(0), [](const std::string&) { return true; }), "os32Ret 1") ||
             !child.Running();
    }));
    std::vector<std::string> titles;
    EXPECT_TRUE(apptest::WaitFor(milliseconds(5000), [&] { return (titles = VisibleTitles(child)) == c.titles; }))
        << titles.size();
    if (c.titles.empty()) {
      // Hidden to the tray: a left press on the icon brings the window back.
      int x = 0, y = 0, cx = 0, cy = 0;
      ASSERT_TRUE(apptest::WaitFor(milliseconds(5000), [&] { return uitest::TrayIconRect(&x, &y, &cx, &cy); }));
      uitest::MoveTo(x + cx / 2, y + cy / 2);
      uitest::Click(1);
      EXPECT_TRUE(apptest::WaitFor(milliseconds(5000), [&] {
        return VisibleTitles(child) == std::vector<std::string>{kTitle};
      }));
    }
    ASSERT_TRUE(apptest::CloseWindow(child));
    EXPECT_EQ(child.WaitExit(milliseconds(5000)), 0);
    EXPECT_EQ(child.SanitizerReports(), "");
  }
}

// A WebSocket client on a plain socket: the opening handshake, then the text frames it receives.
class PushClient {
 public:
  ~PushClient() {
    if (fd_ >= 0) close(fd_);
  }
  // Connects to 127.0.0.1:9988 and completes the handshake; false when either fails.
  bool Connect() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(9988);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
      close(fd_);
      fd_ = -1;
      return false;
    }
    std::string request =
        "GET /push HTTP/1.1\r\nHost: 127.0.0.1:9988\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    if (send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != (ssize_t)request.size()) return false;
    while (buf_.find("\r\n\r\n") == std::string::npos) {
      if (!Fill(5000)) return false;
    }
    bool ok = buf_.rfind("HTTP/1.1 101", 0) == 0;
    buf_.erase(0, buf_.find("\r\n\r\n") + 4);
    return ok;
  }
  // Reads for up to _ms and appends every complete text frame's payload to texts.
  void Receive(int _ms) {
    Fill(_ms);
    for (;;) {
      if (buf_.size() < 2) return;
      size_t len = (uint8_t)buf_[1] & 0x7f, head = 2;
      if (len == 126) {
        if (buf_.size() < 4) return;
        len = ((size_t)(uint8_t)buf_[2] << 8) | (uint8_t)buf_[3];
        head = 4;
      } else if (len == 127) {
        return;  // codes are far shorter
      }
      if (buf_.size() < head + len) return;
      if (((uint8_t)buf_[0] & 0x0f) == 1) texts.push_back(buf_.substr(head, len));
      buf_.erase(0, head + len);
    }
  }
  std::vector<std::string> texts;

 private:
  bool Fill(int _ms) {
    pollfd pfd = {fd_, POLLIN, 0};
    if (poll(&pfd, 1, _ms) <= 0) return false;
    char chunk[4096];
    ssize_t n = recv(fd_, chunk, sizeof(chunk), 0);
    if (n <= 0) return false;
    buf_.append(chunk, (size_t)n);
    return true;
  }
  int fd_ = -1;
  std::string buf_;
};

// Every code exactly once: a map from each code to its count, for readable failures.
std::map<std::string, int> Counts(const std::vector<std::string>& codes) {
  std::map<std::string, int> counts;
  for (const std::string& c : codes) counts[c]++;
  return counts;
}

// Pixels of the screen that a test looks for: the red of the count, the grey of a camera frame
// and the dark outlines and bars drawn into it.
struct PixelCounts {
  long red = 0, grey = 0, dark = 0;
};
PixelCounts CountPixels(int x, int y, int cx, int cy) {
  PixelCounts n;
  std::vector<unsigned char> rgb = uitest::GrabRgb(x, y, cx, cy);
  for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
    int r = rgb[i], g = rgb[i + 1], b = rgb[i + 2];
    if (r > 200 && g < 60 && b < 60) n.red++;
    if (std::abs(r - g) < 12 && std::abs(g - b) < 12) {
      if (r >= 60 && r <= 200) n.grey++;
      if (r < 50) n.dark++;
    }
  }
  return n;
}

// The demo camera end to end, then a second instance and both ways to close. The server port is
// fixed, so this runs alone (RUN_SERIAL).
TEST(AppRunTest, DemoCameraReachesEveryOutputOnce) {
  const std::vector<std::string> expected = apptest::DemoCodes();
  ASSERT_FALSE(expected.empty());
  AppFolder folder;
  folder.WriteSettings(apptest::kDemoSettings);
  AppChild first(folder, {}, {kCameraEnv});

  PushClient client;
  ASSERT_TRUE(apptest::WaitFor(milliseconds(15000), [&] { return client.Connect() || !first.Running(); }));
  ASSERT_TRUE(first.Running());
  auto end = std::chrono::steady_clock::now() + milliseconds(60000);
  while (std::chrono::steady_clock::now() < end &&
         (client.texts.size() < expected.size() || TxtEntries(folder).size() < expected.size())) {
    client.Receive(100);
  }
  client.Receive(300);  // nothing more may follow: the camera repeats the same frames
  std::vector<std::string> pushed;
  for (const std::string& code : expected) pushed.push_back(pushtest::received(code));
  EXPECT_EQ(Counts(client.texts), Counts(pushed));
  EXPECT_EQ(Counts(TxtEntries(folder)), Counts(expected));
  ASSERT_EQ(folder.List("txt").size(), 1u) << "one batch";

  // The window: its title, maximised on the 1920 x 1080 screen, the red count at the top left
  // and the annotated camera frame in the preview at the right.
  std::string win = apptest::MainWindow(first);
  ASSERT_FALSE(win.empty());
  EXPECT_EQ(apptest::WindowTitle(win), kTitle);
  std::string state = uitest::Run({"xprop", "-id", win, "_NET_WM_STATE"});
  EXPECT_TRUE(Contains(state, "_NET_WM_STATE_MAXIMIZED_VERT") && Contains(state, "_NET_WM_STATE_MAXIMIZED_HORZ"))
      << state;
  PixelCounts count, preview;
  EXPECT_TRUE(apptest::WaitFor(milliseconds(10000), [&] {
    count = CountPixels(0, 60, 400, 300);
    preview = CountPixels(720, 120, 1100, 500);
    return count.red > 1000 && preview.grey > 100000 && preview.dark > 5000;
  })) << "red " << count.red << ", grey " << preview.grey << ", dark " << preview.dark;

  std::string log = LogText(folder);
  for (const char* line : {"CVondrelDlg::OnInitDialog:", "g_szDebugLogFile " , "s32Ret 1", "bRet 1",
                           "m_szIniFilePath ", "CVondrelDlg::OnTimer:", "os32Ret 1"}) {
    EXPECT_TRUE(Contains(log, line)) << line;
  }

  {
    AppChild second(folder, {}, {kCameraEnv}, first.Group());
    EXPECT_TRUE(apptest::AnswerBox(second, kSecondInstanceText, "Return"));
    EXPECT_EQ(second.WaitExit(milliseconds(10000)), 0);
  }
  EXPECT_TRUE(first.Running()) << "OK keeps the running instance";

  // The close box ends the process at once while frames are decoded.
  ASSERT_TRUE(apptest::CloseWindow(first));
  EXPECT_EQ(first.WaitExit(milliseconds(5000)), 0);

  // A terminal's SIGTERM ends it too, while frames are being decoded.
  AppChild again(folder, {}, {kCameraEnv});
  ASSERT_TRUE(apptest::WaitFor(milliseconds(15000), [&] {
    return Contains(again.Output(milliseconds(0), [](const std::string&) { return true; }), "os32Ret 1") ||
           !again.Running();
  }));
  std::this_thread::sleep_for(milliseconds(500));
  kill(again.Pid(), SIGTERM);
  EXPECT_EQ(again.WaitExit(milliseconds(5000)), 0);
  // In sanitizer builds the program itself is instrumented; its exit code hides what it found.
  EXPECT_EQ(first.SanitizerReports(), "");
  EXPECT_EQ(again.SanitizerReports(), "");
}

}  // namespace
