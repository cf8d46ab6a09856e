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

namespace net {
class Buffer;
}

// Unread input (a request or one frame), a message collected over its frames and a compressed
// message's inflated size are cut off at this many bytes: the connection is closed.
constexpr size_t kMaxInputBytes = 52428800;  // 50 MiB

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

  // The connection's message callback: the handshake while not upgraded, then every complete
  // frame in the buffer. Closes the connection (closeNow) on a refused handshake, a protocol
  // failure, a client CLOSE or 50 MiB of unread input. Loop thread.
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
  const std::map<std::string, std::string>& headers() const { return headers_; }

 private:
  bool checkFields();

  // Constant after construction.
  const std::string clientInfo_;
  // Loop thread; compress_ is also read by send on other threads once the session is published.
  std::string userAgent_;
  bool upgraded_ = false;
  const std::weak_ptr<net::TcpConnection> connection_;
  std::map<std::string, std::string> headers_;
  std::string path_;
  std::string query_;
  std::string messageBuffer_;
  bool compress_ = false;
  // Bytes of the unread input already searched for the request's end.
  size_t requestScanned_ = 0;
};

#endif
