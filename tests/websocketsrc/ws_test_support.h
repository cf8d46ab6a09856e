// Test support: the WebSocket server of this process on a free loopback port, raw-socket
// clients, and the server log's debugger output as the log capture reads it back.
#ifndef TESTS_WEBSOCKETSRC_WS_TEST_SUPPORT_H
#define TESTS_WEBSOCKETSRC_WS_TEST_SUPPORT_H

#include "tests/support/loopback.h"
#include "tests/support/wait_until.h"
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "appsrc/BusinessSession.h"
#include "net/EventLoop.h"
#include "serverlog/ServerLog.h"
#include "tests/serverlog/log_capture.h"
#include "websocketsrc/MyWebSocketServer.h"

namespace wstest {

constexpr char kSampleKey[] = "dGhlIHNhbXBsZSBub25jZQ==";          // RFC 6455, section 1.3
constexpr char kSampleAccept[] = "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=";

using logcapture::waitUntil;

// The server log's debugger output written since the current test began.
inline std::string logText() { return logcapture::debugOutput(); }

using logcapture::countOf;

// Waits until every line queued before the call has been written by the log's writer thread.
inline bool drainLog() { return logcapture::drain(); }

using testsupport::freePort;

// Starts the log's capture once per process, at the main program's level 6 (CRITICAL and
// FATAL lines only) unless told otherwise.
inline void startLog(int logLevel = ServerLog::kFatal) {
  static bool started = false;
  if (started) return;
  started = true;
  logcapture::startLogCapture(logLevel);
}

inline bool canConnect(uint16_t port) {
  int fd = testsupport::connectTo(port);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// What the log held once the server was up: its start and the probe connection.
inline std::string& serverStartLog() {
  static std::string text;
  return text;
}

// Starts the log and the server thread once per process on a free port and returns the port,
// once the server accepts. serverThread is the thread's body (by default a base loop, init and
// the loop's run, as the program's server thread does). The threads run until the process exits.
inline uint16_t startServer(const std::function<void()>& serverThread = {}) {
  static uint16_t port = 0;
  if (port != 0) return port;
  startLog();
  port = freePort();
  MyWebSocketServer::setListenPortForTesting(port);
  std::function<void()> body = serverThread;
  if (!body) {
    body = [] {
      net::EventLoop loop;
      g_pServerLoop = &loop;
      MyWebSocketServer::getInstance()->init();
      loop.runLoop();
    };
  }
  std::thread(body).detach();
  waitUntil([] { return canConnect(port); });
  // The one probe connection that got through leaves a session behind until its close is seen,
  // and that session logs its disconnect only as it goes: wait for both, so that no test counts
  // the probe's line as one of its own.
  waitUntil([] { return MyWebSocketServer::getInstance()->sessionCount() == 0; });
  waitUntil([] { return drainLog() && countOf(logText(), "onDisconnect\n") >= 1; });
  serverStartLog() = logText();
  logcapture::markTestStart();  // the test that started the server sees none of it
  return port;
}

// The used flags of the client table, entry 0 first ("10100").
inline std::string usedEntries() {
  std::string s;
  pthread_mutex_lock(&g_mtxClientSlot);
  for (const ClientSlot& slot : g_astClientSlot) s += slot.used ? '1' : '0';
  pthread_mutex_unlock(&g_mtxClientSlot);
  return s;
}

// True when every entry is free and holds nulls and no session is left.
inline bool allReleased() {
  pthread_mutex_lock(&g_mtxClientSlot);
  bool free = true;
  for (const ClientSlot& slot : g_astClientSlot)
    free = free && slot.used == 0 && slot.session == nullptr && slot.clientInfo == nullptr;
  pthread_mutex_unlock(&g_mtxClientSlot);
  return free && MyWebSocketServer::getInstance()->sessionCount() == 0;
}

inline bool waitAllReleased() { return waitUntil(allReleased); }

// What the handshake stored in the session that holds a table entry for the client.
struct SessionView {
  bool found = false;
  int entry = -1;
  std::string path, query, userAgent;
  bool compress = false;
  HeaderMap headers;
};

inline SessionView findSession(const std::string& clientInfo) {
  SessionView v;
  pthread_mutex_lock(&g_mtxClientSlot);
  for (int i = 0; i < static_cast<int>(kMaxClients); ++i) {
    const ClientSlot& slot = g_astClientSlot[i];
    if (!slot.used || clientInfo != slot.clientInfo) continue;
    v.found = true;
    v.entry = i;
    v.path = slot.session->path();
    v.query = slot.session->query();
    v.userAgent = slot.session->userAgent();
    v.compress = slot.session->compress();
    v.headers = slot.session->headers();
  }
  pthread_mutex_unlock(&g_mtxClientSlot);
  return v;
}

// The answer goes out before the session takes its entry: wait for the entry.
inline SessionView sessionOf(const std::string& clientInfo) {
  SessionView v;
  waitUntil([&] { return (v = findSession(clientInfo)).found; }, 5000);
  return v;
}

inline std::string request(const std::string& extraHeaders = "", const std::string& key = kSampleKey) {
  return "GET /ws HTTP/1.1\r\nHost: 127.0.0.1:9988\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Key: " + key + "\r\nSec-WebSocket-Version: 13\r\n" + extraHeaders + "\r\n";
}

// A masked client frame.
inline std::string clientFrame(uint8_t first, const std::string& payload, bool masked = true) {
  std::string f(1, static_cast<char>(first));
  const uint64_t len = payload.size();
  char maskBit = masked ? static_cast<char>(0x80) : 0;
  if (len < 126) {
    f += static_cast<char>(maskBit | static_cast<char>(len));
  } else if (len <= 0xFFFF) {
    f += static_cast<char>(maskBit | 126);
    f += static_cast<char>(len >> 8);
    f += static_cast<char>(len & 0xFF);
  } else {
    f += static_cast<char>(maskBit | 127);
    for (int shift = 56; shift >= 0; shift -= 8) f += static_cast<char>((len >> shift) & 0xFF);
  }
  const unsigned char key[4] = {0x37, 0xFA, 0x21, 0x3D};
  if (masked) f.append(reinterpret_cast<const char*>(key), 4);
  for (size_t i = 0; i < payload.size(); ++i)
    f += masked ? static_cast<char>(payload[i] ^ key[i & 3]) : payload[i];
  return f;
}

// A blocking loopback client with timeouts.
class RawClient {
 public:
  explicit RawClient(uint16_t port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  }
  ~RawClient() { closeSocket(); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return connected_; }
  // "127.0.0.1:port" of this end: the server's clientInfo_ for this client.
  std::string localInfo() const {
    sockaddr_in addr{};
    socklen_t len = sizeof(addr);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    return "127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
  }
  void closeSocket() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

  bool sendAll(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }

  // Reads until n bytes are buffered; false on close or timeout.
  bool readAtLeast(size_t n, int timeoutMs = 5000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (in_.size() < n) {
      int left = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
      if (left <= 0 || !readSome(left)) return false;
    }
    return true;
  }

  // The answer up to its blank line; empty when the server closed or said nothing.
  std::string readAnswer(int timeoutMs = 5000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      size_t pos = in_.find("\r\n\r\n");
      if (pos != std::string::npos) {
        std::string answer = in_.substr(0, pos + 4);
        in_.erase(0, pos + 4);
        return answer;
      }
      int left = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
      if (left <= 0 || !readSome(left)) return std::string();
    }
  }

  bool handshake(const std::string& extraHeaders = "") {
    return sendAll(request(extraHeaders)) && readAnswer().find("101 Switching Protocols") != std::string::npos;
  }

  struct Frame {
    bool ok = false;
    uint8_t first = 0;  // FIN, RSV and opcode byte
    std::string payload;
    std::string wire;   // the frame's bytes as received
  };

  // One server frame (never masked).
  Frame readFrame(int timeoutMs = 5000) {
    Frame f;
    if (!readAtLeast(2, timeoutMs)) return f;
    size_t len = static_cast<unsigned char>(in_[1]) & 0x7F, h = 2;
    if (len == 126) {
      if (!readAtLeast(4, timeoutMs)) return f;
      len = (static_cast<size_t>(static_cast<unsigned char>(in_[2])) << 8) | static_cast<unsigned char>(in_[3]);
      h = 4;
    } else if (len == 127) {
      if (!readAtLeast(10, timeoutMs)) return f;
      len = 0;
      for (int i = 2; i < 10; ++i) len = (len << 8) | static_cast<unsigned char>(in_[i]);
      h = 10;
    }
    if (!readAtLeast(h + len, timeoutMs)) return f;
    f.ok = true;
    f.first = static_cast<uint8_t>(in_[0]);
    f.payload = in_.substr(h, len);
    f.wire = in_.substr(0, h + len);
    in_.erase(0, h + len);
    return f;
  }

  // True when the server closes the connection (end of stream or reset) within the time, with
  // nothing else arriving before.
  bool closedByServer(int timeoutMs = 5000) {
    size_t before = in_.size();
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      int left = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
      if (left <= 0) return false;
      if (!readSome(left)) return eof_ && in_.size() == before;
    }
  }

  // True when the server has closed the connection (end of stream or reset) by now; does not
  // wait and consumes nothing.
  bool goneNow() {
    if (eof_) return true;
    char c;
    ssize_t n = recv(fd_, &c, 1, MSG_PEEK | MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
  }

  // True when nothing arrives for the given time and the connection stays open.
  bool quietFor(int ms) {
    size_t before = in_.size();
    bool got = readSome(ms);
    return !got && !eof_ && in_.size() == before;
  }

  const std::string& pending() const { return in_; }

 private:
  bool readSome(int timeoutMs) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return false;
    char buf[65536];
    ssize_t n = recv(fd_, buf, sizeof(buf), 0);
    if (n <= 0) {
      eof_ = true;
      return false;
    }
    in_.append(buf, static_cast<size_t>(n));
    return true;
  }

  int fd_ = -1;
  bool connected_ = false;
  bool eof_ = false;
  std::string in_;
};

}  // namespace wstest

#endif
