// Helpers of the server library's tests: loopback socket pairs, a blocking client, and a loop
// running on its own thread that tests hand work to and wait for.
#ifndef TESTS_NET_NET_TEST_UTIL_H
#define TESTS_NET_NET_TEST_UTIL_H

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <utility>

#include "net/EventLoop.h"
#include "net/EventLoopThread.h"
#include "platform/winsock/winsock.h"
#include "tests/serverlog/log_capture.h"
#include "tests/support/loopback.h"

namespace nettest {

using testsupport::connectTo;
using testsupport::freePort;
using testsupport::loopback;

// A connected loopback TCP pair: {accepted side (non-blocking), connecting side (blocking)}.
inline std::pair<int, int> tcpPair() {
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr = loopback(0);
  bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  listen(listener, 4);
  socklen_t len = sizeof addr;
  getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  int client = socket(AF_INET, SOCK_STREAM, 0);
  connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  int server = accept(listener, nullptr, nullptr);
  close(listener);
  u_long on = 1;
  ioctlsocket(server, FIONBIO, &on);
  return {server, client};
}

// Reads from a blocking socket until want bytes or end of stream or timeout; returns them.
inline std::string readSome(int fd, size_t want, int timeoutMs = 10000) {
  std::string out;
  char buf[65536];
  while (out.size() < want) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) break;
    ssize_t n = recv(fd, buf, std::min(sizeof buf, want - out.size()), 0);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

// True once the socket has something to read (data, the peer's close or an error) within the
// timeout; reads nothing.
inline bool waitReadable(int fd, int timeoutMs = 10000) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, timeoutMs) > 0;
}

// True when the peer has closed (recv gives 0) within the timeout.
inline bool peerClosed(int fd, int timeoutMs = 10000) {
  char buf[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return false;
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n == 0) return true;
    if (n < 0) return false;
  }
}

// A loop on a thread of its own. run() hands a function to the loop and waits until it ran.
class LoopThread {
 public:
  LoopThread() : thread_(net::ThreadInitCallback()), loop_(thread_.startThread()) {}
  net::EventLoop* loop() const { return loop_; }

  void run(const std::function<void()>& fn) {
    std::promise<void> done;
    loop_->postFunctor([&] {
      fn();
      done.set_value();
    });
    done.get_future().wait();
  }

 private:
  net::EventLoopThread thread_;
  net::EventLoop* loop_;
};

}  // namespace nettest

#endif
