// Thin wrappers over the socket calls with the library's logging and stop-on-failure rules, and
// net::Socket, the owner of one descriptor. The ...OrDie functions never return on failure.
//
// Thread safety: any thread; no state (the last error belongs to the calling thread).
#ifndef NET_SOCKETS_H
#define NET_SOCKETS_H

#include <cstdint>
#include <string>

namespace net {

class InetAddress;

namespace sockets {

// closesocket; a failure logs SYSE with the error and its text.
void close(int fd);
// bind with the 16-byte address; failure is FATAL "sockets::bindOrDie".
void bindOrDie(int fd, const InetAddress& addr);
// listen with SOMAXCONN; failure is FATAL "sockets::listenOrDie".
void listenOrDie(int fd);
// shutdown of the sending direction; failure logs SYSE "sockets::shutdownWrite".
void shutdownWrite(int fd);
// Fills *out from a dotted IPv4 text and a port; an unreadable text logs SYSE and leaves 0.0.0.0.
void fromIpPort(const std::string& ip, uint16_t port, InetAddress* out);
// Switches a socket to non-blocking mode (ioctlsocket FIONBIO 1); its result is not looked at.
void setNonBlocking(int fd);

}  // namespace sockets

class Socket {
 public:
  explicit Socket(int fd) : sockfd_(fd) {}
  // Closes the descriptor with sockets::close.
  ~Socket();
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  int fd() const { return sockfd_; }
  // Accepts one pending connection, switched to non-blocking mode. Returns its descriptor and
  // fills *peer, or a negative value with *peer unchanged.
  int accept(InetAddress* peer);

 private:
  const int sockfd_;
};

}  // namespace net

#endif
