// The WebSocket push with a real browser: headless Chromium loads a small page from this test's
// own HTTP server; the page opens ws://127.0.0.1:9988 and reports every event back to the
// server. The real program runs on a file camera that shows blank frames first (the page
// connects meanwhile), then the demo frames several times each, as a camera sees packages laid
// down. The port is fixed, so these tests run alone (RUN_SERIAL).
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/platform/ui/desktop_environment.h"
#include "tests/platform/ui/x_session.h"
#include "tests/scanner/app_child.h"
#include "tests/scanner/push_text.h"
#include "tests/support/child_process.h"
#include "tests/support/loopback.h"

#ifndef PUSH_PAGE_DIR
#error "PUSH_PAGE_DIR must name the folder of the test page"
#endif
#ifndef SCENEGEN_EXE
#error "SCENEGEN_EXE must name the scene composer"
#endif

// Passed on to posix_spawn, so that Chromium inherits this process's environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using apptest::AppChild;
using apptest::AppFolder;
using std::chrono::milliseconds;

const char kForeignHost[] = "scanner.example";

// The program's window needs a desktop: a private one (Xvfb with a window manager and a tray
// host) for the whole test program. Headless Chromium does not use it.
testing::Environment* const g_pDesktop = testing::AddGlobalTestEnvironment(new uitest::DesktopEnvironment);

// The value of "key" in one flat JSON object of strings, numbers and booleans, as the page's
// JSON.stringify writes it (its strings hold no escapes).
std::string Field(const std::string& json, const std::string& key) {
  // The quotes and the colon keep a key from matching inside a longer one, and require JSON
  // without a space after the colon. In {"seq":12,"kind":"open"}, "seq" gives 12 and "kind" gives
  // open, without its quotes. A missing key gives "", the same as an empty value.
  const std::string tag = "\"" + key + "\":";
  size_t at = json.find(tag);
  if (at == std::string::npos) return std::string();
  at += tag.size();
  if (at < json.size() && json[at] == '"') {
    size_t end = json.find('"', at + 1);
    return json.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
  }
  size_t end = json.find_first_of(",}", at);
  return json.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// The test's HTTP server on 127.0.0.1: serves the page and collects the page's reports.
class PageServer {
 public:
  // The kernel picks the port, and getsockname reads it back for Port(). The socket listens before
  // the thread starts, so a connection made before the first poll waits in the backlog.
  PageServer() {
    listen_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = testsupport::loopback(0);
    bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(listen_, 64);
    socklen_t len = sizeof addr;
    getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  // The thread is joined before the socket is closed, since it polls that descriptor until it sees
  // the flag. When idle it looks at the flag about every 50 ms; a request being served is finished
  // first.
  ~PageServer() {
    stop_ = true;
    thread_.join();
    close(listen_);
  }
  uint16_t Port() const { return port_; }

  // The reports of one sender ("page" or "frame") of the given kind, in the page's order.
  std::vector<std::string> Reports(const std::string& who, const std::string& kind) {
    std::lock_guard<std::mutex> lock(mu_);
    // Each report comes over its own connection, so the order of arrival need not be the order of
    // sending. The map sorts by the page's own number, as a number: 10 comes after 9. A second
    // report with the same number replaces the first, and an empty kind matches every kind. A
    // sender's reports must carry a decimal "seq", as std::stol throws without one.
    std::map<long, std::string> ordered;
    for (const std::string& r : reports_) {
      if (Field(r, "who") == who && (kind.empty() || Field(r, "kind") == kind)) ordered[std::stol(Field(r, "seq"))] = r;
    }
    std::vector<std::string> out;
    for (auto& [seq, r] : ordered) out.push_back(r);
    return out;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mu_);
    reports_.clear();
  }

 private:
  // Connections are served one after another on this thread, so a slow one holds up the next. The
  // poll's time limit is what lets the loop notice stop_ when nobody connects.
  void Run() {
    while (!stop_) {
      pollfd p{listen_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      int fd = accept(listen_, nullptr, nullptr);
      if (fd >= 0) Serve(fd);
    }
  }

  // One request per connection: the page, or a report.
  void Serve(int fd) {
    std::string in;
    char chunk[8192];
    size_t headerEnd = std::string::npos, need = 0;
    // Reading ends when the request is complete, at 1 MiB, after 2 s of silence, or when the peer
    // closes.
    while (in.size() < (1 << 20)) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 2000) <= 0) break;
      ssize_t n = recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) break;
      in.append(chunk, static_cast<size_t>(n));
      // The search runs over all bytes so far, not just the new chunk, because the blank line may
      // be split between two reads.
      if (headerEnd == std::string::npos && (headerEnd = in.find("\r\n\r\n")) != std::string::npos) {
        std::string lower = in.substr(0, headerEnd);
        std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
        size_t cl = lower.find("content-length:");
        // The size of the whole request: with the blank line at offset 120 and a Content-Length of
        // 35, need is 120 + 4 + 35 = 159. Without the header, as in a GET, the request ends at the
        // blank line. The name is searched in lower case since header names ignore case; 15 is its
        // length with the colon.
        need = headerEnd + 4 + (cl == std::string::npos ? 0 : std::stoul(lower.substr(cl + 15)));
      }
      if (headerEnd != std::string::npos && in.size() >= need) break;
    }
    std::string status = "404 Not Found", type = "text/plain", body;
    // Only the start of the request is compared, so the page is served whatever query follows,
    // such as "?retry=1" or "?frame=1".
    if (in.rfind("GET /push_page.html", 0) == 0) {
      std::ifstream page(std::string(PUSH_PAGE_DIR) + "/push_page.html", std::ios::binary);
      std::stringstream ss;
      ss << page.rdbuf();
      status = "200 OK", type = "text/html; charset=utf-8", body = ss.str();
    } else if (in.rfind("POST /report", 0) == 0 && headerEnd != std::string::npos) {
      // The test thread reads the same list through Reports() while this thread adds to it.
      std::lock_guard<std::mutex> lock(mu_);
      reports_.push_back(in.substr(headerEnd + 4));
      status = "204 No Content";
    }
    std::string answer = "HTTP/1.1 " + status + "\r\nContent-Type: " + type + "\r\nContent-Length: " +
                         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    testsupport::sendAll(fd, answer.data(), answer.size());
    close(fd);
  }

  int listen_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mu_;
  std::vector<std::string> reports_;
};

// The first "chromium" on PATH, or "".
std::string FindChromium() {
  const char* path = getenv("PATH");
  std::stringstream ss(path != nullptr ? path : "");
  // An empty PATH entry would stand for the current directory; it is skipped.
  for (std::string dir; std::getline(ss, dir, ':');) {
    fs::path candidate = fs::path(dir) / "chromium";
    if (!dir.empty() && access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return std::string();
}

// Headless Chromium on one address, with a fresh profile; ended with the object.
class Browser {
 public:
  Browser(const std::string& chromium, const std::string& url, const fs::path& work) {
    // The counter is shared by all objects, so two browsers started in one work folder get
    // separate profiles and logs.
    const fs::path profile = work / ("profile-" + std::to_string(++count_));
    fs::create_directories(profile);
    std::vector<std::string> args = {chromium,
                                     "--headless",
                                     "--disable-gpu",
                                     "--disable-quic",
                                     "--no-first-run",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     "--no-proxy-server",
                                     "--user-data-dir=" + profile.string(),
                                     std::string("--host-resolver-rules=MAP ") + kForeignHost + " 127.0.0.1"};
    if (geteuid() == 0) args.push_back("--no-sandbox");  // Chromium's sandbox refuses to run as root
    args.push_back(url);
    std::vector<char*> argv;
    // argv points into the strings of args, so args must be complete before this loop; a later
    // push_back could move them.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string log = (work / ("chromium-" + std::to_string(count_) + ".log")).string();
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Must follow the open of descriptor 1: standard error becomes a copy of the log just opened,
    // not of the test's own output.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);  // its helper processes end with it
    // Group 0 makes the child the leader of a new group whose number is its own pid; the
    // destructor relies on this when it signals -pid_.
    posix_spawnattr_setpgroup(&attr, 0);
    if (posix_spawn(&pid_, chromium.c_str(), &actions, &attr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Browser() {
    // The whole group is asked to end, then the child is stopped, then helpers that are still left
    // are killed. The check matters: with pid_ at -1, -pid_ would be 1 and the signal would go to
    // process 1.
    if (pid_ > 0) kill(-pid_, SIGTERM);
    testsupport::StopChild(pid_);
    if (pid_ > 0) kill(-pid_, SIGKILL);
  }
  bool Started() const { return pid_ > 0; }

 private:
  static inline int count_ = 0;
  pid_t pid_ = -1;
};

// A file camera: blank frames while the page connects, then each demo frame several times.
fs::path MakeCamera(const fs::path& work) {
  const fs::path frames = work / "frames";
  fs::create_directories(frames);
  const std::string blank = (work / "blank").string();
  const std::string command = std::string(SCENEGEN_EXE) +
                              " --preset hd20 --width 1280 --height 720 --codes 0 --frames 1 --colour"
                              " --jpeg-quality 80 --seed 7 --out " + blank + " >/dev/null";
  // An empty path tells SetUp that the blank frame could not be made.
  if (system(command.c_str()) != 0) return fs::path();
  int n = 0;
  auto add = [&](const fs::path& source) {
    char name[32];
    snprintf(name, sizeof name, "f%04d.jpg", n++);
    fs::create_symlink(source, frames / name);
  };
  // Links instead of copies: 60 blank names, then 3 x 10 demo names, f0000.jpg to f0089.jpg. At 10
  // frames a second each demo frame stays for one second.
  for (int i = 0; i < 60; ++i) add(blank + "_0000.jpg");  // 6 s at 10 frames a second
  for (const char* f : {"frame_0000.jpg", "frame_0001.jpg", "frame_0002.jpg"}) {
    for (int i = 0; i < 10; ++i) add(fs::path(VONDREL_DEMOCAM_DIR) / "frames" / f);
  }
  const fs::path description = work / "camera.txt";
  std::ofstream out(description);
  out << "device\nname Tarvex Browser Test Camera\npath \\\\?\\usb#vid_1d6b&pid_0102&mi_00#browsercam\\global\n"
      << "fps 10\nframes " << n << "\njpeg frames\ncap MJPG VideoInfo 1280 720\n";
  return description;
}

class BrowserPush : public ::testing::Test {
 protected:
  void SetUp() override {
    chromium_ = FindChromium();
    ASSERT_FALSE(chromium_.empty()) << "chromium is not on PATH (scripts/setup.sh installs it)";
    // A writable array, because mkdtemp puts the final name in place of the X's.
    char dir[] = "/tmp/browser_push_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    work_ = dir;
    camera_ = MakeCamera(work_);
    ASSERT_FALSE(camera_.empty());
  }
  void TearDown() override {
    // Runs after the test body, whose Browser objects are gone by then, and before the folder with
    // their logs is removed.
    if (HasFailure()) {  // what the browser said, for a failure seen only in CI
      for (const auto& e : fs::directory_iterator(work_)) {
        if (e.path().extension() != ".log") continue;
        std::ifstream in(e.path());
        std::stringstream ss;
        ss << in.rdbuf();
        printf("--- %s\n%s\n", e.path().filename().c_str(), ss.str().substr(0, 8000).c_str());
      }
    }
    fs::remove_all(work_);
  }

  std::string Url(const char* host, const char* query) const {
    return "http://" + std::string(host) + ":" + std::to_string(server_.Port()) + "/push_page.html" + query;
  }
  // The settings of the demo run, and an origin list.
  void Settings(AppFolder& folder, const std::string& origins) const {
    folder.WriteSettings(std::string(apptest::kDemoSettings) + "WebsocketOrigins=" + origins + "\n");
  }
  std::vector<std::string> WaitReports(const std::string& who, const std::string& kind, size_t count,
                                       int timeoutMs) {
    // The predicate stores each result in r, so after a timeout the caller gets the reports that
    // did arrive. There may also be more than count; callers check the size.
    std::vector<std::string> r;
    apptest::WaitFor(milliseconds(timeoutMs), [&] { return (r = server_.Reports(who, kind)).size() >= count; });
    return r;
  }

  std::string chromium_;
  fs::path work_;
  fs::path camera_;
  PageServer server_;
};

TEST_F(BrowserPush, LocalPageReceivesEveryCodeInOrderWithDeflate) {
  const std::vector<std::string> demo = apptest::DemoCodes();
  ASSERT_EQ(demo.size(), 48u);
  // The browser starts before the program, so nothing may be listening yet when the page first
  // connects; hence "?retry=1". Waiting for "loaded" keeps the browser's start-up from using up
  // the blank frames.
  Browser browser(chromium_, Url("localhost", "?retry=1"), work_);
  ASSERT_TRUE(browser.Started());
  ASSERT_EQ(WaitReports("page", "loaded", 1, 30000).size(), 1u) << "the page did not load";
  AppFolder folder;
  Settings(folder, "");
  AppChild app(folder, {}, {"VONDREL_FILE_CAMERA=" + camera_.string()});
  std::vector<std::string> open = WaitReports("page", "open", 1, 20000);
  ASSERT_EQ(open.size(), 1u) << "the page did not connect";
  EXPECT_EQ(Field(open[0], "extensions"), "permessage-deflate; client_no_context_takeover");

  std::vector<std::string> messages = WaitReports("page", "message", demo.size(), 90000);
  // A predicate that is never true makes this a plain 300 ms pause; the reports are then read
  // again, so that a surplus message fails the size check.
  apptest::WaitFor(milliseconds(300), [] { return false; });  // nothing more may follow
  messages = server_.Reports("page", "message");
  const std::vector<std::string> batch = apptest::TxtEntries(folder);  // in batch order
  ASSERT_EQ(batch.size(), demo.size()) << "the program did not read every demo code";
  // The set is compared sorted, as the batch need not follow the order of DemoCodes(). The order
  // of the messages is checked below against the batch itself.
  std::vector<std::string> sorted = batch, expectedSet = demo;
  std::sort(sorted.begin(), sorted.end());
  std::sort(expectedSet.begin(), expectedSet.end());
  EXPECT_EQ(sorted, expectedSet);
  ASSERT_EQ(messages.size(), batch.size());
  size_t gs1 = 0;
  for (size_t i = 0; i < batch.size(); ++i) {
    EXPECT_EQ(Field(messages[i], "hex"), pushtest::hex(pushtest::received(batch[i]))) << "code " << i;
    EXPECT_EQ(Field(messages[i], "text"), "true") << "code " << i;
    // Counts the codes whose pushed form differs from their text entry; the demo has 3 among its
    // 48.
    gs1 += pushtest::received(batch[i]) != batch[i];
  }
  EXPECT_EQ(gs1, 3u);
  // Checked before the window is closed, since the program's end would close the connection too.
  EXPECT_TRUE(server_.Reports("page", "close").empty()) << "the connection was dropped";
  ASSERT_TRUE(apptest::CloseWindow(app));
  EXPECT_EQ(app.WaitExit(milliseconds(5000)), 0);
  EXPECT_EQ(app.SanitizerReports(), "");
}

// The first run lists no origin and the second lists the page's own, port included. Everything
// else is the same, so a different outcome for the page comes from the setting.
TEST_F(BrowserPush, ForeignPageOnlyWhenListedAndItsSandboxedFrameNever) {
  const std::string foreignOrigin = "http://" + std::string(kForeignHost) + ":" + std::to_string(server_.Port());
  for (const std::string& origins : {std::string(), foreignOrigin}) {
    SCOPED_TRACE("WebsocketOrigins=" + origins);
    server_.Clear();
    AppFolder folder;
    Settings(folder, origins);
    AppChild app(folder, {}, {"VONDREL_FILE_CAMERA=" + camera_.string()});
    // Here the program comes first and the page is not asked to retry, so the port must accept
    // connections before the browser starts. The probe connection is closed at once.
    ASSERT_TRUE(apptest::WaitFor(milliseconds(20000), [] {
      int fd = testsupport::connectTo(9988);
      if (fd >= 0) close(fd);
      return fd >= 0;
    }));
    Browser browser(chromium_, Url(kForeignHost, "?frame=1"), work_);
    ASSERT_TRUE(browser.Started());
    std::vector<std::string> loaded = WaitReports("page", "loaded", 1, 30000);
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(Field(loaded[0], "origin"), foreignOrigin);
    std::vector<std::string> frameLoaded = WaitReports("frame", "loaded", 1, 30000);
    ASSERT_EQ(frameLoaded.size(), 1u);
    // A sandboxed frame has an opaque origin, which browsers write as "null", although it is
    // served from the same address.
    EXPECT_EQ(Field(frameLoaded[0], "origin"), "null");
    // The frame is refused in both runs: "null" is not listed.
    EXPECT_EQ(WaitReports("frame", "refused", 1, 20000).size(), 1u);
    // Looked at after the wait for "refused", when the frame's attempt has been decided; earlier,
    // an empty list would prove nothing.
    EXPECT_TRUE(server_.Reports("frame", "open").empty());
    if (origins.empty()) {
      EXPECT_EQ(WaitReports("page", "refused", 1, 20000).size(), 1u);
      EXPECT_TRUE(server_.Reports("page", "open").empty());
    } else {
      EXPECT_EQ(WaitReports("page", "open", 1, 20000).size(), 1u);
      EXPECT_TRUE(server_.Reports("page", "refused").empty());
    }
    ASSERT_TRUE(apptest::CloseWindow(app));
    EXPECT_EQ(app.WaitExit(milliseconds(5000)), 0);
  }
}

}  // namespace
