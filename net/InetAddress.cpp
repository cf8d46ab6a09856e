#include "net/InetAddress.h"

#include <cstdio>
#include <cstring>

#include "net/Sockets.h"
#include "platform/winsock/winsock.h"

namespace net {

InetAddress::InetAddress() {
  memset(&addr_, 0, sizeof addr_);
  addr_.sin_family = AF_INET;
}

InetAddress::InetAddress(const std::string& ip, uint16_t port) { sockets::fromIpPort(ip, port, this); }

std::string InetAddress::toIpPort() const {
  char buf[32] = "";
  inet_ntop(AF_INET, &addr_.sin_addr, buf, sizeof buf);
  size_t end = strlen(buf);
  snprintf(buf + end, sizeof buf - end, ":%u", static_cast<unsigned>(ntohs(addr_.sin_port)));
  return buf;
}

}  // namespace net
