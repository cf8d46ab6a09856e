// The clipboard paste into a real X11 text widget: a Tk text box under Xvfb has the focus, and
// each code of the demo camera is pasted the way the soft keyboard pastes (CF_TEXT on the
// clipboard, then Ctrl+V). Every code arrives as the batch holds it, a GS1-128 code without its
// FNC1 lead byte; a code that is not UTF-8 arrives byte for byte.
#include "platform/input/input.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/platform/input/x_recorder.h"
#include "tests/support/child_process.h"

#ifndef TK_TEXT_BOX_SCRIPT
#error "TK_TEXT_BOX_SCRIPT must name the Tk text box"
#endif
#ifndef DEMO_EXPECTED_DIR
#error "DEMO_EXPECTED_DIR must name the demo camera's expected codes"
#endif

extern char** environ;

namespace {

// The Tk text box as a child process whose standard output is read line by line.
class TextBox {
 public:
  bool Start() {
    int out[2];
    if (pipe(out) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    char python[] = "/usr/bin/python3";
    char script[] = TK_TEXT_BOX_SCRIPT;
    char* argv[] = {python, script, nullptr};
    int rc = posix_spawn(&pid_, python, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    fd_ = out[0];
    return rc == 0;
  }
  ~TextBox() {
    testsupport::StopChild(pid_);
    if (fd_ >= 0) close(fd_);
  }

  // The next line, or "" when none comes within the time.
  std::string Line(int timeoutMs = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      size_t eol = buffer_.find('\n');
      if (eol != std::string::npos) {
        std::string line = buffer_.substr(0, eol);
        buffer_.erase(0, eol + 1);
        return line;
      }
      const int left = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
      pollfd p{fd_, POLLIN, 0};
      if (left <= 0 || poll(&p, 1, left) <= 0) return std::string();
      char chunk[4096];
      ssize_t n = read(fd_, chunk, sizeof chunk);
      if (n <= 0) return std::string();
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  std::string buffer_;
};

// Code points of text: its UTF-8 characters when it is UTF-8, else one per byte (as a receiver
// of STRING reads it), as the text box prints them.
std::string CodePoints(const std::string& text) {
  std::vector<uint32_t> points;
  bool utf8 = true;
  for (size_t i = 0; i < text.size() && utf8;) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const int more = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    if (more < 0 || i + more >= text.size() + (more == 0 ? 1 : 0)) {
      utf8 = false;
      break;
    }
    uint32_t cp = more == 0 ? c : c & (0x3F >> more);
    for (int k = 1; k <= more; ++k) {
      const unsigned char d = static_cast<unsigned char>(text[i + k]);
      if ((d & 0xC0) != 0x80) utf8 = false;
      cp = (cp << 6) | (d & 0x3F);
    }
    points.push_back(cp);
    i += static_cast<size_t>(more) + 1;
  }
  if (!utf8) {
    points.clear();
    for (unsigned char c : text) points.push_back(c);
  }
  std::string out;
  char hex[16];
  for (uint32_t cp : points) {
    snprintf(hex, sizeof hex, out.empty() ? "%x" : " %x", cp);
    out += hex;
  }
  return out;
}

std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

// The distinct codes of the demo camera's frames in the order they first appear, as the batch
// holds them with the GS separators kept (the FNC1 lead of a GS1-128 code included).
std::vector<std::string> DemoCodes() {
  std::vector<std::string> codes;
  for (const char* frame : {"frame_0000.txt", "frame_0001.txt", "frame_0002.txt"}) {
    std::ifstream in(std::string(DEMO_EXPECTED_DIR) + "/" + frame);
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::vector<std::string> fields;
      std::stringstream ss(line);
      for (std::string f; std::getline(ss, f, '\t');) fields.push_back(f);
      if (fields.size() < 4) continue;
      std::string code = FromHex(fields[3]);
      bool seen = false;
      for (const std::string& c : codes) seen = seen || c == code;
      if (!seen) codes.push_back(code);
    }
  }
  return codes;
}

// Pastes text as the soft keyboard does: CF_TEXT on the clipboard, then Ctrl+V.
bool Paste(const std::string& text) {
  if (!OpenClipboard(nullptr)) return false;
  EmptyClipboard();
  HGLOBAL mem = GlobalAlloc(GMEM_DDESHARE, text.size() + 1);
  memcpy(GlobalLock(mem), text.c_str(), text.size() + 1);
  GlobalUnlock(mem);
  if (SetClipboardData(CF_TEXT, mem) == nullptr) GlobalFree(mem);
  if (!CloseClipboard()) return false;
  keybd_event(VK_CONTROL, 0, 0, 0);
  keybd_event('V', 0, 0, 0);
  keybd_event('V', 0, KEYEVENTF_KEYUP, 0);
  keybd_event(VK_CONTROL, 0, KEYEVENTF_KEYUP, 0);
  return true;
}

TEST(ClipboardPaste, EveryDemoCodeArrivesInATkTextBox) {
  testing_x::XServer* server = new testing_x::XServer();  // lives until the process exits
  ASSERT_TRUE(server->Start());
  ASSERT_TRUE(KeyboardAttach());
  TextBox box;
  ASSERT_TRUE(box.Start());
  ASSERT_EQ(box.Line(), "READY");

  std::vector<std::string> codes = DemoCodes();
  ASSERT_EQ(codes.size(), 48u);
  size_t gs1 = 0;
  for (const std::string& c : codes) gs1 += static_cast<unsigned char>(c[0]) == 0x81;
  EXPECT_EQ(gs1, 3u);
  codes.push_back("\xD6\xD0\xCE\xC4");  // GBK bytes, as a QR code may carry them
  for (const std::string& code : codes) {
    const bool lead = static_cast<unsigned char>(code[0]) == 0x81;
    const std::string expected = CodePoints(lead ? code.substr(1) : code);
    ASSERT_TRUE(Paste(code));
    EXPECT_EQ(box.Line(), expected) << code;
  }
}

}  // namespace
