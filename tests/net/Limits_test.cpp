// What bounds the server library's work: loop timers, a large buffer giving its storage back,
// and the room of a server's loops (a connection past what a loop's select can watch makes room
// by closing the oldest connection not admitted).
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "net/Buffer.h"
#include "net/EventLoop.h"
#include "net/InetAddress.h"
#include "net/TcpConnection.h"
#include "net/TcpServer.h"
#include "tests/net/net_test_util.h"

using logcapture::waitUntil;
using net::TcpConnectionPtr;

namespace {

TEST(LoopTimers, RunOnceInOrderOfTimeAndCanBeCancelled) {
  nettest::LoopThread loop;
  std::mutex mutex;
  std::vector<std::string> ran;
  auto note = [&](const char* what) {
    return [&, what] {
      std::lock_guard<std::mutex> lock(mutex);
      ran.push_back(what);
    };
  };
  const auto start = std::chrono::steady_clock::now();
  loop.run([&] {
    loop.loop()->runAfter(60, note("60 ms"));
    loop.loop()->runAfter(20, note("20 ms, first"));
    loop.loop()->runAfter(20, note("20 ms, second"));
    uint64_t cancelled = loop.loop()->runAfter(40, note("cancelled"));
    loop.loop()->cancelTimer(cancelled);
    loop.loop()->cancelTimer(cancelled);  // a second cancel does nothing
    loop.loop()->runAfter(0, [&, l = loop.loop()] { l->runAfter(10, note("added by a timer")); });
  });
  ASSERT_TRUE(waitUntil([&] {
    std::lock_guard<std::mutex> lock(mutex);
    return ran.size() == 4;
  }));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60));
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ(ran, (std::vector<std::string>{"added by a timer", "20 ms, first", "20 ms, second", "60 ms"}));
}

TEST(BufferRelease, OnlyALargeEmptyBufferGivesItsStorageBack) {
  net::Buffer buffer;
  const std::string big(2 * 1024 * 1024, 'b');
  buffer.append(big.data(), big.size());
  EXPECT_FALSE(buffer.releaseIfEmpty(1024 * 1024)) << "bytes still readable";
  buffer.consume(big.size() - 1);
  EXPECT_FALSE(buffer.releaseIfEmpty(1024 * 1024));
  buffer.consume(1);
  EXPECT_FALSE(buffer.releaseIfEmpty(4 * 1024 * 1024)) << "not past the threshold";
  EXPECT_TRUE(buffer.releaseIfEmpty(1024 * 1024));
  EXPECT_EQ(buffer.storageBytes(), net::Buffer::kPrependSize + net::Buffer::kInitialWritable);
  EXPECT_EQ(buffer.writableBytes(), net::Buffer::kInitialWritable);
  buffer.append("after", 5);
  EXPECT_EQ(std::string(buffer.peek(), buffer.readableBytes()), "after");
}

// A server with one I/O loop; its connection callback admits the first connection that comes up.
class ServerRoom : public testing::Test {
 protected:
  void SetUp() override {
    port_ = nettest::freePort();
    base_.run([&] {
      server_ = std::make_unique<net::TcpServer>(base_.loop(), net::InetAddress("127.0.0.1", port_), "R");
      server_->setConnectionCallback([this](const TcpConnectionPtr& c) {
        if (c->connected() && up_.fetch_add(1) == 0) c->setAdmitted();
      });
      server_->start(1);
    });
  }
  void TearDown() override {
    for (int fd : clients_) close(fd);
    base_.run([&] { server_.reset(); });
  }
  int connect() {
    int fd = nettest::connectTo(port_);
    clients_.push_back(fd);
    return fd;
  }

  nettest::LoopThread base_;
  uint16_t port_ = 0;
  std::unique_ptr<net::TcpServer> server_;
  std::atomic<int> up_{0};
  std::vector<int> clients_;
};

TEST_F(ServerRoom, PastTheRoomOfItsLoopsTheOldestConnectionNotAdmittedIsClosed) {
  const size_t room = net::TcpServer::connectionsPerLoop(false);
  ASSERT_EQ(room, 63u);  // 64 descriptors a select set, less the loop's wakeup
  EXPECT_EQ(server_->maxConnections(), room);
  int first = connect();
  ASSERT_TRUE(waitUntil([&] { return up_.load() == 1; }));
  int second = connect();
  for (size_t i = 2; i < room; ++i) connect();
  ASSERT_TRUE(waitUntil([&] { return up_.load() == static_cast<int>(room); }));
  // One more: the oldest connection not admitted (the second) makes room; the first stays.
  int extra = connect();
  EXPECT_TRUE(nettest::peerClosed(second, 5000));
  ASSERT_TRUE(waitUntil([&] { return up_.load() == static_cast<int>(room) + 1; }));
  for (int fd : {first, extra}) {
    pollfd p{fd, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 50), 0) << "closed though it was " << (fd == first ? "admitted" : "the newest");
  }
}

}  // namespace
