#include "websocketsrc/MyWebSocketServer.h"

#include <functional>
#include <thread>

#include "appsrc/BusinessSession.h"
#include "net/EventLoop.h"
#include "net/InetAddress.h"
#include "net/TcpConnection.h"
#include "net/TcpServer.h"
#include "serverlog/ServerLog.h"

net::EventLoop* g_pServerLoop = nullptr;

namespace {

const char kSource[] = "websocketsrc/MyWebSocketServer";
uint16_t g_u16ListenPort = MyWebSocketServer::kPort;

}  // namespace

MyWebSocketServer* MyWebSocketServer::getInstance() {
  static MyWebSocketServer* instance = new MyWebSocketServer;
  return instance;
}

void MyWebSocketServer::setListenPortForTesting(uint16_t port) { g_u16ListenPort = port; }

bool MyWebSocketServer::init() {
  net::InetAddress listenAddr("0.0.0.0", g_u16ListenPort);
  tcpServer_ = std::make_shared<net::TcpServer>(g_pServerLoop, listenAddr, "MY-WEBSOCKET-SERVER");
  tcpServer_->setConnectionCallback([this](const net::TcpConnectionPtr& conn) { onConnection(conn); });
  tcpServer_->start(static_cast<int>(std::thread::hardware_concurrency()) + 2);
  return true;
}

void MyWebSocketServer::onConnection(net::TcpConnectionPtr conn) {
  if (!conn->connected()) {
    onDisconnected(conn);
    return;
  }
  auto session = std::make_shared<BusinessSession>(conn);
  MyWebSocketSession* plain = session.get();
  conn->setMessageCallback([plain](const net::TcpConnectionPtr& c, net::Buffer* buffer, Timestamp time) {
    plain->onRead(c, buffer, time);
  });
  session->startRequestClock(conn);
  std::lock_guard<std::mutex> lock(sessionsMutex_);
  sessions_.push_back(std::move(session));
}

void MyWebSocketServer::onDisconnected(const net::TcpConnectionPtr& conn) {
  std::lock_guard<std::mutex> lock(sessionsMutex_);
  for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
    net::TcpConnectionPtr own = (*it)->connection().lock();
    if (!own || own != conn) continue;
    (*it)->onDisconnect();
    SERVER_LOG(ServerLog::kInfo, kSource, "client: [%s] disconnected, session: %p", (*it)->getClientInfo().c_str(),
               static_cast<void*>(it->get()));
    sessions_.erase(it);
    return;
  }
  SERVER_LOG(ServerLog::kError, kSource, "Unable to find session, conn = %p\n", static_cast<void*>(conn.get()));
}

size_t MyWebSocketServer::sessionCount() {
  std::lock_guard<std::mutex> lock(sessionsMutex_);
  return sessions_.size();
}
