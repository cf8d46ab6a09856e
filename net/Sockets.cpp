// Socket calls with the library's logging rules. See Sockets.h.
#include "net/Sockets.h"

#include <cstdlib>
#include <cstring>

#include "net/InetAddress.h"
#include "platform/winsock/winsock.h"
#include "serverlog/ServerLog.h"

namespace net {

namespace {
const char kSource[] = "net/Sockets";
}

namespace sockets {

// The failure is only logged, and callers get no result.
void close(int fd) {
  if (closesocket(fd) != 0) {
    int error = WSAGetLastError();
    SERVER_LOG(ServerLog::kSyse, kSource, "sockets::close, fd=%d, errno=%d, errorinfo=%s", fd, error, strerror(error));
  }
}

void bindOrDie(int fd, const InetAddress& addr) {
  if (bind(fd, reinterpret_cast<const sockaddr*>(&addr.sockAddr()), sizeof(sockaddr_in)) != 0) {
    SERVER_LOG(ServerLog::kFatal, kSource, "sockets::bindOrDie");
    abort();  // reached only when the level filters FATAL lines out
  }
}

void listenOrDie(int fd) {
  if (listen(fd, SOMAXCONN) != 0) {
    SERVER_LOG(ServerLog::kFatal, kSource, "sockets::listenOrDie");
    abort();
  }
}

void shutdownWrite(int fd) {
  if (shutdown(fd, SD_SEND) != 0) SERVER_LOG(ServerLog::kSyse, kSource, "sockets::shutdownWrite");
}

void fromIpPort(const std::string& ip, uint16_t port, InetAddress* out) {
  sockaddr_in* addr = out->mutableSockAddr();
  memset(addr, 0, sizeof *addr);
  addr->sin_family = AF_INET;
  // The address structure holds the port in network byte order: 8080 is 0x1F90, stored as the
  // bytes 1F 90.
  addr->sin_port = htons(port);
  if (inet_pton(AF_INET, ip.c_str(), &addr->sin_addr) != 1) {
    addr->sin_addr.s_addr = 0;
    SERVER_LOG(ServerLog::kSyse, kSource, "sockets::fromIpPort");
  }
}

void setNonBlocking(int fd) {
  u_long on = 1;
  ioctlsocket(fd, FIONBIO, &on);
}

}  // namespace sockets

// The descriptor number may be reused by the system right after this, so nothing may still use it,
// and no second Socket may own it.
Socket::~Socket() { sockets::close(sockfd_); }

int Socket::accept(InetAddress* peer) {
  sockaddr_in addr;
  memset(&addr, 0, sizeof addr);
  socklen_t len = sizeof addr;
  int fd = ::accept(sockfd_, reinterpret_cast<sockaddr*>(&addr), &len);
  if (fd >= 0) {
    // The loop thread serves many connections: a blocking read or write on one of them would hold
    // up the others.
    sockets::setNonBlocking(fd);
    *peer->mutableSockAddr() = addr;
  }
  return fd;
}

}  // namespace net
