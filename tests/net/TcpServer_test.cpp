// The TCP server with real clients: names, the turn over the I/O loops, the map and its
// removals, refusal before start, default callbacks and the orderly stop.
#include "net/TcpServer.h"

#include <unistd.h>

#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "net/Buffer.h"
#include "net/EventLoop.h"
#include "net/InetAddress.h"
#include "net/TcpConnection.h"
#include "platform/win32/win32.h"
#include "tests/net/net_test_util.h"

using logcapture::waitUntil;
using net::TcpConnectionPtr;

namespace {

// One call of the connection callback. A connection that comes and goes leaves two entries under
// the same name, the first with up true and the second with up false.
struct Seen {
  std::string name;
  uint32_t thread;
  bool up;
};

// A server on a base loop that runs on a thread of its own; its callbacks record what they see.
class TcpServerTest : public testing::Test {
 protected:
  void SetUp() override {
    port_ = nettest::freePort();
  }

  // Clients are closed first, then the server goes. It must be gone before seen_ and mutex_ are
  // destroyed, because its connection callback writes there from loop threads. An entry of -1
  // marks a socket that a test has already closed.
  void TearDown() override {
    for (int fd : clients_) close(fd);
    destroy();
  }

  // The server is made on the base loop's thread; run() waits for the lambda, so its captured
  // references stay valid. With record false it returns before a callback is set, which leaves the
  // server's defaults in place. The recording callback runs on the connection's own loop thread,
  // hence the lock.
  void build(const std::string& ip = "127.0.0.1", const std::string& name = "S", bool record = true) {
    base_.run([&] {
      server_ = std::make_unique<net::TcpServer>(base_.loop(), net::InetAddress(ip, port_), name);
      if (!record) return;
      server_->setConnectionCallback([this](const TcpConnectionPtr& c) {
        std::lock_guard<std::mutex> lock(mutex_);
        seen_.push_back({c->name(), GetCurrentThreadId(), c->connected()});
      });
    });
  }

  void start(int threads) {
    base_.run([&] { server_->start(threads); });
  }

  // Does nothing when there is no server, so a test may call it and TearDown can call it again.
  void destroy() {
    if (server_) base_.run([&] { server_.reset(); });
  }

  // Connects one more client and waits until its connection is up.
  int connectAndWait() {
    // Taken before connecting, since the connection may be up before connectTo returns and a later
    // count would then wait for one too many. Clients have to come one at a time for ups + 1 to
    // hold, which also keeps the ups in connection order.
    size_t ups = countUps();
    int fd = nettest::connectTo(port_);
    EXPECT_GE(fd, 0);
    clients_.push_back(fd);
    EXPECT_TRUE(waitUntil([&] { return countUps() == ups + 1; }));
    return fd;
  }

  size_t countUps() {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t n = 0;
    for (const Seen& s : seen_) n += s.up;
    return n;
  }
  size_t countDowns() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_.size() - countUpsLocked();
  }
  // The caller must hold mutex_. It is not recursive, so countDowns() can't use countUps(), which
  // would lock it a second time on the same thread.
  size_t countUpsLocked() {
    size_t n = 0;
    for (const Seen& s : seen_) n += s.up;
    return n;
  }
  // Hands out a copy, so a test can walk the entries while loop threads go on recording.
  std::vector<Seen> seen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }
  std::vector<Seen> ups() {
    std::vector<Seen> out;
    for (const Seen& s : seen()) {
      if (s.up) out.push_back(s);
    }
    return out;
  }
  void closeClient(int index) {
    close(clients_[static_cast<size_t>(index)]);
    // Keeps TearDown from closing this number again, which may by then belong to another
    // descriptor.
    clients_[static_cast<size_t>(index)] = -1;
  }

  logcapture::Starter log_{ServerLog::kDebug};  // before the loop thread starts
  nettest::LoopThread base_;
  uint16_t port_ = 0;
  std::unique_ptr<net::TcpServer> server_;
  std::vector<int> clients_;
  std::mutex mutex_;
  std::vector<Seen> seen_;
};

}  // namespace

TEST_F(TcpServerTest, ConnectionsGoToTheThreeLoopsInTurnWithGrowingNumbers) {
  build("0.0.0.0", "MY-WEBSOCKET-SERVER");
  start(3);
  for (int i = 0; i < 4; ++i) connectAndWait();
  std::vector<Seen> up = ups();
  ASSERT_EQ(up.size(), 4u);
  const std::string prefix = "MY-WEBSOCKET-SERVER:0.0.0.0:" + std::to_string(port_) + "#";
  for (size_t i = 0; i < up.size(); ++i) EXPECT_EQ(up[i].name, prefix + std::to_string(i + 1));
  // Loops 1, 2, 3, 1: three different I/O threads, none of them the base loop's.
  EXPECT_NE(up[0].thread, up[1].thread);
  EXPECT_NE(up[1].thread, up[2].thread);
  EXPECT_NE(up[0].thread, up[2].thread);
  EXPECT_EQ(up[3].thread, up[0].thread);
  EXPECT_NE(up[0].thread, base_.loop()->threadId());

  // Closing connections changes neither the turn nor the numbering.
  closeClient(0);
  closeClient(1);
  ASSERT_TRUE(waitUntil([&] { return countDowns() == 2; }));
  // Two of the four connections are left at this point, so a number taken from the live count
  // would be #3 and not #5.
  connectAndWait();
  up = ups();
  ASSERT_EQ(up.size(), 5u);
  EXPECT_EQ(up[4].name, prefix + "5");
  EXPECT_EQ(up[4].thread, up[1].thread);  // connection 5 goes to loop 2
}

TEST_F(TcpServerTest, ClientsAreRefusedBeforeStart) {
  build();
  EXPECT_EQ(nettest::connectTo(port_), -1);
  // The same port accepts once the server is started, so the refusal above was due to the missing
  // start and not to the address.
  start(1);
  connectAndWait();
}

TEST_F(TcpServerTest, SecondStartMakesNoSecondPool) {
  build();
  start(2);
  start(2);
  // Two loops give the turn 1, 2, 1: the third connection must share the first one's thread.
  for (int i = 0; i < 3; ++i) connectAndWait();
  std::vector<Seen> up = ups();
  ASSERT_EQ(up.size(), 3u);
  EXPECT_NE(up[0].thread, up[1].thread);
  EXPECT_EQ(up[2].thread, up[0].thread);
}

TEST_F(TcpServerTest, WithoutIoLoopsConnectionsLiveOnTheBaseLoop) {
  build();
  start(0);
  connectAndWait();
  closeClient(0);
  ASSERT_TRUE(waitUntil([&] { return countDowns() == 1; }));
  // Covers both entries of the connection, the up and the down.
  for (const Seen& s : seen()) EXPECT_EQ(s.thread, base_.loop()->threadId()) << s.name;
}

TEST_F(TcpServerTest, ClosedConnectionIsErasedThenTornDownOnItsOwnLoop) {
  build();
  start(2);
  connectAndWait();
  const Seen first = ups()[0];
  closeClient(0);
  ASSERT_TRUE(waitUntil([&] { return countDowns() == 1; }));
  // The recorded down does not prove that the removal has been logged yet, so the test waits for
  // that line too.
  ASSERT_TRUE(logcapture::waitForLog("Remove channel, channel = 0x"));
  ASSERT_TRUE(logcapture::drain());
  const std::string out = logcapture::debugOutput();
  // The newline at the end makes the connection's name match as a whole: "#1" can't match the
  // start of "#10".
  const std::string erase = "TcpServer::removeConnectionInLoop [S] - connection " + first.name + "\n";
  size_t erased = out.find(erase);
  ASSERT_NE(erased, std::string::npos);
  // The erase runs on the base loop, the channel's removal after it on the connection's loop.
  const std::regex removal(R"(\[DEBUG\]\[[^\]]*\]\[(\d+)\]\[net/EventLoop:\d+\]Remove channel)");
  std::smatch m;
  // Searching from the erase onwards checks the order as well, since a removal logged before it
  // would not be found.
  std::string after = out.substr(erased);
  ASSERT_TRUE(std::regex_search(after, m, removal));
  EXPECT_EQ(std::stoul(m[1]), first.thread);
  EXPECT_EQ(out.find("connection does not exist."), std::string::npos);
}

TEST_F(TcpServerTest, DefaultCallbacksDropBytesAndLogUpAndDown) {
  build("127.0.0.1", "S", false);
  start(1);
  int client = nettest::connectTo(port_);
  ASSERT_GE(client, 0);
  clients_.push_back(client);
  ASSERT_TRUE(logcapture::waitForLog(" is UP"));
  ASSERT_EQ(send(client, "ignored", 7, 0), 7);
  close(client);
  clients_[0] = -1;
  ASSERT_TRUE(logcapture::waitForLog(" is DOWN"));
  const std::string out = logcapture::debugOutput();
  // The client's port is matched as any digits because the system picks it.
  const std::regex line("127\\.0\\.0\\.1:" + std::to_string(port_) + " -> 127\\.0\\.0\\.1:\\d+ is UP");
  EXPECT_TRUE(std::regex_search(out, line));
  EXPECT_NE(out.find("TcpServer::newConnection [S] - new connection [S:127.0.0.1:" + std::to_string(port_) +
                     "#1] from 127.0.0.1:"),
            std::string::npos);
}

TEST_F(TcpServerTest, EchoThroughTheMessageCallback) {
  base_.run([&] {
    server_ = std::make_unique<net::TcpServer>(base_.loop(), net::InetAddress("127.0.0.1", port_), "E");
    server_->setMessageCallback([](const TcpConnectionPtr& c, net::Buffer* buf, Timestamp) {
      c->send(buf->peek(), buf->readableBytes());
      buf->consume(buf->readableBytes());
    });
  });
  start(2);
  // Three clients on two loops, each with its own number in the message, so a reply that went to
  // the wrong client would fail the comparison.
  for (int i = 0; i < 3; ++i) {
    int client = nettest::connectTo(port_);
    ASSERT_GE(client, 0);
    clients_.push_back(client);
    std::string message = "ping " + std::to_string(i);
    ASSERT_EQ(send(client, message.data(), message.size(), 0), static_cast<ssize_t>(message.size()));
    EXPECT_EQ(nettest::readSome(client, message.size()), message);
  }
}

TEST_F(TcpServerTest, DestroyingTheServerReportsLiveConnectionsDownAndStopsItsLoops) {
  build();
  start(2);
  connectAndWait();
  connectAndWait();
  // No waiting follows: both downs have to be recorded by the time destroy() returns.
  destroy();
  // Each live connection reported once more, not connected; the I/O loops have been joined.
  EXPECT_EQ(countDowns(), 2u);
  EXPECT_TRUE(logcapture::waitForLog("TcpServer::~TcpServer [S] destructing"));
  // The client ends are still open here, so an end of stream can only come from the server's side.
  for (int fd : clients_) EXPECT_TRUE(nettest::peerClosed(fd));
}
