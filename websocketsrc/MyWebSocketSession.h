// One WebSocket session on one TCP connection: the opening handshake, then frames. The server
// (MyWebSocketServer) owns each session through a shared pointer and destroys it on its
// connection's loop thread once the connection has closed; the session keeps only a weak
// pointer to its connection.
//
// Thread safety: send may be called from any thread (it reads only compress_, fixed by the
// handshake before the session is published, and the weak connection_); everything else runs
// on the connection's loop thread.
#ifndef WEBSOCKETSRC_MYWEBSOCKETSESSION_H
#define WEBSOCKETSRC_MYWEBSOCKETSESSION_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "net/Callbacks.h"
#include "net/PageStorage.h"

namespace net {
class Buffer;
}

// Unread input (a request or one frame), a message collected over its frames and a compressed
// message's inflated size are cut off at this many bytes: the connection is closed.
constexpr size_t kMaxInputBytes = 52428800;  // 50 MiB
// The opening request, up to and including its blank line, must come within this many bytes ...
constexpr size_t kMaxRequestBytes = 16384;  // 16 KiB
// ... and within this many milliseconds of the connection's start; else the connection is closed.
constexpr int64_t kRequestTimeoutMs = 10000;
// A client told to go (the CLOSE "full") is closed this many milliseconds later if it has not
// closed by then.
constexpr int64_t kClosingGraceMs = 2000;

// Header names compare without regard to letter case, as HTTP has them.
struct HeaderNameLess {
  bool operator()(const std::string& a, const std::string& b) const;
};
using HeaderMap = std::map<std::string, std::string, HeaderNameLess>;

class MyWebSocketSession {
 public:
  // Keeps a weak pointer to conn and takes the peer's "a.b.c.d:port" as clientInfo_.
  explicit MyWebSocketSession(const net::TcpConnectionPtr& conn);
  virtual ~MyWebSocketSession();
  MyWebSocketSession(const MyWebSocketSession&) = delete;
  MyWebSocketSession& operator=(const MyWebSocketSession&) = delete;

  // Hooks, loop thread. onConnect runs after the 101 answer; onMessage gets each TEXT or BINARY
  // message (inflated when compressed) and its result is not used; onPing answers with an empty
  // PONG.
  virtual void onConnect() {}
  virtual void onDisconnect() {}
  virtual bool onMessage(const std::string& strClientMsg);
  virtual void onPing();
  virtual void onPong() {}

  const std::string& getClientInfo() const { return clientInfo_; }
  const std::weak_ptr<net::TcpConnection>& connection() const { return connection_; }

  // Starts the clock of the opening request: a connection not upgraded kRequestTimeoutMs from now
  // is closed. The server calls it when the connection comes up. Loop thread.
  void startRequestClock(const net::TcpConnectionPtr& conn);
  // Closes the connection kClosingGraceMs from now unless it has closed by then. Loop thread.
  void closeAfterGrace();

  // The connection's message callback: the handshake while not upgraded, then every complete
  // frame in the buffer. Closes the connection (closeNow) on a refused handshake, a protocol
  // failure, a client CLOSE, an opening request past kMaxRequestBytes, 50 MiB of unread input, or
  // when the unread input of all sessions together passes its bound and this session holds the
  // most (InputLedger.h). Loop thread.
  void onRead(const net::TcpConnectionPtr& conn, net::Buffer* buffer, Timestamp time);

  // Parses the upgrade request text (up to and including its blank line), answers 101 and calls
  // onConnect; false when the request is refused (nothing is sent). Loop thread.
  bool handleHandshake(const std::string& request, const net::TcpConnectionPtr& conn);

  // Decodes the frame at the front of the buffer, if complete, and hands a finished message to
  // processMessage. True when a frame was consumed or more bytes are needed; false when the
  // connection must close. Loop thread.
  bool decodeFrame(net::Buffer* buffer, const net::TcpConnectionPtr& conn);

  // Acts on a complete message by its opcode; false when the connection must close.
  bool processMessage(const std::string& message, uint8_t opcode, const net::TcpConnectionPtr& conn);

  // Sends one message as one unmasked frame, compressed for TEXT and BINARY while compress_ is
  // on. Dropped when the connection is gone or no longer connected. Any thread.
  void send(const std::string& message, uint8_t opcode);
  void send(const char* data, uint32_t len, uint8_t opcode);
  // Hands framed bytes to the connection. Any thread.
  void sendFrame(const char* data, size_t len);

  // Read-only views for the server's owner and tests.
  bool upgraded() const { return upgraded_; }
  bool compress() const { return compress_; }
  const std::string& path() const { return path_; }
  const std::string& query() const { return query_; }
  const std::string& userAgent() const { return userAgent_; }
  const HeaderMap& headers() const { return headers_; }

 protected:
  // Logs one WARN line, the first time only, for a connection closed over a limit. Loop thread.
  void warnOverLimit(const char* what);

 private:
  enum class Deadline { kRequest, kClosing };
  bool checkFields();
  void clearMessage();
  bool readRequest(const net::TcpConnectionPtr& conn, net::Buffer* buffer);
  void armDeadline(const net::TcpConnectionPtr& conn, int64_t delayMs, Deadline kind);

  // Constant after construction.
  const std::string clientInfo_;
  // Loop thread; compress_ is also read by send on other threads once the session is published.
  std::string userAgent_;
  bool upgraded_ = false;
  const std::weak_ptr<net::TcpConnection> connection_;
  HeaderMap headers_;
  std::string path_;
  std::string query_;
  // The fragments of the message being received; its storage goes back to the system when it
  // is freed, however large a client made it.
  std::basic_string<char, std::char_traits<char>, net::PageAllocator<char>> messageBuffer_;
  bool compress_ = false;
  // Bytes of the unread input already searched for the request's end.
  size_t requestScanned_ = 0;
  bool overLimitLogged_ = false;
};

#endif
