// The listening socket of a server with its channel on the base loop: accepts one connection per
// readable event and hands the descriptor to the new-connection callback (or closes it).
//
// Thread safety: the base loop's thread (listen, handleRead and the destructor check it).
#ifndef NET_ACCEPTOR_H
#define NET_ACCEPTOR_H

#include <functional>
#include <memory>

#include "net/Sockets.h"
#include "net/Timestamp.h"

namespace net {

class Channel;
class EventLoop;
class InetAddress;

class Acceptor {
 public:
  using NewConnectionCallback = std::function<void(int sockfd, const InetAddress& peer)>;

  // Makes a non-blocking IPv4 TCP socket with SO_REUSEADDR and binds it (FATAL when it cannot).
  Acceptor(EventLoop* loop, const InetAddress& listenAddr);
  ~Acceptor();
  Acceptor(const Acceptor&) = delete;
  Acceptor& operator=(const Acceptor&) = delete;

  void setNewConnectionCallback(NewConnectionCallback cb) { newConnectionCallback_ = std::move(cb); }
  // Listens (FATAL when it cannot) and watches the socket for connections.
  void listen();
  bool listening() const { return listening_; }
  void handleRead(Timestamp);

 private:
  EventLoop* loop_;
  Socket acceptSocket_;
  std::shared_ptr<Channel> acceptChannel_;
  NewConnectionCallback newConnectionCallback_;
  bool listening_ = false;
};

}  // namespace net

#endif
