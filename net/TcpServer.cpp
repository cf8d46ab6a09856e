// A TCP server over an acceptor and a pool of I/O loops. See TcpServer.h.
#include "net/TcpServer.h"

#include <cstdio>
#include <cstring>
#include <future>
#include <set>
#include <vector>

#include "net/Acceptor.h"
#include "net/EventLoop.h"
#include "net/EventLoopThreadPool.h"
#include "net/InetAddress.h"
#include "net/TcpConnection.h"
#include "platform/winsock/winsock.h"
#include "serverlog/ServerLog.h"

namespace net {

namespace {

const char kSource[] = "net/TcpServer";

InetAddress localAddressOf(int sockfd) {
  InetAddress local;
  sockaddr_in* addr = local.mutableSockAddr();
  memset(addr, 0, sizeof *addr);
  socklen_t len = sizeof *addr;
  getsockname(sockfd, reinterpret_cast<sockaddr*>(addr), &len);  // a failure leaves 0.0.0.0:0
  return local;
}

}  // namespace

TcpServer::TcpServer(EventLoop* loop, const InetAddress& listenAddr, const std::string& name)
    : loop_(loop),
      ipPort_(listenAddr.toIpPort()),
      name_(name),
      acceptor_(std::make_shared<Acceptor>(loop, listenAddr)),
      connectionCallback_(logConnectionChange),
      messageCallback_(discardMessage) {
  acceptor_->setNewConnectionCallback(
      [this](int sockfd, const InetAddress& peerAddr) { newConnection(sockfd, peerAddr); });
}

TcpServer::~TcpServer() {
  loop_->checkLoopThread();
  SERVER_LOG(ServerLog::kDebug, kSource, "TcpServer::~TcpServer [%s] destructing", name_.c_str());
  stop();
}

void TcpServer::start(int numThreads) {
  if (started_.load() != 0) return;
  threadPool_ = std::make_shared<EventLoopThreadPool>(loop_, "");
  threadPool_->setThreadCount(numThreads);
  threadPool_->start(ThreadInitCallback());
  std::shared_ptr<Acceptor> acceptor = acceptor_;
  loop_->runOrPost([acceptor] { acceptor->listen(); });
  started_.store(1);
}

void TcpServer::newConnection(int sockfd, const InetAddress& peerAddr) {
  loop_->checkLoopThread();
  EventLoop* ioLoop = threadPool_->pickLoop();
  char buf[32];
  snprintf(buf, sizeof buf, ":%s#%d", ipPort_.c_str(), nextConnId_);
  ++nextConnId_;
  std::string connName = name_ + buf;
  SERVER_LOG(ServerLog::kDebug, kSource, "TcpServer::newConnection [%s] - new connection [%s] from %s", name_.c_str(),
             connName.c_str(), peerAddr.toIpPort().c_str());
  TcpConnectionPtr conn =
      std::make_shared<TcpConnection>(ioLoop, connName, sockfd, localAddressOf(sockfd), peerAddr);
  connections_[connName] = conn;
  conn->setConnectionCallback(connectionCallback_);
  conn->setMessageCallback(messageCallback_);
  conn->setWriteCompleteCallback(writeCompleteCallback_);
  conn->setCloseCallback([this](const TcpConnectionPtr& c) { removeConnection(c); });
  ioLoop->runOrPost([conn] { conn->establish(); });
}

void TcpServer::removeConnection(const TcpConnectionPtr& conn) {
  TcpConnectionPtr copy = conn;
  std::weak_ptr<int> alive = lifeToken_;
  // The call may wait in the base loop's queue past the server's destruction: it then does
  // nothing (both run on the base loop's thread).
  loop_->runOrPost([this, copy, alive] {
    if (!alive.expired()) removeConnectionInLoop(copy);
  });
}

void TcpServer::removeConnectionInLoop(const TcpConnectionPtr& conn) {
  loop_->checkLoopThread();
  SERVER_LOG(ServerLog::kDebug, kSource, "TcpServer::removeConnectionInLoop [%s] - connection %s", name_.c_str(),
             conn->name().c_str());
  if (connections_.erase(conn->name()) == 0) {
    SERVER_LOG(ServerLog::kDebug, kSource,
               "TcpServer::removeConnectionInLoop [%s] - connection %s, connection does not exist.", name_.c_str(),
               conn->name().c_str());
    return;
  }
  TcpConnectionPtr copy = conn;
  conn->getLoop()->postFunctor([copy] { copy->teardown(); });
}

void TcpServer::stop() {
  if (started_.load() == 0) return;
  std::set<EventLoop*> ioLoops;
  for (auto& entry : connections_) {
    TcpConnectionPtr conn = std::move(entry.second);
    entry.second.reset();
    if (!conn) continue;
    conn->getLoop()->runOrPost([conn] { conn->teardown(); });
    if (conn->getLoop() != loop_) ioLoops.insert(conn->getLoop());
  }
  // A loop asked to quit returns before it runs what is still queued: wait until each I/O loop
  // has run the teardowns queued for it, so that every live connection reports its end.
  std::vector<std::future<void>> done;
  for (EventLoop* ioLoop : ioLoops) {
    auto barrier = std::make_shared<std::promise<void>>();
    done.push_back(barrier->get_future());
    ioLoop->postFunctor([barrier] { barrier->set_value(); });
  }
  for (auto& f : done) f.wait();
  threadPool_.reset();  // stops every I/O loop, in the pool's order, and joins its thread
  started_.store(0);
}

}  // namespace net
