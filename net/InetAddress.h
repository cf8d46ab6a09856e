// An IPv4 socket address, exactly a sockaddr_in; a plain value.
#ifndef NET_INETADDRESS_H
#define NET_INETADDRESS_H

#include <netinet/in.h>

#include <cstdint>
#include <string>

namespace net {

class InetAddress {
 public:
  // 0.0.0.0 port 0.
  InetAddress();
  // Through sockets::fromIpPort: an unreadable ip logs SYSE and leaves 0.0.0.0.
  InetAddress(const std::string& ip, uint16_t port);
  explicit InetAddress(const sockaddr_in& addr) : addr_(addr) {}

  // Dotted address, ":", port in decimal, e.g. "127.0.0.1:9988".
  std::string toIpPort() const;
  uint16_t port() const { return ntohs(addr_.sin_port); }

  const sockaddr_in& sockAddr() const { return addr_; }
  sockaddr_in* mutableSockAddr() { return &addr_; }

 private:
  sockaddr_in addr_;
};

static_assert(sizeof(InetAddress) == 16, "an InetAddress is passed to bind and accept as is");

}  // namespace net

#endif
