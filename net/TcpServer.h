// A TCP server: accepts on its base loop, gives each accepted socket a TcpConnection on one of
// its I/O loops in turn, keeps every live connection in a map by name
// ("<name>:<ip:port>#<n>", n from 1, never reused) and forgets it when it closes.
//
// Thread safety: build, start and destroy on the base loop's thread; set the callbacks before
// start (connections made later get the new values). Destroying the server tears down every
// live connection on its loop and stops and joins the I/O loops.
#ifndef NET_TCPSERVER_H
#define NET_TCPSERVER_H

#include <atomic>
#include <cstddef>
#include <list>
#include <map>
#include <memory>
#include <string>

#include "net/Callbacks.h"

namespace net {

class Acceptor;
class EventLoop;
class EventLoopThreadPool;
class InetAddress;

class TcpServer {
 public:
  // Builds the acceptor and binds the address (FATAL "sockets::bindOrDie" when it cannot). The
  // socket does not listen yet: clients are refused until start.
  TcpServer(EventLoop* loop, const InetAddress& listenAddr, const std::string& name);
  ~TcpServer();
  TcpServer(const TcpServer&) = delete;
  TcpServer& operator=(const TcpServer&) = delete;

  void setConnectionCallback(const ConnectionCallback& cb) { connectionCallback_ = cb; }
  void setMessageCallback(const MessageCallback& cb) { messageCallback_ = cb; }
  void setWriteCompleteCallback(const WriteCompleteCallback& cb) { writeCompleteCallback_ = cb; }

  // Starts numThreads I/O loops (0: connections live on the base loop) and listens. A second
  // call does nothing. Base loop thread.
  void start(int numThreads);

  // The connections one loop takes: its select watches 64 descriptors per set, and the loop's
  // own wakeup takes one of them (the listening socket one more on the base loop). A connection
  // placed past that would never be read. When every loop is full (or the descriptors the
  // process may open run short), the oldest connection that its upper layer has not admitted
  // (TcpConnection::setAdmitted) is closed to make room, with a WARN line; when every
  // connection is admitted, the new one is closed.
  static size_t connectionsPerLoop(bool baseLoop);
  // The number of connections the server holds at most; known after start.
  size_t maxConnections() const { return maxConnections_; }

  const std::string& name() const { return name_; }
  const std::string& ipPort() const { return ipPort_; }

 private:
  void newConnection(int sockfd, const InetAddress& peerAddr);
  void removeConnection(const TcpConnectionPtr& conn);
  void removeConnectionInLoop(const TcpConnectionPtr& conn);
  void stop();
  EventLoop* pickLoopWithRoom();
  EventLoop* makeRoom();
  void forget(const TcpConnectionPtr& conn);

  EventLoop* loop_;
  const std::string ipPort_;
  const std::string name_;
  std::shared_ptr<Acceptor> acceptor_;
  std::shared_ptr<EventLoopThreadPool> threadPool_;
  ConnectionCallback connectionCallback_;
  MessageCallback messageCallback_;
  WriteCompleteCallback writeCompleteCallback_;
  std::atomic<int> started_{0};
  // Alive while the server is: removals queued on the base loop skip a server already gone.
  std::shared_ptr<int> lifeToken_ = std::make_shared<int>(0);
  // Base loop thread only.
  int nextConnId_ = 1;
  std::map<std::string, TcpConnectionPtr> connections_;
  // The connections that count towards the loops' room, oldest first (held weakly: the map stays
  // the only owner), and how many each loop holds; a connection closed to make room leaves both
  // at once.
  struct Placed {
    TcpConnection* conn;
    std::weak_ptr<TcpConnection> weak;
  };
  std::list<Placed> byAge_;
  std::map<EventLoop*, size_t> loopLoad_;
  size_t maxConnections_ = 0;
};

}  // namespace net

#endif
