// Echo benchmark: an echo server built on the server library against 1, 5 and 50 clients on
// loopback, beside a plain blocking echo server (one thread per connection) over the same
// sockets as the floor. Each client sends a 64-byte message and waits for its echo, over and
// over; the figures are round trips per second and the median and 99th-percentile round trip.
//
// Usage: echo_bench [seconds per case (default 2)]
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/Buffer.h"
#include "net/EventLoop.h"
#include "net/EventLoopThread.h"
#include "net/InetAddress.h"
#include "net/TcpConnection.h"
#include "net/TcpServer.h"
#include "platform/winsock/winsock.h"
#include "bench/bench_conditions.h"
#include "serverlog/ServerLog.h"
#include "tests/support/loopback.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kMessageSize = 64;
constexpr double kWarmUpSeconds = 0.5;

using testsupport::freePort;
using testsupport::loopback;
using testsupport::recvAll;
using testsupport::sendAll;

// The library's echo server: base loop on a thread, I/O loops as the program sizes them.
class LibraryEcho {
 public:
  // base_ is declared before loop_, so it is constructed by the time startThread is called on it;
  // the member order matters. The constructor returns once start has run on the loop thread, so
  // clients are not let loose on a server still being set up.
  LibraryEcho(uint16_t port, int ioLoops) : base_(net::ThreadInitCallback()), loop_(base_.startThread()) {
    run([&] {
      server_ = std::make_unique<net::TcpServer>(loop_, net::InetAddress("127.0.0.1", port), "ECHO");
      server_->setMessageCallback([](const net::TcpConnectionPtr& c, net::Buffer* buf, Timestamp) {
        // Echoes whatever bytes have arrived, without looking for message boundaries. consume
        // comes after send because peek points into the buffer.
        c->send(buf->peek(), buf->readableBytes());
        buf->consume(buf->readableBytes());
      });
      server_->start(ioLoops);
    });
  }
  ~LibraryEcho() {
    // The server is destroyed on its loop's thread while base_ still exists, since members are
    // destroyed after this body.
    run([&] { server_.reset(); });
  }

 private:
  // Runs fn on the loop thread and waits for it to finish, which keeps the locals that the lambdas
  // capture by reference alive until then.
  void run(const std::function<void()>& fn) {
    std::promise<void> done;
    loop_->postFunctor([&] {
      fn();
      done.set_value();
    });
    done.get_future().wait();
  }

  net::EventLoopThread base_;
  net::EventLoop* loop_;
  std::unique_ptr<net::TcpServer> server_;
};

// The floor: blocking sockets, one thread per connection.
class BlockingEcho {
 public:
  explicit BlockingEcho(uint16_t port) {
    listenFd_ = socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr = loopback(port);
    if (bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listenFd_, SOMAXCONN) != 0) {
      perror("blocking echo");
      exit(1);
    }
    acceptor_ = std::thread([this] {
      for (;;) {
        int fd = accept(listenFd_, nullptr, nullptr);
        if (fd < 0) return;
        workers_.emplace_back([fd] {
          char buf[65536];
          for (;;) {
            ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0 || !sendAll(fd, buf, static_cast<size_t>(n))) break;
          }
          close(fd);
        });
      }
    });
  }
  ~BlockingEcho() {
    // shutdown wakes the acceptor from a blocked accept, which close alone does not do on Linux.
    // The acceptor is joined before workers_ is walked, because it is the thread that appends to
    // it. A worker ends when its client closes, so the clients must be gone by now.
    shutdown(listenFd_, SHUT_RDWR);
    close(listenFd_);
    acceptor_.join();
    for (auto& w : workers_) w.join();
  }

 private:
  int listenFd_;
  std::thread acceptor_;
  std::vector<std::thread> workers_;
};

struct Figures {
  double perSecond = 0;
  double medianUs = 0;
  double p99Us = 0;
};

// Runs `connections` ping-pong clients against the port for the given time after a warm-up.
Figures runClients(uint16_t port, int connections, double seconds) {
  std::atomic<bool> measuring{false}, stop{false};
  // One vector per client, and the outer vector never changes size while they run, so the threads
  // need no lock. The joins below make the samples visible to this thread.
  std::vector<std::vector<double>> samples(static_cast<size_t>(connections));
  std::vector<std::thread> clients;
  std::atomic<int> connected{0};
  for (int i = 0; i < connections; ++i) {
    clients.emplace_back([&, i] {
      int fd = socket(AF_INET, SOCK_STREAM, 0);
      int on = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      sockaddr_in addr = loopback(port);
      if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        perror("connect");
        exit(1);
      }
      ++connected;
      char out[kMessageSize], in[kMessageSize];
      memset(out, 'a' + i % 26, sizeof out);
      std::vector<double>& mine = samples[static_cast<size_t>(i)];
      // Room for 1048576 samples, so that the vector does not reallocate in the middle of a
      // measurement unless a client exceeds that.
      mine.reserve(1 << 20);
      while (!stop.load(std::memory_order_relaxed)) {
        auto t0 = Clock::now();
        if (!sendAll(fd, out, sizeof out) || !recvAll(fd, in, sizeof in)) break;
        auto t1 = Clock::now();
        // Tested after the echo, so a round trip begun in the warm-up but finished in the measured
        // time counts.
        if (measuring.load(std::memory_order_relaxed)) {
          mine.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        }
      }
      close(fd);
    });
  }
  while (connected.load() < connections) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Starts after the last client has connected, so that connecting is no part of the warm-up or
  // the figures.
  std::this_thread::sleep_for(std::chrono::duration<double>(kWarmUpSeconds));
  auto start = Clock::now();
  measuring = true;
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  measuring = false;
  double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  stop = true;
  for (auto& t : clients) t.join();
  std::vector<double> all;
  for (auto& s : samples) all.insert(all.end(), s.begin(), s.end());
  Figures f;
  // Without samples the figures stay 0, and main then prints a ratio of 0.00 instead of dividing
  // by a zero floor.
  if (all.empty()) return f;
  std::sort(all.begin(), all.end());
  f.perSecond = static_cast<double>(all.size()) / elapsed;
  // The index is cut to a whole number: 200 sorted samples give index 100 here and index 198 for
  // the 99th percentile.
  f.medianUs = all[all.size() / 2];
  f.p99Us = all[std::min(all.size() - 1, all.size() * 99 / 100)];
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = argc > 1 ? atof(argv[1]) : 2.0;
  if (seconds <= 0) seconds = 2.0;
  // The program's server log configuration: no file, only FATAL and CRITICAL lines.
  ServerLog::settings.fileName = "";
  std::thread(ServerLog::writerThread).detach();
  ServerLog::settings.level = ServerLog::kFatal;

  // 8 hardware threads give 10 loops; where the count cannot be determined it is 0 and 2 loops
  // remain.
  const int ioLoops = static_cast<int>(std::thread::hardware_concurrency()) + 2;
  PrintBenchConditions("echo_bench");
  printf("message %zu bytes, ping-pong per connection, %.1f s warm-up, %.1f s measured per case\n", kMessageSize,
         kWarmUpSeconds, seconds);
  printf("library: TcpServer with %d I/O loops, select-style poll of at most 1 ms per iteration\n", ioLoops);
  printf("floor:   blocking echo, one thread per connection, same loopback sockets\n\n");
  printf("%-6s | %-33s | %-33s | %s\n", "conns", "library msg/s  median us  p99 us", "floor msg/s    median us  p99 us",
         "ratio library/floor (msg/s, median)");
  for (int connections : {1, 5, 50}) {
    Figures lib, floor;
    {
      // Each server lives in its own block and is destroyed before the next one is measured, so
      // that the two do not compete for the CPU.
      uint16_t port = freePort();
      LibraryEcho server(port, ioLoops);
      lib = runClients(port, connections, seconds);
    }
    {
      uint16_t port = freePort();
      BlockingEcho server(port);
      floor = runClients(port, connections, seconds);
    }
    // The first ratio compares rates and favours the library above 1; the second compares times
    // and favours it below 1.
    printf("%-6d | %11.0f %10.1f %10.1f | %11.0f %10.1f %10.1f | %.2f, %.2f\n", connections, lib.perSecond,
           lib.medianUs, lib.p99Us, floor.perSecond, floor.medianUs, floor.p99Us,
           floor.perSecond > 0 ? lib.perSecond / floor.perSecond : 0.0,
           floor.medianUs > 0 ? lib.medianUs / floor.medianUs : 0.0);
    fflush(stdout);
  }
  return 0;
}
