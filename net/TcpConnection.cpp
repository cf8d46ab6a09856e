// One TCP connection on its I/O loop. See TcpConnection.h.
#include "net/TcpConnection.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "net/Channel.h"
#include "net/EventLoop.h"
#include "net/Sockets.h"
#include "platform/winsock/winsock.h"
#include "serverlog/ServerLog.h"

namespace net {

namespace {

const char kSource[] = "net/TcpConnection";

// One send call takes at most INT_MAX bytes; the rest stays buffered for the next one.
int sendSome(int fd, const void* data, size_t len) {
  // The clamp keeps the length positive after the cast to int: with 3 GiB waiting, the call offers
  // 2147483647 bytes and the caller keeps what was not taken.
  return ws_send(fd, data, static_cast<int>(std::min<size_t>(len, INT_MAX)), 0);
}

}  // namespace

const char* stateName(int state) {
  switch (state) {
    case kDisconnected: return "kDisconnected";
    case kConnecting: return "kConnecting";
    case kConnected: return "kConnected";
    case kDisconnecting: return "kDisconnecting";
    default: return "unknown state";
  }
}

// handleClose and teardown store kDisconnected before they run the connection callback, which is
// why this prints DOWN for them and UP from establish.
void logConnectionChange(const TcpConnectionPtr& conn) {
  SERVER_LOG(ServerLog::kDebug, kSource, "%s -> %s is %s", conn->localAddress().toIpPort().c_str(),
             conn->peerAddress().toIpPort().c_str(), conn->connected() ? "UP" : "DOWN");
}

// Consuming everything keeps the input buffer from growing when no one reads the messages.
void discardMessage(const TcpConnectionPtr&, Buffer* buffer, Timestamp) { buffer->consume(buffer->readableBytes()); }

TcpConnection::TcpConnection(EventLoop* loop, const std::string& name, int sockfd, const InetAddress& localAddr,
                             const InetAddress& peerAddr)
    : loop_(loop),
      name_(name),
      state_(kConnecting),
      socket_(std::make_shared<Socket>(sockfd)),
      channel_(std::make_shared<Channel>(loop, sockfd)),
      localAddr_(localAddr),
      peerAddr_(peerAddr),
      highWaterMark(kHighWaterMark) {
  // The handlers capture a plain this: shared_from_this cannot be used before a shared_ptr owns
  // the object, and a strong reference held by channel_ would form a cycle that keeps the
  // connection alive.
  channel_->setReadCallback([this](Timestamp time) { handleRead(time); });
  channel_->setWriteCallback([this] { handleWrite(); });
  channel_->setHangUpCallback([this] { handleClose(); });
  channel_->setErrorCallback([this] { handleError(); });
  SERVER_LOG(ServerLog::kDebug, kSource, "TcpConnection::ctor[%s] at %p fd=%d", name_.c_str(), static_cast<void*>(this),
             sockfd);
}

TcpConnection::~TcpConnection() {
  SERVER_LOG(ServerLog::kDebug, kSource, "TcpConnection::dtor[%s] at %p fd=%d state=%s", name_.c_str(),
             static_cast<void*>(this), channel_->fd(), stateName(state_.load()));
}

void TcpConnection::send(const void* data, size_t len) {
  if (state_.load() != kConnected) return;
  if (loop_->isInLoopThread()) {
    sendInLoop(data, len);
    return;
  }
  // The caller's memory may be gone by the time the loop runs the write, so the queued call owns
  // its bytes.
  std::string copy(static_cast<const char*>(data), len);
  TcpConnectionPtr self = shared_from_this();
  loop_->runOrPost([self, copy = std::move(copy)] { self->sendInLoop(copy); });
}

void TcpConnection::send(const std::string& message) { send(message.data(), message.size()); }

void TcpConnection::sendInLoop(const std::string& message) { sendInLoop(message.data(), message.size()); }

// Writes straight to the socket when nothing is waiting, and buffers what the socket did not take
// for handleWrite to send. Only kDisconnected drops the data here: a write queued by send before
// closeNow still goes out if it runs before the close.
void TcpConnection::sendInLoop(const void* data, size_t len) {
  loop_->checkLoopThread();
  if (state_.load() == kDisconnected) {
    SERVER_LOG(ServerLog::kWarn, kSource, "disconnected, give up writing");
    return;
  }
  size_t written = 0;
  size_t remaining = len;
  // With output already waiting, a direct write would overtake the older bytes, so new data then
  // goes behind them in the buffer.
  if (!channel_->isWriting() && outputBuffer_.readableBytes() == 0) {
    int n = sendSome(channel_->fd(), data, len);
    if (n >= 0) {
      written = static_cast<size_t>(n);
      remaining = len - written;
      if (remaining == 0) {
        if (writeCompleteCallback_) {
          TcpConnectionPtr self = shared_from_this();
          // The callback is queued, not called here, so a callback that sends again does not nest
          // inside this send.
          loop_->postFunctor([self] { self->writeCompleteCallback_(self); });
        }
        return;
      }
    } else {
      int error = WSAGetLastError();
      // A full socket buffer is no failure: written is still 0, and all of the data goes to the
      // output buffer.
      if (error != WSAEWOULDBLOCK) {
        SERVER_LOG(ServerLog::kSyse, kSource, "TcpConnection::sendInLoop");
        if (error == WSAESHUTDOWN || error == WSAECONNRESET) return;
      }
    }
  }
  if (remaining == 0) return;
  const size_t old = outputBuffer_.readableBytes();
  // Fires only when the waiting output crosses the mark from below. With a 64 MiB mark, going from
  // 60 to 70 MiB queues the callback with 70 MiB; going on from 70 to 80 MiB does not. It can fire
  // again after the output has drained below the mark.
  if (old + remaining >= highWaterMark && old < highWaterMark && highWaterCallback_) {
    TcpConnectionPtr self = shared_from_this();
    const size_t total = old + remaining;
    loop_->postFunctor([self, total] { self->highWaterCallback_(self, total); });
  }
  // After a partial write only the tail is kept: if 4000 of 10000 bytes went out, 6000 are
  // appended from offset 4000.
  outputBuffer_.append(static_cast<const char*>(data) + written, remaining);
  if (!channel_->isWriting()) channel_->enableWriting();
}

void TcpConnection::handleWrite() {
  loop_->checkLoopThread();
  if (!channel_->isWriting()) {
    SERVER_LOG(ServerLog::kDebug, kSource, "Connection fd = %d  is down, no more writing", channel_->fd());
    return;
  }
  int n = sendSome(channel_->fd(), outputBuffer_.peek(), outputBuffer_.readableBytes());
  if (n <= 0) {
    SERVER_LOG(ServerLog::kSyse, kSource, "TcpConnection::handleWrite");
    handleClose();
    return;
  }
  outputBuffer_.consume(static_cast<size_t>(n));
  if (outputBuffer_.readableBytes() != 0) return;
  outputBuffer_.releaseIfEmpty(kReleaseThreshold);
  // A socket with free send space is reported writable by every select, so keeping write interest
  // with nothing to send would make the loop spin.
  channel_->disableWriting();
  if (writeCompleteCallback_) {
    TcpConnectionPtr self = shared_from_this();
    loop_->postFunctor([self] { self->writeCompleteCallback_(self); });
  }
  if (state_.load() == kDisconnecting && !channel_->isWriting()) sockets::shutdownWrite(socket_->fd());
}

// Bytes that the message callback leaves in the input buffer stay there, and the next read adds to
// them, so a message may arrive in pieces. A result of 0 means that the peer has ended its stream.
void TcpConnection::handleRead(Timestamp pollTime) {
  loop_->checkLoopThread();
  int savedError = 0;
  int n = inputBuffer_.readFromSocket(channel_->fd(), &savedError);
  if (n > 0) {
    if (messageCallback_) messageCallback_(shared_from_this(), &inputBuffer_, pollTime);
    inputBuffer_.releaseIfEmpty(kReleaseThreshold);
  } else if (n == 0) {
    handleClose();
  } else {
    SERVER_LOG(ServerLog::kSyse, kSource, "TcpConnection::handleRead");
    handleError();
  }
}

void TcpConnection::handleError() {
  int error = 0;
  socklen_t len = sizeof error;
  // Reading SO_ERROR also clears it, so it is fetched once and kept for the log. If the query
  // itself fails, its own error is logged instead.
  if (getsockopt(channel_->fd(), SOL_SOCKET, SO_ERROR, &error, &len) != 0) error = WSAGetLastError();
  SERVER_LOG(ServerLog::kDebug, kSource, "TcpConnection::%s handleError [%d] - SO_ERROR = %s", name_.c_str(), error,
             strerror(error));
  handleClose();
}

// End of stream, hang-up, errors, failed writes and the queued close all lead here, and more than
// one may occur for the same connection. The first stores kDisconnected and the later ones return
// at once, so the callbacks run once.
void TcpConnection::handleClose() {
  if (state_.load() == kDisconnected) return;
  loop_->checkLoopThread();
  SERVER_LOG(ServerLog::kDebug, kSource, "fd = %d  state = %s", channel_->fd(), stateName(state_.load()));
  state_.store(kDisconnected);
  channel_->disableAll();
  // The close callback makes the server drop its reference; this one keeps the object alive until
  // the function returns.
  TcpConnectionPtr self = shared_from_this();
  if (connectionCallback_) connectionCallback_(self);
  // This comes last because it starts the removal: the server erases the connection and queues
  // teardown, which finds kDisconnected and only takes the channel out of the poller.
  if (closeCallback_) closeCallback_(self);
}

void TcpConnection::closeNow() {
  int state = state_.load();
  if (state != kConnected && state != kDisconnecting) return;
  // From here on send drops new data. A second call before the close runs only queues another one,
  // which finds kDisconnected and does nothing.
  state_.store(kDisconnecting);
  TcpConnectionPtr self = shared_from_this();
  // The close is posted even on the loop's thread, since the caller may be inside this
  // connection's message callback and handleRead still has work to do after it.
  loop_->postFunctor([self] { self->closeNowInLoop(); });
}

void TcpConnection::closeNowInLoop() {
  loop_->checkLoopThread();
  int state = state_.load();
  if (state == kConnected || state == kDisconnecting) handleClose();
}

void TcpConnection::establish() {
  loop_->checkLoopThread();
  if (state_.load() != kConnecting) return;
  // The state is set before reading starts, so that a failure below goes through handleClose as
  // for a live connection, and the callback sees connected() as true.
  state_.store(kConnected);
  channel_->setOwner(weak_from_this());
  if (!channel_->enableReading()) {
    SERVER_LOG(ServerLog::kError, kSource, "enableReading failed.");
    handleClose();
    return;
  }
  if (connectionCallback_) connectionCallback_(shared_from_this());
}

// Runs after handleClose, when the end has already been reported, or straight from the server's
// stop, when this function reports it. The close callback is not called, as the server has already
// let the connection go.
void TcpConnection::teardown() {
  loop_->checkLoopThread();
  // A connection whose close is still queued (kDisconnecting) is as live as a connected one: left
  // as it is, its channel would keep its interest, stay in the poller past the connection's end
  // and be polled after it is gone. The queued close then finds kDisconnected and does nothing.
  const int state = state_.load();
  if (state == kConnected || state == kDisconnecting) {
    state_.store(kDisconnected);
    channel_->disableAll();
    if (connectionCallback_) connectionCallback_(shared_from_this());
  }
  // The interest must be gone by now, because SelectPoller::removeChannel ignores a channel that
  // still has some.
  channel_->remove();
}

}  // namespace net
