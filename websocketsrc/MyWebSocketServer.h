// The WebSocket server of the main program: one object, made on the first getInstance and never
// destroyed, owning the TCP server on 0.0.0.0 port 9988 and the list of live sessions (one
// BusinessSession per connection, in order of connection).
//
// Thread safety: getInstance and init on the base loop's thread; onConnection and
// onDisconnected on the I/O loop thread of the connection concerned (several at once for
// different connections); sessions_ is guarded by sessionsMutex_, which is taken before the
// client-table mutex.
#ifndef WEBSOCKETSRC_MYWEBSOCKETSERVER_H
#define WEBSOCKETSRC_MYWEBSOCKETSERVER_H

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>

#include "net/Callbacks.h"

namespace net {
class EventLoop;
class TcpServer;
}  // namespace net
class BusinessSession;

// The server's base loop, set by the server thread before it calls init.
extern net::EventLoop* g_pServerLoop;

class MyWebSocketServer {
 public:
  static constexpr uint16_t kPort = 9988;

  static MyWebSocketServer* getInstance();

  // Builds the TCP server "MY-WEBSOCKET-SERVER" on g_pServerLoop, listening on 0.0.0.0 port
  // 9988, and starts it with hardware concurrency + 2 I/O loops. Base loop thread, before the
  // loop runs. A port that cannot be bound stops the process (FATAL). Returns true.
  bool init();

  // The TCP server's connection callback: a new session for a connection that came up, the
  // session's removal for one that went down.
  void onConnection(net::TcpConnectionPtr conn);
  void onDisconnected(const net::TcpConnectionPtr& conn);

  // The number of live sessions. Any thread.
  size_t sessionCount();

  // Test programs listen on a free port of their own so that they can run side by side; the
  // program never calls this. Before init.
  static void setListenPortForTesting(uint16_t port);

 private:
  MyWebSocketServer() = default;

  std::shared_ptr<net::TcpServer> tcpServer_;
  std::list<std::shared_ptr<BusinessSession>> sessions_;  // guarded by sessionsMutex_
  std::mutex sessionsMutex_;
};

#endif
