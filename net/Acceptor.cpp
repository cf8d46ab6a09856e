// The listening socket of a server. See Acceptor.h.
#include "net/Acceptor.h"

#include "net/Channel.h"
#include "net/EventLoop.h"
#include "net/InetAddress.h"
#include "platform/winsock/winsock.h"
#include "serverlog/ServerLog.h"

namespace net {

namespace {

// Binds a listening socket on construction, watches it once listen() is called, and turns each
// readable event into at most one accepted connection. The channel's read callback leads to
// handleRead, which passes the new descriptor on.
const char kSource[] = "net/Acceptor";

int createNonBlockingSocket() {
  int fd = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockets::setNonBlocking(fd);
  return fd;
}

}  // namespace

Acceptor::Acceptor(EventLoop* loop, const InetAddress& listenAddr)
    : loop_(loop),
      acceptSocket_(createNonBlockingSocket()),
      acceptChannel_(std::make_shared<Channel>(loop, acceptSocket_.fd())) {
  int on = 1;
  // Has to precede the bind, which is when the option is consulted.
  setsockopt(acceptSocket_.fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockets::bindOrDie(acceptSocket_.fd(), listenAddr);
  // The lambda holds a bare this, which is why the destructor disables and removes the channel
  // before any member goes.
  acceptChannel_->setReadCallback([this](Timestamp time) { handleRead(time); });
}

Acceptor::~Acceptor() {
  acceptChannel_->disableAll();
  acceptChannel_->remove();
  newConnectionCallback_ = nullptr;
  acceptChannel_.reset();
  // acceptSocket_ closes the listening descriptor as the last member to go.
}

void Acceptor::listen() {
  loop_->checkLoopThread();
  listening_ = true;
  sockets::listenOrDie(acceptSocket_.fd());
  // Reading is enabled last, so events are watched for only once the socket listens.
  acceptChannel_->enableReading();
}

void Acceptor::handleRead(Timestamp) {
  loop_->checkLoopThread();
  InetAddress peer;
  int fd = acceptSocket_.accept(&peer);
  if (fd < 0) {
    SERVER_LOG(ServerLog::kSyse, kSource, "in Acceptor::handleRead");
    return;
  }
  SERVER_LOG(ServerLog::kDebug, kSource, "Accepts of %s", peer.toIpPort().c_str());
  if (newConnectionCallback_) {
    // The callback takes over fd: nothing here closes it afterwards.
    newConnectionCallback_(fd, peer);
  } else {
    sockets::close(fd);
  }
}

}  // namespace net
