// The server thread and the push: real clients (python3-websockets, with and without
// permessage-deflate) and raw sockets receive every pushed code once, in order, as one unmasked
// TEXT frame; the switch, the client table and the origin setting are honoured.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "scanner/VondrelDlg.h"
#include "scanner/scan_push.h"
#include "tests/scanner/push_text.h"
#include "tests/websocketsrc/ws_test_support.h"

#ifndef PUSH_CLIENT_SCRIPT
#error "PUSH_CLIENT_SCRIPT must name the python client"
#endif

namespace {

using wstest::RawClient;

// One dialog serves the whole process and is not deleted, because the server callback passes its
// address on and the address must stay valid while that thread runs. The origin is stored before
// the pointer is first handed out, so the server does not start without it.
CVondrelDlg& dialog() {
  static CVondrelDlg* dlg = [] {
    auto* d = new CVondrelDlg;
    snprintf(d->m_szWebsocketOrigins, sizeof(d->m_szWebsocketOrigins), "%s", "https://app.example.com");
    return d;
  }();
  return *dlg;
}

class Push : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = wstest::startServer([] { _ServerPorc(&dialog()); });
    // The dialog is shared between tests and one of them turns the switch off, so it is turned on
    // again here.
    dialog().m_bOutputWebsocket = 1;
  }
  // Runs after the locals of the test body are gone, so their sockets and python processes have
  // already ended. Waiting for the release lets the next test start from an empty table, which
  // exact patterns such as "10000" rely on.
  void TearDown() override { EXPECT_TRUE(wstest::waitAllReleased()); }

  // Pushes the half-open range from first up to, but not including, end. The pointers borrow from
  // texts, which therefore has to outlive the call.
  void push(const std::vector<std::string>& texts, uint32_t first, uint32_t end) {
    std::vector<const char*> pointers;
    for (const std::string& t : texts) pointers.push_back(t.c_str());
    _MyWebsocketPush(&dialog(), pointers.data(), first, end);
  }

  uint16_t port_ = 0;
};

// A python client running in the background; its output is read line by line.
class PythonClient {
 public:
  // The command goes through a shell, so an empty origin leaves just a trailing space and the
  // script gets no fourth argument.
  PythonClient(uint16_t port, size_t count, const char* mode, const char* origin = "") {
    std::string cmd = std::string("/usr/bin/python3 ") + PUSH_CLIENT_SCRIPT + " " + std::to_string(port) + " " +
                      std::to_string(count) + " " + mode + " " + origin;
    pipe_ = popen(cmd.c_str(), "r");
  }
  // Closing the pipe waits for the process, so a test that stops early at an ASSERT still collects
  // its client.
  ~PythonClient() { finish(); }

  // Blocks until the client prints a line or ends. End of output gives the same empty string as an
  // empty line, which the tests use to notice a client that ended without printing.
  std::string line() {
    if (pipe_ == nullptr) return std::string();
    char* buf = nullptr;
    size_t size = 0;
    ssize_t n = getline(&buf, &size, pipe_);
    std::string s = n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
    // getline allocates the buffer even when it reads nothing, so it is freed on both outcomes.
    free(buf);
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }
  // Can be called repeatedly: the first call keeps the exit status and clears the pipe, so the
  // destructor does not close it a second time. If popen failed, the result stays -1.
  int finish() {
    if (pipe_ == nullptr) return status_;
    status_ = pclose(pipe_);
    pipe_ = nullptr;
    return status_;
  }

 private:
  FILE* pipe_ = nullptr;
  int status_ = -1;
};

// JSON of a text of ASCII and UTF-8 (no quote or backslash), as python's json.dumps prints it.
std::string json(const std::string& text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20) {
      char u[8];
      snprintf(u, sizeof(u), "\\u%04x", c);
      out += u;
      ++i;
      continue;
    }
    if (c < 0x80) {
      out += text[i++];
      continue;
    }
    uint32_t cp = c >= 0xE0 ? c & 0x0F : c & 0x1F;
    int more = c >= 0xE0 ? 2 : 1;
    ++i;
    for (int k = 0; k < more; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i++]) & 0x3F);
    char u[8];
    snprintf(u, sizeof(u), "\\u%04x", cp);
    out += u;
  }
  return out + "\"";
}

// A GS1-128 entry as the batch holds it with the GS separators kept: the FNC1 lead byte, then
// the element string; and what a client receives of it.
const std::string kGs1Entry = "\x81" "0109501101530003\x1d" "10AB-123";
// The literal is split after \x1d because a hex escape swallows all hex digits that follow it, and
// 10AB would become part of it.
const std::string kGs1Text = "0109501101530003\x1d" "10AB-123";

// The fixed entries cover the three length forms of a WebSocket frame: up to 125 bytes, the 300
// byte text with a 16-bit length, and the 70000 byte text with a 64-bit one. Below seven codes the
// list is cut, above it numbered codes fill it up.
std::vector<std::string> codes(size_t n) {
  // Past 8192 bytes of deflate output too: a long text that hardly compresses.
  std::string varied;
  const char kAlphabet[] = "0123456789ABCDEFGHJKLMNPQRSTUVWXYZ";
  // Unsigned overflow wraps, so the sequence is the same on each run. The modulus 34 is the length
  // of the alphabet.
  for (uint32_t x = 1; varied.size() < 30000; x = x * 1103515245u + 12345u) varied += kAlphabet[(x >> 16) % 34];
  std::vector<std::string> v = {"6901234567892", "(01)09501101530003(17)140704(10)AB-123",
                                "中文条码", std::string(300, 'L'), std::string(70000, 'H'), varied,
                                kGs1Entry};
  for (size_t i = v.size(); i < n; ++i) v.push_back("CODE-" + std::to_string(i));
  v.resize(n);
  return v;
}

TEST_F(Push, PythonClientsReceiveEveryCodeInOrder) {
  const size_t kCodes = 60;
  PythonClient plain(port_, kCodes, "plain");
  PythonClient deflate(port_, kCodes, "deflate");
  EXPECT_EQ(plain.line(), "READY ");
  EXPECT_EQ(deflate.line(), "READY PerMessageDeflate");
  // READY shows the client's side of the handshake. A push reaches used table entries, so the test
  // waits for both entries before it pushes.
  ASSERT_TRUE(wstest::waitUntil([] { return wstest::usedEntries() == "11000"; }));
  std::vector<std::string> texts = codes(kCodes);
  // Frames of the output pass: some add codes, one adds none.
  push(texts, 0, 3);
  push(texts, 3, 3);
  push(texts, 3, kCodes);
  for (PythonClient* client : {&plain, &deflate}) {
    // Comparing to a bool keeps a failure from printing a 70000 character text.
    for (size_t i = 0; i < kCodes; ++i) ASSERT_TRUE(client->line() == json(pushtest::received(texts[i]))) << "code " << i;
    EXPECT_EQ(client->finish(), 0);
  }
}

// The lead byte 0x81 is dropped when the entry goes out as text, but kept when the rest is not
// UTF-8 and the entry goes out as binary. The last case shows that text still arrives after binary
// frames.
TEST_F(Push, EntriesThatAreNotUtf8GoAsBinaryAndNothingIsLost) {
  const struct {
    std::string entry;
    std::string line;  // what the python client prints
  } cases[] = {
      {kGs1Entry, json(kGs1Text)},
      {"\x81" "01095011015300031710", json("01095011015300031710")},
      {"\xD6\xD0\xCE\xC4", "BINARY d6d0cec4"},                     // GBK bytes of a QR code
      {"\x81" "01\xB9\xFA", "BINARY " + pushtest::hex("\x81" "01\xB9\xFA")},  // FNC1, then not text: whole
      {"after-binary", json("after-binary")},
  };
  for (const char* mode : {"plain", "deflate"}) {
    PythonClient client(port_, std::size(cases), mode);
    ASSERT_NE(client.line(), "");
    ASSERT_TRUE(wstest::waitUntil([] { return wstest::usedEntries() == "10000"; }));
    std::vector<std::string> texts;
    for (const auto& c : cases) texts.push_back(c.entry);
    push(texts, 0, static_cast<uint32_t>(texts.size()));
    for (const auto& c : cases) EXPECT_EQ(client.line(), c.line) << mode;
    EXPECT_EQ(client.finish(), 0) << mode;
    // The entry of the first client must be free again, or the second mode would not see "10000".
    ASSERT_TRUE(wstest::waitAllReleased());
  }
}

TEST_F(Push, RawClientSeesTextAndBinaryFrames) {
  RawClient client(port_);
  ASSERT_TRUE(client.handshake());
  ASSERT_TRUE(wstest::waitUntil([] { return wstest::usedEntries() == "10000"; }));
  push({kGs1Entry, "\xB9\xFA"}, 0, 2);
  // The length byte 0x19 is 25: 16 characters, the separator and 8 more.
  EXPECT_EQ(client.readFrame().wire, std::string("\x81\x19", 2) + kGs1Text);
  EXPECT_EQ(client.readFrame().wire, std::string("\x82\x02\xB9\xFA", 4));
}

TEST_F(Push, SixthPythonClientReadsTryAgainLaterFull) {
  std::vector<std::unique_ptr<RawClient>> clients;
  for (int i = 0; i < 5; ++i) {
    clients.push_back(std::make_unique<RawClient>(port_));
    ASSERT_TRUE(clients.back()->handshake());
  }
  ASSERT_TRUE(wstest::waitUntil([] { return wstest::usedEntries() == "11111"; }));
  for (const char* mode : {"plain", "deflate"}) {
    PythonClient sixth(port_, 0, mode);
    // The sixth client completes its handshake and is closed afterwards, so a first line is
    // printed before the CLOSED one.
    ASSERT_NE(sixth.line(), "");
    EXPECT_EQ(sixth.line(), "CLOSED 1013 full") << mode;
    EXPECT_EQ(sixth.finish(), 0) << mode;
  }
}

TEST_F(Push, ListedOriginFromTheSettingsPasses) {
  PythonClient listed(port_, 1, "plain", "https://app.example.com");
  ASSERT_EQ(listed.line(), "READY ");
  ASSERT_TRUE(wstest::waitUntil([] { return wstest::usedEntries() == "10000"; }));
  push({"for-listed"}, 0, 1);
  EXPECT_EQ(listed.line(), "\"for-listed\"");
  EXPECT_EQ(listed.finish(), 0);
  PythonClient other(port_, 1, "plain", "https://other.example.com");
  EXPECT_EQ(other.line(), "");
  EXPECT_NE(other.finish(), 0);  // refused: the handshake gets no answer
}

TEST_F(Push, EachCodeGoesToEveryUsedEntryAsOneTextFrame) {
  std::vector<std::unique_ptr<RawClient>> clients;
  for (int i = 0; i < 4; ++i) {
    clients.push_back(std::make_unique<RawClient>(port_));
    ASSERT_TRUE(clients.back()->handshake());
    // Clients take the entries in order of arrival, so dropping clients 1 and 2 below leaves the
    // pattern "10010".
    ASSERT_EQ(wstest::sessionOf(clients.back()->localInfo()).entry, i);
  }
  clients[1].reset();
  clients[2].reset();
  ASSERT_TRUE(wstest::waitUntil([] { return wstest::usedEntries() == "10010"; }));
  push({"first", std::string(200, 'S')}, 0, 2);
  for (int i : {0, 3}) {
    EXPECT_EQ(clients[i]->readFrame().wire, std::string("\x81\x05" "first", 7)) << i;
    // 200 is 0x00C8 in the 16-bit length form. The explicit count 4 keeps the zero byte, at which
    // a plain C string would end.
    EXPECT_EQ(clients[i]->readFrame().wire, std::string("\x81\x7E\x00\xC8", 4) + std::string(200, 'S')) << i;
    EXPECT_TRUE(clients[i]->quietFor(30)) << i;
  }
}

// Raw deflate of the text with the flush's last 4 bytes removed.
std::string deflated(const std::string& text) {
  z_stream zs{};
  // Window bits of -15 give raw deflate without a zlib header. The test compares bytes, so these
  // parameters have to produce the same output as the server's.
  deflateInit2(&zs, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::string out(text.size() + 1024, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  zs.avail_in = static_cast<uInt>(text.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_SYNC_FLUSH);
  // avail_out is the unused rest of the buffer. The further 4 bytes are the 00 00 FF FF that a
  // sync flush ends with, which permessage-deflate leaves out of the message.
  out.resize(out.size() - zs.avail_out - 4);
  deflateEnd(&zs);
  return out;
}

TEST_F(Push, CompressedClientGetsRsv1AndTheDeflateOutput) {
  RawClient client(port_);
  ASSERT_TRUE(client.handshake("Sec-WebSocket-Extensions: permessage-deflate\r\n"));
  ASSERT_TRUE(wstest::waitUntil([] { return wstest::usedEntries() == "10000"; }));
  push({"6901234567892"}, 0, 1);
  std::string payload = deflated("6901234567892");
  // 0xC1 is the text frame byte 0x81 with the RSV1 bit 0x40 set. One length byte is enough while
  // the payload stays below 126 bytes.
  EXPECT_EQ(client.readFrame().wire, std::string("\xC1", 1) + static_cast<char>(payload.size()) + payload);
  ASSERT_TRUE(client.sendAll(wstest::clientFrame(0x89, "")));
  EXPECT_EQ(client.readFrame().wire, std::string("\x8A\x00", 2));  // control frames stay plain
}

TEST_F(Push, CodesBeforeTheHandshakeAreNeverSent) {
  push({"before-anyone"}, 0, 1);  // no client: nothing to do
  RawClient client(port_);
  const std::string request = wstest::request();
  // Only 18 bytes of the request are sent, so the next push happens while the server holds a
  // connection whose handshake is unfinished.
  ASSERT_TRUE(client.sendAll(request.substr(0, 18)));
  push({"before-handshake"}, 0, 1);
  ASSERT_TRUE(client.sendAll(request.substr(18)));
  ASSERT_NE(client.readAnswer().find("101"), std::string::npos);
  ASSERT_TRUE(wstest::waitUntil([] { return wstest::usedEntries() == "10000"; }));
  push({"after"}, 0, 1);
  EXPECT_EQ(client.readFrame().payload, "after");
}

TEST_F(Push, SwitchedOffTakesNoLockAndSendsNothing) {
  RawClient client(port_);
  ASSERT_TRUE(client.handshake());
  ASSERT_TRUE(wstest::waitUntil([] { return wstest::usedEntries() == "10000"; }));
  dialog().m_bOutputWebsocket = 0;
  pthread_mutex_lock(&g_mtxClientSlot);  // a push that took the lock would never return
  push({"while-off"}, 0, 1);
  pthread_mutex_unlock(&g_mtxClientSlot);
  dialog().m_bOutputWebsocket = 1;
  push({"while-on"}, 0, 1);
  EXPECT_EQ(client.readFrame().payload, "while-on");  // the earlier code is never sent
}

TEST_F(Push, ServerThreadLogsItsStart) {
  EXPECT_NE(wstest::serverStartLog().find("scanner/scan_push.cpp:"), std::string::npos);
  EXPECT_NE(wstest::serverStartLog().find("]_ServerPorc begin, s16Port 9988\n"), std::string::npos);
}

}  // namespace
