// Addresses, the sockets functions and the acceptor on a real listening socket.
#include "net/Sockets.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "net/Acceptor.h"
#include "net/EventLoop.h"
#include "net/InetAddress.h"
#include "tests/net/net_test_util.h"

using net::InetAddress;

// The port is stored in network byte order and has to be converted back for the text. 9988 is
// 0x2704; left unconverted on a little-endian machine it would print as 1063 (0x0427). Ports 0 and
// 65535 read the same either way and could not show such a mistake.
TEST(InetAddressTest, ToIpPortText) {
  struct {
    const char* ip;
    uint16_t port;
    const char* text;
  } const cases[] = {
      {"192.168.1.20", 9988, "192.168.1.20:9988"},
      {"0.0.0.0", 9988, "0.0.0.0:9988"},
      {"127.0.0.1", 50000, "127.0.0.1:50000"},
      {"255.255.255.255", 65535, "255.255.255.255:65535"},
      {"10.0.0.1", 0, "10.0.0.1:0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(InetAddress(c.ip, c.port).toIpPort(), c.text) << c.ip;
  }
  // A default address is still a valid IPv4 one: the family is set even though address and port
  // are zero.
  EXPECT_EQ(InetAddress().toIpPort(), "0.0.0.0:0");
  EXPECT_EQ(InetAddress().sockAddr().sin_family, AF_INET);
}

TEST(InetAddressTest, UnreadableTextLogsAndMeansAllInterfaces) {
  logcapture::startLogCapture(ServerLog::kTrace);
  for (const char* bad : {"", "localhost", "1.2.3", "256.1.1.1", "::1"}) {
    InetAddress a(bad, 80);
    EXPECT_EQ(a.toIpPort(), "0.0.0.0:80") << bad;
  }
  EXPECT_TRUE(logcapture::waitForLog("[SYSE]"));
  EXPECT_EQ(logcapture::countOf(logcapture::debugOutput(), "sockets::fromIpPort"), 5u);
}

// Errno 9 in the line is the one close() set, so it must reach the log before another call can
// overwrite it.
TEST(SocketsTest, CloseFailureIsLoggedNotRaised) {
  logcapture::startLogCapture(ServerLog::kTrace);
  net::sockets::close(-1);
  EXPECT_TRUE(logcapture::waitForLog("sockets::close, fd=-1, errno=9, errorinfo=Bad file descriptor"));
}

TEST(SocketsTest, ShutdownWriteEndsTheStreamAndLogsAFailure) {
  logcapture::startLogCapture(ServerLog::kTrace);
  auto [server, client] = nettest::tcpPair();
  net::sockets::shutdownWrite(server);
  // The server's descriptor is still open here, so the end of stream the client sees comes from
  // the shutdown and not from a close.
  EXPECT_TRUE(nettest::peerClosed(client));
  net::sockets::shutdownWrite(-1);
  EXPECT_TRUE(logcapture::waitForLog("sockets::shutdownWrite"));
  close(server);
  close(client);
}

TEST(SocketsTest, BindOfATakenPortIsFatal) {
  logcapture::startLogCapture(ServerLog::kTrace);
  int holder = socket(AF_INET, SOCK_STREAM, 0);
  // Port 0 lets the kernel choose a free port; getsockname() below reads back which one it was.
  sockaddr_in addr = nettest::loopback(0);
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  getsockname(holder, reinterpret_cast<sockaddr*>(&addr), &len);
  ASSERT_EQ(listen(holder, 1), 0);
  InetAddress taken(addr);
  // The block runs in a child process, so the abort ends the child and not the test run.
  // Constructing the acceptor is enough to fail, as it binds there; the lines searched for below
  // were logged by the child.
  EXPECT_EXIT(
      {
        net::EventLoop loop;
        net::Acceptor acceptor(&loop, taken);
      },
      testing::KilledBySignal(SIGABRT), "");
  EXPECT_TRUE(logcapture::waitForLog("[net/Sockets:"));
  EXPECT_NE(logcapture::debugOutput().find("sockets::bindOrDie"), std::string::npos);
  close(holder);
}

// Stopping must not depend on the fatal line being written: with the level at kCritical the
// process still has to abort.
TEST(SocketsTest, FatalFailuresStopTheProcessAlsoWhenTheLevelHidesFatalLines) {
  logcapture::startLogCapture(ServerLog::kCritical);
  int holder = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr = nettest::loopback(0);
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  getsockname(holder, reinterpret_cast<sockaddr*>(&addr), &len);
  const InetAddress taken(addr);
  // The holder is bound but does not listen, which is enough to make a second bind fail. Listening
  // fails on a datagram socket because it takes no connections.
  const struct {
    const char* name;
    std::function<void()> fail;
  } cases[] = {
      {"bind of a taken port", [&] { net::sockets::bindOrDie(socket(AF_INET, SOCK_STREAM, 0), taken); }},
      {"listen on a datagram socket", [] { net::sockets::listenOrDie(socket(AF_INET, SOCK_DGRAM, 0)); }},
      {"second loop on one thread",
       [] {
         // A thread may have one loop at a time, and this one is still alive when the next is
         // constructed.
         net::EventLoop first;
         net::EventLoop second;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a child process of its own, so one abort does not keep the next case from
    // running.
    EXPECT_EXIT(c.fail(), testing::KilledBySignal(SIGABRT), "");
  }
  close(holder);
}

// The acceptor on a loop run by this thread: each test stops the loop from a callback.
class AcceptorTest : public testing::Test {
 protected:
  void SetUp() override { logcapture::startLogCapture(ServerLog::kTrace); }
};

// The constructor binds and listen() opens the port, so a client is refused in between. A
// descriptor given to the callback belongs to the callback's side, which is why the test closes
// it.
TEST_F(AcceptorTest, AcceptsOnePerEventAndHandsOverANonBlockingDescriptor) {
  net::EventLoop loop;
  uint16_t port = nettest::freePort();
  net::Acceptor acceptor(&loop, InetAddress("127.0.0.1", port));
  EXPECT_FALSE(acceptor.listening());
  // Bound, not listening: refused.
  EXPECT_EQ(nettest::connectTo(port), -1);
  acceptor.listen();
  EXPECT_TRUE(acceptor.listening());

  // A client bound to a known local port, so that the peer text is known.
  int client = socket(AF_INET, SOCK_STREAM, 0);
  int on = 1;
  // Lets bind() take the port even if an earlier connection on it is still in TIME_WAIT.
  setsockopt(client, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  uint16_t clientPort = nettest::freePort();
  sockaddr_in local = nettest::loopback(clientPort);
  ASSERT_EQ(bind(client, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
  sockaddr_in server = nettest::loopback(port);
  // The kernel completes the connection on its own and queues it, so this returns before the loop
  // has run. The accept happens in runLoop(), in time for the callback set below.
  ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&server), sizeof server), 0);

  int accepted = -1;
  std::string peerText;
  acceptor.setNewConnectionCallback([&](int fd, const InetAddress& peer) {
    accepted = fd;
    peerText = peer.toIpPort();
    loop.stopLooping();
  });
  loop.runLoop();
  ASSERT_GE(accepted, 0);
  // Linux does not pass O_NONBLOCK from the listening socket on to accepted ones, so it has to be
  // set for each new descriptor.
  EXPECT_TRUE(fcntl(accepted, F_GETFL) & O_NONBLOCK);
  const std::string expected = "127.0.0.1:" + std::to_string(clientPort);
  EXPECT_EQ(peerText, expected);
  EXPECT_TRUE(logcapture::waitForLog("Accepts of " + expected));
  close(accepted);
  close(client);
}

// With nobody to take the descriptor, the acceptor closes it itself, and the client sees the end
// of the stream.
TEST_F(AcceptorTest, WithoutCallbackTheConnectionIsClosedAtOnce) {
  net::EventLoop loop;
  uint16_t port = nettest::freePort();
  net::Acceptor acceptor(&loop, InetAddress("127.0.0.1", port));
  acceptor.listen();
  int client = nettest::connectTo(port);
  ASSERT_GE(client, 0);
  // Stop once the accept has been logged.
  std::function<void()> check = [&] {
    // No callback can stop the loop here, so this function polls the log and posts itself again
    // until the line appears. It runs on the loop's thread, after the accept handler has returned,
    // so the close is done by then as well.
    if (logcapture::debugOutput().find("Accepts of") != std::string::npos) {
      loop.stopLooping();
    } else {
      loop.postFunctor(check);
    }
  };
  loop.postFunctor(check);
  loop.runLoop();
  EXPECT_TRUE(nettest::peerClosed(client));
  close(client);
}
