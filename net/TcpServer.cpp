// A TCP server over an acceptor and a pool of I/O loops. See TcpServer.h.
#include "net/TcpServer.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <future>
#include <set>
#include <vector>

#include "net/Acceptor.h"
#include "net/EventLoop.h"
#include "net/EventLoopThreadPool.h"
#include "net/InetAddress.h"
#include "net/Sockets.h"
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

// Descriptors kept for everything else the process opens (files, devices, the display, the
// loops' wakeup pairs).
constexpr size_t kReservedDescriptors = 128;

size_t descriptorRoom() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
  return limit.rlim_cur > kReservedDescriptors ? limit.rlim_cur - kReservedDescriptors : 1;
}

}  // namespace

size_t TcpServer::connectionsPerLoop(bool baseLoop) { return WS_FD_SETSIZE - (baseLoop ? 2 : 1); }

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
  const size_t loops = numThreads > 0 ? static_cast<size_t>(numThreads) : 1;
  maxConnections_ = std::min(loops * connectionsPerLoop(numThreads <= 0),
                             descriptorRoom() > 3 * loops ? descriptorRoom() - 3 * loops : 1);
  std::shared_ptr<Acceptor> acceptor = acceptor_;
  loop_->runOrPost([acceptor] { acceptor->listen(); });
  started_.store(1);
}

void TcpServer::newConnection(int sockfd, const InetAddress& peerAddr) {
  loop_->checkLoopThread();
  EventLoop* ioLoop = pickLoopWithRoom();
  if (ioLoop == nullptr) ioLoop = makeRoom();
  if (ioLoop == nullptr) {
    SERVER_LOG(ServerLog::kWarn, kSource, "TcpServer::newConnection [%s] - no room, connection from %s closed",
               name_.c_str(), peerAddr.toIpPort().c_str());
    sockets::close(sockfd);
    return;
  }
  char buf[32];
  snprintf(buf, sizeof buf, ":%s#%d", ipPort_.c_str(), nextConnId_);
  ++nextConnId_;
  std::string connName = name_ + buf;
  SERVER_LOG(ServerLog::kDebug, kSource, "TcpServer::newConnection [%s] - new connection [%s] from %s", name_.c_str(),
             connName.c_str(), peerAddr.toIpPort().c_str());
  TcpConnectionPtr conn =
      std::make_shared<TcpConnection>(ioLoop, connName, sockfd, localAddressOf(sockfd), peerAddr);
  connections_[connName] = conn;
  byAge_.push_back({conn.get(), conn});
  ++loopLoad_[ioLoop];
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
  forget(conn);
  if (connections_.erase(conn->name()) == 0) {
    SERVER_LOG(ServerLog::kDebug, kSource,
               "TcpServer::removeConnectionInLoop [%s] - connection %s, connection does not exist.", name_.c_str(),
               conn->name().c_str());
    return;
  }
  TcpConnectionPtr copy = conn;
  conn->getLoop()->postFunctor([copy] { copy->teardown(); });
}

// The loops in their turn, skipping those that are full; null when all are, or when the
// server holds as many connections as the process has descriptors for.
EventLoop* TcpServer::pickLoopWithRoom() {
  if (byAge_.size() >= maxConnections_) return nullptr;
  for (size_t tries = std::max<size_t>(loopLoad_.size(), 1) + 1; tries > 0; --tries) {
    EventLoop* loop = threadPool_->pickLoop();
    if (loop == nullptr) return nullptr;
    if (loopLoad_[loop] < connectionsPerLoop(loop == loop_)) return loop;
  }
  return nullptr;
}

// Closes the oldest connection not admitted and returns its loop, whose room the new connection
// takes; null when every connection is admitted.
EventLoop* TcpServer::makeRoom() {
  for (auto it = byAge_.begin(); it != byAge_.end(); ++it) {
    TcpConnectionPtr victim = it->weak.lock();
    if (!victim || victim->admitted()) continue;
    SERVER_LOG(ServerLog::kWarn, kSource, "TcpServer::newConnection [%s] - no room, connection %s from %s closed",
               name_.c_str(), victim->name().c_str(), victim->peerAddress().toIpPort().c_str());
    EventLoop* loop = victim->getLoop();
    byAge_.erase(it);
    --loopLoad_[loop];
    loop->runOrPost([victim] { victim->closeNow(); });
    return loop;
  }
  return nullptr;
}

void TcpServer::forget(const TcpConnectionPtr& conn) {
  auto it = std::find_if(byAge_.begin(), byAge_.end(), [&conn](const Placed& p) { return p.conn == conn.get(); });
  if (it == byAge_.end()) return;
  byAge_.erase(it);
  --loopLoad_[conn->getLoop()];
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
