// One accepted TCP connection on one I/O loop: reads into an input buffer handed to the message
// callback, writes directly or through an output buffer, and runs four states
// (kConnecting -> kConnected -> kDisconnecting -> kDisconnected). Always owned through a
// TcpConnectionPtr; every call it queues holds one, so it outlives the call.
//
// Thread safety: send, connected and the plain getters from any thread; closeNow, establish,
// teardown and the handlers on the connection's loop thread; the setters on the server's base
// loop before establish is queued, or on the connection's loop afterwards.
#ifndef NET_TCPCONNECTION_H
#define NET_TCPCONNECTION_H

#include <atomic>
#include <memory>
#include <string>

#include "net/Buffer.h"
#include "net/Callbacks.h"
#include "net/InetAddress.h"

namespace net {

class Channel;
class EventLoop;
class Socket;

enum ConnectionState : int {
  kDisconnected = 0,
  kConnecting = 1,
  kConnected = 2,
  kDisconnecting = 3,
};

// "kDisconnected", "kConnecting", "kConnected", "kDisconnecting", else "unknown state".
const char* stateName(int state);

class TcpConnection : public std::enable_shared_from_this<TcpConnection> {
 public:
  // Output waiting at or past this many bytes queues the high-water callback.
  static constexpr size_t kHighWaterMark = 64 * 1024 * 1024;
  // A buffer that has grown past this and is empty again after a read or a write gives its
  // storage back to the system at once, not only when the connection ends.
  static constexpr size_t kReleaseThreshold = 1024 * 1024;

  // sockfd: an accepted socket in non-blocking mode, owned from now on.
  TcpConnection(EventLoop* loop, const std::string& name, int sockfd, const InetAddress& localAddr,
                const InetAddress& peerAddr);
  ~TcpConnection();
  TcpConnection(const TcpConnection&) = delete;
  TcpConnection& operator=(const TcpConnection&) = delete;

  // Sends while kConnected (else drops silently): at once on the loop's thread, otherwise the
  // bytes are copied and the write is queued on the loop.
  void send(const void* data, size_t len);
  void send(const std::string& message);
  // Queues a close that does not wait for pending output. Loop thread.
  void closeNow();

  // Queued once by the server: kConnected, reading on, connection callback.
  void establish();
  // Queued once when the server lets the connection go: a live connection (kConnected, or
  // kDisconnecting with its close still queued) goes down and reports it; the channel leaves the
  // poller.
  void teardown();

  bool connected() const { return state_.load() == kConnected; }
  // Marks the connection as one its upper layer has let in (a client past its opening request):
  // the server never closes such a connection to make room for a new one. Any thread.
  void setAdmitted() { admitted_.store(true); }
  bool admitted() const { return admitted_.load(); }
  const std::string& name() const { return name_; }
  EventLoop* getLoop() const { return loop_; }
  const InetAddress& localAddress() const { return localAddr_; }
  const InetAddress& peerAddress() const { return peerAddr_; }

  void setConnectionCallback(const ConnectionCallback& cb) { connectionCallback_ = cb; }
  void setMessageCallback(const MessageCallback& cb) { messageCallback_ = cb; }
  void setWriteCompleteCallback(const WriteCompleteCallback& cb) { writeCompleteCallback_ = cb; }
  void setHighWaterCallback(const HighWaterCallback& cb) { highWaterCallback_ = cb; }
  void setCloseCallback(const CloseCallback& cb) { closeCallback_ = cb; }

 private:
  void sendInLoop(const void* data, size_t len);
  void sendInLoop(const std::string& message);
  void closeNowInLoop();
  void handleRead(Timestamp pollTime);
  void handleWrite();
  void handleClose();
  void handleError();

  // Constant after construction.
  EventLoop* const loop_;
  const std::string name_;
  // Written on the loop thread (after construction), read from any thread.
  std::atomic<int> state_;
  std::atomic<bool> admitted_{false};
  // Loop thread only.
  std::shared_ptr<Socket> socket_;
  std::shared_ptr<Channel> channel_;
  const InetAddress localAddr_;
  const InetAddress peerAddr_;
  ConnectionCallback connectionCallback_;
  MessageCallback messageCallback_;
  WriteCompleteCallback writeCompleteCallback_;
  HighWaterCallback highWaterCallback_;
  CloseCallback closeCallback_;
  const size_t highWaterMark;
  Buffer inputBuffer_;
  Buffer outputBuffer_;
};

}  // namespace net

#endif
