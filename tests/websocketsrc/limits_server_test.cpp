// Hostile clients against the server of this process, over real loopback sockets: idle
// connections by the thousand, requests that crawl, clients that hold tens of MiB each, and
// client text made to look like log lines. Each case is bounded in time; the limits are the
// server's real ones.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/TcpServer.h"
#include "tests/websocketsrc/ws_test_support.h"
#include "websocketsrc/InputLedger.h"
#include "websocketsrc/PeerText.h"

namespace {

using wstest::clientFrame;
using wstest::RawClient;
using Clock = std::chrono::steady_clock;

constexpr size_t kMiB = 1024 * 1024;

long msSince(Clock::time_point start) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// Resident memory of this process in bytes.
size_t residentBytes() {
  FILE* f = fopen("/proc/self/statm", "r");
  if (f == nullptr) return 0;
  unsigned long pages = 0, resident = 0;
  if (fscanf(f, "%lu %lu", &pages, &resident) != 2) resident = 0;
  fclose(f);
  return resident * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// The WARN lines of this case that name a closed client, by its address.
size_t overLimitLines(const std::string& clientInfo) {
  const std::string log = wstest::logText();
  return wstest::countOf(log, "closing client " + clientInfo + "\n") +
         wstest::countOf(log, "closing client " + clientInfo + " holding") +
         wstest::countOf(log, "from " + clientInfo + " closed\n");
}

class Limits : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Both ends of a few thousand loopback connections live in this process.
    struct rlimit limit;
    getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur < 8192) {
      limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 8192);
      setrlimit(RLIMIT_NOFILE, &limit);
    }
    wstest::startLog(ServerLog::kWarn);
  }
  void SetUp() override { port_ = wstest::startServer(); }
  void TearDown() override { EXPECT_TRUE(wstest::waitAllReleased()); }

  uint16_t port_ = 0;
};

TEST_F(Limits, IdleConnectionsDoNotKeepAClientOut) {
  // More than the server's loops can watch (hardware threads + 2 loops of 63 each), and at
  // least 1,200.
  const size_t room = (std::thread::hardware_concurrency() + 2) * net::TcpServer::connectionsPerLoop(false);
  const int kIdle = static_cast<int>(std::max<size_t>(1200, room + 50));
  std::vector<std::unique_ptr<RawClient>> idle;
  for (int i = 0; i < kIdle; ++i) {
    idle.push_back(std::make_unique<RawClient>(port_));
    ASSERT_TRUE(idle.back()->connected()) << i;
  }
  const Clock::time_point start = Clock::now();
  RawClient client(port_);
  ASSERT_TRUE(client.handshake());
  const long servedMs = msSince(start);
  printf("a client among %d idle connections got its answer after %ld ms\n", kIdle, servedMs);
  EXPECT_LT(servedMs, 2000);
  ASSERT_TRUE(wstest::sessionOf(client.localInfo()).found);
  ASSERT_TRUE(client.sendAll(clientFrame(0x89, "")));
  EXPECT_EQ(client.readFrame().wire, std::string("\x8A\x00", 2));
  // The server made room by closing the oldest idle connections (on a slow run, more go at their
  // deadline), each with one WARN line.
  const size_t expected = static_cast<size_t>(kIdle) + 1 - room;
  std::vector<std::string> closedInfo;
  wstest::waitUntil([&] {  // a close the server has decided on may still be on its way
    closedInfo.clear();
    for (auto& c : idle) {
      if (c->goneNow()) closedInfo.push_back(c->localInfo());
    }
    return closedInfo.size() >= expected;
  }, 5000);
  ASSERT_TRUE(wstest::drainLog());
  for (const std::string& info : closedInfo) EXPECT_EQ(overLimitLines(info), 1u) << info;
  const size_t closed = closedInfo.size();
  EXPECT_GE(closed, expected);
  printf("%zu of %d idle connections closed to make room\n", closed, kIdle);
  idle.clear();
}

TEST_F(Limits, SlowRequestsAreClosedAtTheirDeadline) {
  ASSERT_EQ(kRequestTimeoutMs, 10000);
  constexpr int kSlow = 20;
  std::vector<std::unique_ptr<RawClient>> slow;
  std::vector<long> closedAtMs(kSlow, -1);
  const std::string request = wstest::request();
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < kSlow; ++i) slow.push_back(std::make_unique<RawClient>(port_));
  // One byte a second from each, until the server closes them (or far past the deadline).
  for (size_t sent = 0; msSince(start) < kRequestTimeoutMs + 3000; ++sent) {
    bool open = false;
    for (int i = 0; i < kSlow; ++i) {
      if (closedAtMs[i] >= 0) continue;
      if (!slow[i]->sendAll(request.substr(sent % request.size(), 1)) || slow[i]->goneNow()) {
        closedAtMs[i] = msSince(start);
        continue;
      }
      open = true;
    }
    if (!open) break;
    // Wait a second, noticing closes as they come.
    const Clock::time_point tick = Clock::now();
    while (msSince(tick) < 1000) {
      for (int i = 0; i < kSlow; ++i) {
        if (closedAtMs[i] < 0 && slow[i]->goneNow()) closedAtMs[i] = msSince(start);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ASSERT_TRUE(wstest::drainLog());
  for (int i = 0; i < kSlow; ++i) {
    EXPECT_GE(closedAtMs[i], kRequestTimeoutMs - 100) << i;
    EXPECT_LE(closedAtMs[i], kRequestTimeoutMs + 1100) << i;  // the one-second poll of this test
    EXPECT_EQ(overLimitLines(slow[i]->localInfo()), 1u) << slow[i]->localInfo();
  }
  EXPECT_NE(wstest::logText().find("opening request not complete within 10 s, closing client"), std::string::npos);
}

// The payload the large clients send, made once before the memory is first measured.
const std::string& chunk() {
  static const std::string* bytes = new std::string(kMiB, 'z');
  return *bytes;
}

// A client past its handshake that sends the start of one frame of 40 MiB + 1 byte, then its
// payload, never completing it.
void holdForty(uint16_t port, std::atomic<int>* done, std::unique_ptr<RawClient>* out) {
  auto client = std::make_unique<RawClient>(port);
  if (client->handshake()) {
    const uint64_t length = 40 * kMiB + 1;
    std::string header("\x82\xFF", 2);
    for (int shift = 56; shift >= 0; shift -= 8) header += static_cast<char>((length >> shift) & 0xFF);
    header += std::string("\x01\x02\x03\x04", 4);
    bool sending = client->sendAll(header);
    for (int i = 0; i < 40 && sending; ++i) sending = client->sendAll(chunk());
  }
  *out = std::move(client);
  done->fetch_add(1);
}

TEST_F(Limits, LargeClientsStayUnderTheTotalAndTheirMemoryReturns) {
  constexpr int kLarge = 20;
  chunk();
  const size_t startRss = residentBytes();
  std::atomic<int> done{0};
  std::vector<std::unique_ptr<RawClient>> clients(kLarge);
  std::vector<std::thread> threads;
  for (int i = 0; i < kLarge; ++i) threads.emplace_back(holdForty, port_, &done, &clients[i]);
  size_t peakRss = 0, peakHeld = 0;
  const Clock::time_point start = Clock::now();
  auto sample = [&] {
    peakRss = std::max(peakRss, residentBytes());
    peakHeld = std::max(peakHeld, inputledger::total());
  };
  while (done.load() < kLarge && msSince(start) < 60000) {
    sample();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  for (std::thread& t : threads) t.join();
  // The survivors hold their unfinished frames for a while.
  for (int i = 0; i < 100; ++i) {
    sample();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const size_t heldRss = residentBytes();
  clients.clear();
  ASSERT_TRUE(wstest::waitAllReleased());
  bool returned = wstest::waitUntil([&] { return residentBytes() < startRss + 24 * kMiB; }, 5000);
  const size_t endRss = residentBytes();
  printf("resident memory: %zu MiB at start, %zu MiB at most, %zu MiB while held, %zu MiB after; "
         "unread input held at most %zu MiB\n",
         startRss / kMiB, peakRss / kMiB, heldRss / kMiB, endRss / kMiB, peakHeld / kMiB);
  EXPECT_LT(peakHeld, kMaxTotalInputBytes);
  EXPECT_EQ(inputledger::total(), 0u);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // The sanitizers keep freed memory in quarantine and add shadow memory: resident memory tells
  // nothing about the server there.
  (void)returned;
  return;
#endif
  // The sum counts what the connections that remain hold; one closed for it keeps its bytes until
  // its loop has closed it, while the others go on filling at loopback speed. So the process may
  // hold more than the sum for a moment, but far less than the 800 MiB the clients send.
  EXPECT_LT(peakRss, startRss + 3 * kMaxTotalInputBytes);
  EXPECT_TRUE(returned) << endRss / kMiB << " MiB, " << startRss / kMiB << " MiB at start";
}

TEST_F(Limits, ClientTextReachesTheLogEscapedAndCut) {
  RawClient client(port_);
  ASSERT_TRUE(client.handshake());
  const std::string forged = "scan ok\n[FATAL][2026-01-01 00:00:00:000][1][net/EventLoop:1]boom\x1b[2J\r";
  const std::string big(kMiB, 'B');
  const struct {
    std::string text;
    std::string logged;
  } cases[] = {
      {forged, "onMessage, strClientMsg scan ok\\x0A[FATAL][2026-01-01 00:00:00:000][1][net/EventLoop:1]boom"
               "\\x1B[2J\\x0D\n"},
      {std::string("\xFF\xFE" "gbk\xB9\xFA", 7), "onMessage, strClientMsg \\xFF\\xFEgbk\\xB9\\xFA\n"},
      {"中文", "onMessage, strClientMsg 中文\n"},
      {big, "onMessage, strClientMsg " + big.substr(0, 256) + " ... (1048576 bytes)\n"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(client.sendAll(clientFrame(0x81, c.text)));
    ASSERT_TRUE(client.sendAll(clientFrame(0x89, "")));
    ASSERT_EQ(client.readFrame().wire, std::string("\x8A\x00", 2));
    ASSERT_TRUE(wstest::drainLog());
    EXPECT_EQ(wstest::countOf(wstest::logText(), c.logged), 1u) << c.logged.substr(0, 60);
  }
  const std::string log = wstest::logText();
  EXPECT_EQ(log.find("\n[FATAL]"), std::string::npos);
  EXPECT_EQ(log.find('\x1b'), std::string::npos);
  EXPECT_EQ(log.find(std::string(300, 'B')), std::string::npos);
}

TEST_F(Limits, FloodOfSmallMessagesKeepsTheLogAndTheMemoryBounded) {
  constexpr int kClients = 5;
  constexpr int kBursts = 100;
  std::vector<std::unique_ptr<RawClient>> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.push_back(std::make_unique<RawClient>(port_));
    ASSERT_TRUE(clients.back()->handshake());
  }
  std::string burst;
  for (int i = 0; i < 10000; ++i) burst += clientFrame(0x81, "flood!");
  const size_t startRss = residentBytes();
  const Clock::time_point start = Clock::now();
  std::vector<std::thread> senders;
  for (auto& c : clients) {
    senders.emplace_back([&c, &burst] {
      for (int k = 0; k < kBursts && c->sendAll(burst); ++k) {
      }
    });
  }
  for (std::thread& t : senders) t.join();
  for (auto& c : clients) {  // every message has been read once the PING is answered
    ASSERT_TRUE(c->sendAll(clientFrame(0x89, "")));
    ASSERT_EQ(c->readFrame(30000).wire, std::string("\x8A\x00", 2));
  }
  const long elapsedMs = msSince(start);
  const size_t endRss = residentBytes();
  ASSERT_TRUE(wstest::drainLog());
  const std::string log = wstest::logText();
  const size_t logged = wstest::countOf(log, "onMessage, strClientMsg flood!\n");
  printf("%d messages in %ld ms: %zu logged; resident memory %zu MiB, then %zu MiB\n", kClients * kBursts * 10000,
         elapsedMs, logged, startRss / kMiB, endRss / kMiB);
  EXPECT_LE(logged, kPeerLinesPerSecond * static_cast<size_t>(elapsedMs / 1000 + 2));
  EXPECT_GE(logged, 1u);
  EXPECT_NE(log.find(" client messages not logged (more than 1000 a second)\n"), std::string::npos);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  EXPECT_LT(endRss, startRss + 64 * kMiB);
#endif
}

}  // namespace

