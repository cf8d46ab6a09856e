// The Winsock layer on real loopback sockets: select on poll with 64-socket sets, descriptors
// above 1023, send without SIGPIPE, non-blocking mode.
#include "platform/winsock/winsock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <utility>

#include <gtest/gtest.h>

namespace {

// A connected loopback TCP pair: {accepted side, connecting side}.
std::pair<int, int> tcpPair() {
  // Port 0, left by the memset, lets the kernel choose a free port at bind, and getsockname reads
  // it back into addr for the connect. One thread can do both ends because the listen backlog
  // completes the handshake before accept is called.
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr;
  memset(&addr, 0, sizeof addr);
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  listen(listener, 4);
  socklen_t len = sizeof addr;
  getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  int client = socket(AF_INET, SOCK_STREAM, 0);
  EXPECT_EQ(connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  int server = accept(listener, nullptr, nullptr);
  close(listener);
  return {server, client};
}

// Splits milliseconds into whole seconds and the microseconds left over: 1500 gives 1 s and 500000
// us.
timeval ms(int m) { return timeval{m / 1000, (m % 1000) * 1000}; }

}  // namespace

TEST(WinsockSetTest, HoldsAtMost64DescriptorsOnce) {
  ws_fd_set set;
  WS_FD_ZERO(&set);
  // 100 to 163 are exactly 64 numbers, which fills the set. They need not be open, since only the
  // bookkeeping of the set is tested.
  for (int fd = 100; fd < 164; ++fd) EXPECT_EQ(WS_FD_SET(fd, &set), 1);
  EXPECT_EQ(WS_FD_SET(100, &set), 1);  // already there: not added twice
  EXPECT_EQ(set.fd_count, 64u);
  EXPECT_EQ(WS_FD_SET(164, &set), 0);
  EXPECT_EQ(set.fd_count, 64u);
  EXPECT_TRUE(WS_FD_ISSET(163, &set));
  EXPECT_FALSE(WS_FD_ISSET(164, &set));
}

TEST(WinsockSelectTest, ReportsReadableAndWritableAndCountsEachSet) {
  auto [a, b] = tcpPair();
  ASSERT_EQ(send(b, "x", 1, 0), 1);
  ws_fd_set r, w;
  WS_FD_ZERO(&r);
  WS_FD_ZERO(&w);
  WS_FD_SET(a, &r);
  WS_FD_SET(b, &r);  // b has nothing to read
  WS_FD_SET(a, &w);
  timeval t = ms(1000);
  // The sum runs over the sets, not over distinct sockets: a counts once as readable and once as
  // writable, which makes 2. Sockets that are not ready are removed, so r shrinks from two entries
  // to one.
  EXPECT_EQ(ws_select(0, &r, &w, nullptr, &t), 2);
  EXPECT_EQ(r.fd_count, 1u);
  EXPECT_TRUE(WS_FD_ISSET(a, &r));
  EXPECT_FALSE(WS_FD_ISSET(b, &r));
  EXPECT_TRUE(WS_FD_ISSET(a, &w));
  close(a);
  close(b);
}

TEST(WinsockSelectTest, TimeoutEmptiesTheSets) {
  auto [a, b] = tcpPair();
  ws_fd_set r;
  WS_FD_ZERO(&r);
  WS_FD_SET(a, &r);
  timeval t = ms(1);
  // Nothing was sent to a, so the wait runs out. The set must then be empty, and a caller has to
  // fill it again before the next select.
  EXPECT_EQ(ws_select(0, &r, nullptr, nullptr, &t), 0);
  EXPECT_EQ(r.fd_count, 0u);
  close(a);
  close(b);
}

TEST(WinsockSelectTest, OrderlyCloseAndResetAreReadable) {
  auto [a, b] = tcpPair();
  auto [c, d] = tcpPair();
  close(b);  // orderly close: recv gives 0
  // Linger switched on with a time of zero makes close send a reset in place of the normal end of
  // stream.
  linger lg{1, 0};
  setsockopt(d, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
  close(d);  // reset: recv fails
  ws_fd_set r;
  WS_FD_ZERO(&r);
  WS_FD_SET(a, &r);
  WS_FD_SET(c, &r);
  timeval t = ms(1000);
  EXPECT_EQ(ws_select(0, &r, nullptr, nullptr, &t), 2);
  char buf[4];
  EXPECT_EQ(recv(a, buf, sizeof buf, 0), 0);
  EXPECT_EQ(recv(c, buf, sizeof buf, 0), -1);
  EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
  close(a);
  close(c);
}

TEST(WinsockSelectTest, DescriptorAbove1023IsWatched) {
  rlimit lim;
  getrlimit(RLIMIT_NOFILE, &lim);
  // The test needs descriptor 2000, so the limit must lie above it. The soft limit can be raised
  // only up to the hard one, and the raised value stays for the rest of the process.
  if (lim.rlim_max < 2100) GTEST_SKIP() << "descriptor limit " << lim.rlim_max;
  if (lim.rlim_cur < 2100) {
    lim.rlim_cur = 2100;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lim), 0);
  }
  auto [a, b] = tcpPair();
  int high = dup2(a, 2000);
  ASSERT_EQ(high, 2000);
  // The connection lives on through high, the only descriptor left for this end.
  close(a);
  ws_fd_set r;
  WS_FD_ZERO(&r);
  WS_FD_SET(high, &r);
  timeval t = ms(1);
  EXPECT_EQ(ws_select(high + 1, &r, nullptr, nullptr, &t), 0);
  ASSERT_EQ(send(b, "y", 1, 0), 1);
  // The timeout above emptied the set, so high has to be added again.
  WS_FD_ZERO(&r);
  WS_FD_SET(high, &r);
  t = ms(1000);
  EXPECT_EQ(ws_select(high + 1, &r, nullptr, nullptr, &t), 1);
  EXPECT_TRUE(WS_FD_ISSET(high, &r));
  close(high);
  close(b);
}

TEST(WinsockSelectTest, ClosedDescriptorFailsWithoutTouchingTheSets) {
  auto [a, b] = tcpPair();
  close(b);
  ws_fd_set r;
  WS_FD_ZERO(&r);
  WS_FD_SET(a, &r);
  // b is only a number here. No descriptor may be opened between its close and the select, or the
  // number could be in use again.
  WS_FD_SET(b, &r);
  timeval t = ms(10);
  EXPECT_EQ(ws_select(0, &r, nullptr, nullptr, &t), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
  EXPECT_EQ(r.fd_count, 2u);
  close(a);
}

TEST(WinsockSendTest, SendToAClosedPeerFailsWithoutSigpipe) {
  // The default action of SIGPIPE would end this process.
  signal(SIGPIPE, SIG_DFL);
  auto [a, b] = tcpPair();
  close(b);
  char block[4096] = {};
  int result = 0;
  // The first send can still succeed, because the kernel takes the data before the peer answers
  // with a reset. The pauses give that answer time to arrive, and the loop ends at the first
  // failure.
  for (int i = 0; i < 100 && result >= 0; ++i) {
    result = ws_send(a, block, sizeof block, 0);
    usleep(1000);
  }
  EXPECT_EQ(result, SOCKET_ERROR);
  int error = WSAGetLastError();
  EXPECT_TRUE(error == WSAESHUTDOWN || error == WSAECONNRESET) << error;
  close(a);
}

TEST(WinsockIoctlTest, FionbioSwitchesBlockingMode) {
  auto [a, b] = tcpPair();
  u_long on = 1;
  ASSERT_EQ(ioctlsocket(a, FIONBIO, &on), 0);
  EXPECT_TRUE(fcntl(a, F_GETFL) & O_NONBLOCK);
  char c;
  // The peer has sent nothing, so in blocking mode this recv would hang the test.
  EXPECT_EQ(recv(a, &c, 1, 0), -1);
  EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
  u_long off = 0;
  ASSERT_EQ(ioctlsocket(a, FIONBIO, &off), 0);
  EXPECT_FALSE(fcntl(a, F_GETFL) & O_NONBLOCK);
  EXPECT_EQ(ioctlsocket(a, 0x1234, &on), SOCKET_ERROR);
  EXPECT_EQ(ioctlsocket(-1, FIONBIO, &on), SOCKET_ERROR);
  EXPECT_EQ(closesocket(a), 0);
  // The descriptor is already closed, and nothing has been opened since that could have taken its
  // number.
  EXPECT_EQ(closesocket(a), SOCKET_ERROR);
  close(b);
}
