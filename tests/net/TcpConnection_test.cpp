// A TCP connection on a real loopback socket, driven on a loop thread of its own: reading,
// direct and buffered writes, write-complete and high-water calls, the four states and every
// way to close.
#include "net/TcpConnection.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "net/Channel.h"
#include "net/InetAddress.h"
#include "tests/net/net_test_util.h"

using logcapture::countOf;
using logcapture::debugOutput;
using logcapture::waitUntil;
using net::TcpConnection;
using net::TcpConnectionPtr;

namespace {

// What the callbacks saw; written on the loop thread, read by the test.
struct Record {
  std::mutex mutex;
  std::vector<std::string> events;
  std::string received;
  size_t highWaterValue = 0;

  void add(const std::string& e) {
    std::lock_guard<std::mutex> lock(mutex);
    events.push_back(e);
  }
  int count(const std::string& e) {
    std::lock_guard<std::mutex> lock(mutex);
    return static_cast<int>(std::count(events.begin(), events.end(), e));
  }
  std::vector<std::string> all() {
    std::lock_guard<std::mutex> lock(mutex);
    return events;
  }
  std::string data() {
    std::lock_guard<std::mutex> lock(mutex);
    return received;
  }
};

// Makes the socket's send buffer full, so that the next direct write would block.
void fillSendBuffer(int fd, int peer) {
  int small = 4096;
  setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  setsockopt(peer, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  static char block[65536];
  for (int round = 0; round < 3; ++round) {
    for (size_t size : {sizeof block, size_t{1024}, size_t{1}}) {
      while (send(fd, block, size, MSG_DONTWAIT) > 0) {
      }
    }
    // Top up once the peer's window has settled: as soon as room shows, or not at all.
    pollfd p{fd, POLLOUT, 0};
    if (poll(&p, 1, 10) == 0) break;
  }
}

class TcpConnectionTest : public testing::Test {
 protected:
  void SetUp() override {
    auto p = nettest::tcpPair();
    serverFd_ = p.first;
    client_ = p.second;
  }

  void TearDown() override {
    if (conn_) {
      io_.run([this] {
        conn_->teardown();
        conn_.reset();
      });
    }
    if (client_ >= 0) close(client_);
  }

  // Builds the connection with recording callbacks; establish() brings it up on the loop.
  void make() {
    conn_ = std::make_shared<TcpConnection>(io_.loop(), "test#1", serverFd_, net::InetAddress("127.0.0.1", 1),
                                            net::InetAddress("127.0.0.1", 2));
    conn_->setConnectionCallback([this](const TcpConnectionPtr& c) {
      rec_.add(c->connected() ? "up" : "down");
    });
    conn_->setMessageCallback([this](const TcpConnectionPtr&, net::Buffer* buf, Timestamp) {
      std::lock_guard<std::mutex> lock(rec_.mutex);
      rec_.received.append(buf->peek(), buf->readableBytes());
      buf->consume(buf->readableBytes());
    });
    conn_->setCloseCallback([this](const TcpConnectionPtr&) { rec_.add("close"); });
  }

  void establish() {
    make();
    io_.run([this] { conn_->establish(); });
  }

  void onWriteComplete() {
    conn_->setWriteCompleteCallback([this](const TcpConnectionPtr&) { rec_.add("complete"); });
  }

  logcapture::Starter log_{ServerLog::kDebug};  // before the loop thread starts
  nettest::LoopThread io_;
  int serverFd_ = -1;
  int client_ = -1;
  TcpConnectionPtr conn_;
  Record rec_;
};

}  // namespace

TEST_F(TcpConnectionTest, ReadsDeliversAndClosesWhenThePeerDoes) {
  establish();
  EXPECT_EQ(rec_.all(), std::vector<std::string>{"up"});
  EXPECT_TRUE(conn_->connected());
  ASSERT_EQ(send(client_, "hello", 5, 0), 5);
  ASSERT_TRUE(waitUntil([&] { return rec_.data() == "hello"; }));
  close(client_);
  client_ = -1;
  ASSERT_TRUE(waitUntil([&] { return rec_.count("close") == 1; }));
  const std::vector<std::string> expected = {"up", "down", "close"};
  EXPECT_EQ(rec_.all(), expected);
  EXPECT_FALSE(conn_->connected());
  EXPECT_TRUE(logcapture::waitForLog("fd = " + std::to_string(serverFd_) + "  state = kConnected"));
  io_.run([this] {
    conn_->teardown();  // after a close: no callback, the channel leaves the poller
    conn_.reset();
  });
  EXPECT_EQ(rec_.all(), expected);
  EXPECT_TRUE(logcapture::waitForLog("TcpConnection::dtor[test#1] at 0x"));
  EXPECT_NE(debugOutput().find("fd=" + std::to_string(serverFd_) + " state=kDisconnected"), std::string::npos);
  EXPECT_NE(debugOutput().find("Remove channel, channel = 0x"), std::string::npos);
}

TEST_F(TcpConnectionTest, PartialDirectWriteBuffersTheRestAndCompletesOnce) {
  establish();
  onWriteComplete();
  std::string data(4 * 1024 * 1024, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 31 + i / 4096);
  io_.run([&] { conn_->send(data); });
  // The client has read nothing: the socket cannot have taken 4 MiB.
  EXPECT_EQ(rec_.count("complete"), 0);
  EXPECT_EQ(nettest::readSome(client_, data.size()), data);
  ASSERT_TRUE(waitUntil([&] { return rec_.count("complete") == 1; }));
  // Writing is off again once the buffer is empty: two more turns of the loop meet no writable
  // event and no close.
  io_.run([] {});
  io_.run([] {});
  EXPECT_EQ(rec_.count("complete"), 1);
  EXPECT_TRUE(conn_->connected());
  ASSERT_TRUE(logcapture::drain());
  EXPECT_EQ(debugOutput().find("TcpConnection::handleWrite"), std::string::npos);
}

TEST_F(TcpConnectionTest, ZeroByteSendQueuesWriteCompleteOnce) {
  establish();
  onWriteComplete();
  io_.run([&] { conn_->send("", 0); });
  ASSERT_TRUE(waitUntil([&] { return rec_.count("complete") == 1; }));
  io_.run([] {});
  EXPECT_EQ(rec_.count("complete"), 1);
  int pending = 0;
  ioctl(client_, FIONREAD, &pending);
  EXPECT_EQ(pending, 0);
}

TEST_F(TcpConnectionTest, SendsFromAnotherThreadArriveInOrder) {
  establish();
  std::string expected;
  for (int i = 0; i < 2000; ++i) expected += "message " + std::to_string(i) + ";";
  std::thread sender([&] {
    for (int i = 0; i < 2000; ++i) conn_->send("message " + std::to_string(i) + ";");
  });
  EXPECT_EQ(nettest::readSome(client_, expected.size()), expected);
  sender.join();
}

TEST_F(TcpConnectionTest, HighWaterCallbackFiresOnceWhenTheMarkIsReachedFromBelow) {
  fillSendBuffer(serverFd_, client_);  // every byte sent from now on waits in the output buffer
  establish();
  std::atomic<int> calls{0};
  conn_->setHighWaterCallback([&](const TcpConnectionPtr&, size_t waiting) {
    rec_.highWaterValue = waiting;
    ++calls;
  });
  const size_t mark = TcpConnection::kHighWaterMark;
  std::string big(mark - 10, 'h');
  io_.run([&] {
    conn_->send(big);
    big.clear();
  });
  io_.run([] {});
  EXPECT_EQ(calls.load(), 0);
  io_.run([&] { conn_->send("0123456789"); });  // exactly the mark
  io_.run([] {});
  EXPECT_EQ(calls.load(), 1);
  EXPECT_EQ(rec_.highWaterValue, mark);
  io_.run([&] { conn_->send("more"); });
  io_.run([] {});
  EXPECT_EQ(calls.load(), 1);
}

TEST_F(TcpConnectionTest, CloseNowTwiceClosesOnce) {
  establish();
  io_.run([&] {
    conn_->closeNow();
    conn_->closeNow();
    EXPECT_FALSE(conn_->connected());  // kDisconnecting
  });
  io_.run([] {});
  const std::vector<std::string> expected = {"up", "down", "close"};
  EXPECT_EQ(rec_.all(), expected);
  io_.run([this] {
    conn_->teardown();
    conn_.reset();
  });
  EXPECT_TRUE(nettest::peerClosed(client_));
}

TEST_F(TcpConnectionTest, CloseNowBeforeEstablishDoesNothing) {
  make();
  io_.run([&] { conn_->closeNow(); });
  io_.run([] {});
  EXPECT_TRUE(rec_.all().empty());
  io_.run([&] { conn_->establish(); });
  EXPECT_EQ(rec_.all(), std::vector<std::string>{"up"});
}

TEST_F(TcpConnectionTest, ReceiveErrorClosesOnceAndAQueuedCloseFindsItClosed) {
  establish();
  io_.run([&] {
    linger lg{1, 0};
    setsockopt(client_, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
    close(client_);  // the peer resets the connection
    client_ = -1;
    EXPECT_TRUE(nettest::waitReadable(serverFd_));  // the peer's close has arrived
    conn_->closeNow();  // runs after the next dispatch, which meets the reset
  });
  ASSERT_TRUE(waitUntil([&] { return rec_.count("close") == 1; }));
  io_.run([] {});
  const std::vector<std::string> expected = {"up", "down", "close"};
  EXPECT_EQ(rec_.all(), expected);
  ASSERT_TRUE(logcapture::drain());
  EXPECT_NE(debugOutput().find("[SYSE]"), std::string::npos);
  EXPECT_NE(debugOutput().find("]TcpConnection::handleRead"), std::string::npos);
  EXPECT_NE(debugOutput().find("TcpConnection::test#1 handleError ["), std::string::npos);
  EXPECT_EQ(countOf(debugOutput(), "  state = "), 1u);
}

TEST_F(TcpConnectionTest, DirectWriteToAResetPeerIsDroppedNotBuffered) {
  establish();
  io_.run([&] {
    linger lg{1, 0};
    setsockopt(client_, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
    close(client_);
    client_ = -1;
    EXPECT_TRUE(nettest::waitReadable(serverFd_));  // the peer's close has arrived
    // Before the loop meets the reset: the direct write fails with a reset or broken pipe.
    conn_->send("lost", 4);
  });
  ASSERT_TRUE(waitUntil([&] { return rec_.count("close") == 1; }));
  ASSERT_TRUE(logcapture::drain());
  EXPECT_NE(debugOutput().find("]TcpConnection::sendInLoop"), std::string::npos);
  // Nothing was buffered, so writing was never enabled and no buffered write failed.
  EXPECT_EQ(debugOutput().find("TcpConnection::handleWrite"), std::string::npos);
}

TEST_F(TcpConnectionTest, QueuedSendThatRunsAfterTheCloseGivesUp) {
  establish();
  std::promise<void> queued;
  std::thread other;
  io_.run([&] {
    // While the loop is busy here, another thread queues a send and the peer closes.
    other = std::thread([&] {
      conn_->send("late", 4);
      queued.set_value();
    });
    queued.get_future().wait();
    shutdown(client_, SHUT_WR);
    EXPECT_TRUE(nettest::waitReadable(serverFd_));  // the peer's close has arrived
  });
  other.join();
  ASSERT_TRUE(logcapture::waitForLog("disconnected, give up writing"));
  EXPECT_TRUE(nettest::readSome(client_, 4, 100).empty());
  EXPECT_EQ(rec_.count("close"), 1);
}

TEST_F(TcpConnectionTest, WhileDisconnectingNewSendsDropButQueuedOnesStillWrite) {
  establish();
  std::promise<void> queued;
  std::thread other;
  io_.run([&] {
    other = std::thread([&] {
      conn_->send("queued", 6);  // kConnected: handed to the loop
      queued.set_value();
    });
    queued.get_future().wait();
    conn_->closeNow();      // kDisconnecting; the close is queued after the send
    conn_->send("drop", 4);  // dropped by send
  });
  other.join();
  ASSERT_TRUE(waitUntil([&] { return rec_.count("close") == 1; }));
  io_.run([this] {
    conn_->teardown();
    conn_.reset();
  });
  std::string got = nettest::readSome(client_, 100, 2000);
  EXPECT_EQ(got, "queued");
}

TEST_F(TcpConnectionTest, PendingOutputIsDroppedWhenThePeerClosesAndWritingIsOffAfterTheRead) {
  establish();
  std::string data(8 * 1024 * 1024, 'p');
  io_.run([&] {
    conn_->send(data);  // part goes out, the rest waits with writing on
    // The peer drains what reached it and closes before the loop writes more.
    std::string got;
    for (;;) {
      std::string part = nettest::readSome(client_, 1 << 20, 50);
      if (part.empty()) break;
      got += part;
    }
    EXPECT_LT(got.size(), data.size());
    close(client_);
    client_ = -1;
    EXPECT_TRUE(nettest::waitReadable(serverFd_));  // the peer's close has arrived
  });
  // One dispatch reports readable (the close) and writable: the read closes, the write only logs.
  ASSERT_TRUE(waitUntil([&] { return rec_.count("close") == 1; }));
  EXPECT_TRUE(logcapture::waitForLog("Connection fd = " + std::to_string(serverFd_) + "  is down, no more writing"));
  EXPECT_EQ(debugOutput().find("TcpConnection::handleWrite"), std::string::npos);
}

TEST_F(TcpConnectionTest, TeardownOfALiveConnectionReportsDownOnce) {
  establish();
  io_.run([this] { conn_->teardown(); });
  const std::vector<std::string> expected = {"up", "down"};
  EXPECT_EQ(rec_.all(), expected);  // no close callback: the owner let it go
  EXPECT_FALSE(conn_->connected());
  io_.run([&] { conn_->send("x", 1); });  // not connected: dropped without a word
  io_.run([this] { conn_.reset(); });
  EXPECT_TRUE(nettest::peerClosed(client_));
  EXPECT_EQ(rec_.all(), expected);
}

TEST_F(TcpConnectionTest, TeardownWhileACloseIsQueuedReportsDownOnceAndRemovesTheChannel) {
  // The server's stop may queue the teardown before a close that the connection queues itself.
  establish();
  io_.run([this] {
    conn_->closeNow();  // kDisconnecting; its close is queued behind this call
    conn_->teardown();
  });
  io_.run([this] { conn_.reset(); });
  io_.run([] {});  // one more poll over the loop's channels
  const std::vector<std::string> expected = {"up", "down"};
  EXPECT_EQ(rec_.all(), expected);
  EXPECT_TRUE(nettest::peerClosed(client_));
  ASSERT_TRUE(logcapture::drain());
  const std::regex removed("Remove channel, channel = 0x[0-9a-f]+, fd = " + std::to_string(serverFd_) + "\n");
  EXPECT_TRUE(std::regex_search(debugOutput(), removed));
}

TEST_F(TcpConnectionTest, RefusedChannelClosesTheNewConnection) {
  make();
  // Another channel already holds the descriptor in the loop's poller.
  auto other = std::make_shared<net::Channel>(io_.loop(), serverFd_);
  io_.run([&] { other->enableReading(); });
  io_.run([&] { conn_->establish(); });
  const std::vector<std::string> expected = {"down", "close"};
  EXPECT_EQ(rec_.all(), expected);
  EXPECT_TRUE(logcapture::waitForLog("enableReading failed."));
  io_.run([&] {
    other->disableAll();
    other->remove();
  });
}

TEST(TcpConnectionStateTest, StateNames) {
  const struct {
    int state;
    const char* name;
  } cases[] = {{0, "kDisconnected"}, {1, "kConnecting"}, {2, "kConnected"}, {3, "kDisconnecting"}, {4, "unknown state"},
               {-1, "unknown state"}};
  for (const auto& c : cases) EXPECT_STREQ(net::stateName(c.state), c.name) << c.state;
}
