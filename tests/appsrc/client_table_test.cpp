// The client table over loopback: five entries taken in handshake order, the sixth client's
// CLOSE "full", entries released and reused, nothing left behind.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/websocketsrc/ws_test_support.h"

namespace {

using wstest::RawClient;

class ClientTable : public ::testing::Test {
 protected:
  void SetUp() override { port_ = wstest::startServer(); }
  void TearDown() override { EXPECT_TRUE(wstest::waitAllReleased()); }

  std::unique_ptr<RawClient> connect() {
    auto client = std::make_unique<RawClient>(port_);
    EXPECT_TRUE(client->handshake());
    return client;
  }

  static size_t logged(const std::string& text) {
    EXPECT_TRUE(wstest::drainLog());
    return wstest::countOf(wstest::logText(), text);
  }

  uint16_t port_ = 0;
};

TEST_F(ClientTable, FiveEntriesThenFull) {
  std::vector<std::unique_ptr<RawClient>> clients;
  for (int i = 0; i < 5; ++i) {
    clients.push_back(connect());
    // Each handshake completes before the next starts, so each takes the next entry.
    EXPECT_EQ(wstest::sessionOf(clients.back()->localInfo()).entry, i);
  }
  EXPECT_EQ(wstest::usedEntries(), "11111");
  size_t disconnectsBefore = logged("onDisconnect\n");

  RawClient sixth(port_);
  ASSERT_TRUE(sixth.handshake());
  RawClient::Frame full = sixth.readFrame();
  EXPECT_EQ(full.wire, std::string("\x88\x06\x03\xF5" "full", 8));
  EXPECT_FALSE(wstest::findSession(sixth.localInfo()).found);
  // The connection stays until the client answers or leaves.
  EXPECT_TRUE(sixth.quietFor(50));
  sixth.closeSocket();
  EXPECT_TRUE(wstest::waitUntil([] { return MyWebSocketServer::getInstance()->sessionCount() == 5; }));
  EXPECT_EQ(logged("onDisconnect\n"), disconnectsBefore + 1);
  EXPECT_EQ(wstest::usedEntries(), "11111");
}

TEST_F(ClientTable, FullClientThatStaysIsClosedTwoSecondsLater) {
  std::vector<std::unique_ptr<RawClient>> clients;
  for (int i = 0; i < 5; ++i) clients.push_back(connect());
  ASSERT_TRUE(wstest::waitUntil([] { return wstest::usedEntries() == "11111"; }));
  RawClient sixth(port_);
  ASSERT_TRUE(sixth.handshake());
  const auto told = std::chrono::steady_clock::now();
  ASSERT_EQ(sixth.readFrame().wire, std::string("\x88\x06\x03\xF5" "full", 8));
  EXPECT_TRUE(sixth.closedByServer(static_cast<int>(kClosingGraceMs) + 1500));
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - told);
  EXPECT_GE(waited.count(), kClosingGraceMs - 100);
  EXPECT_EQ(wstest::usedEntries(), "11111");
}

TEST_F(ClientTable, FullClientAnsweringWithCloseIsClosed) {
  std::vector<std::unique_ptr<RawClient>> clients;
  for (int i = 0; i < 5; ++i) clients.push_back(connect());
  // A session takes its entry only after its answer is sent: let all five hold theirs.
  ASSERT_TRUE(wstest::waitUntil([] { return wstest::usedEntries() == "11111"; }));
  // A client that negotiated permessage-deflate gets the CLOSE uncompressed all the same.
  RawClient sixth(port_);
  ASSERT_TRUE(sixth.handshake("Sec-WebSocket-Extensions: permessage-deflate\r\n"));
  ASSERT_EQ(sixth.readFrame().wire, std::string("\x88\x06\x03\xF5" "full", 8));
  ASSERT_TRUE(sixth.sendAll(wstest::clientFrame(0x88, "")));
  EXPECT_TRUE(sixth.closedByServer());
  // An entry freed later is not given to a session that found the table full. The five
  // handshakes ran on several loops at once, so look up which entry the leaving client holds.
  const int leaving = wstest::sessionOf(clients[2]->localInfo()).entry;
  ASSERT_GE(leaving, 0);
  ASSERT_LT(leaving, 5);
  std::string expected = "11111";
  expected[leaving] = '0';
  clients[2].reset();
  EXPECT_TRUE(wstest::waitUntil([&] { return wstest::usedEntries() == expected; }));
}

TEST_F(ClientTable, LeavingClientsEntryIsReused) {
  auto a = connect(), b = connect(), c = connect();
  EXPECT_TRUE(wstest::waitUntil([] { return wstest::usedEntries() == "11100"; }));
  // A session takes its entry after its answer is sent, so two handshakes close together may
  // take entries in either order: look up which one the leaving client holds.
  std::string leaving = b->localInfo();
  const int entry = wstest::sessionOf(leaving).entry;
  ASSERT_GE(entry, 0);
  ASSERT_LT(entry, 3);
  std::string freed = "11100";
  freed[entry] = '0';
  b.reset();
  EXPECT_TRUE(wstest::waitUntil([&] { return wstest::usedEntries() == freed; }));
  auto d = connect();
  wstest::SessionView v = wstest::sessionOf(d->localInfo());
  EXPECT_EQ(v.entry, entry);
  EXPECT_EQ(wstest::usedEntries(), "11100");
  // The entry's text is the new holder's address.
  pthread_mutex_lock(&g_mtxClientSlot);
  EXPECT_EQ(std::string(g_astClientSlot[entry].clientInfo), d->localInfo());
  EXPECT_NE(std::string(g_astClientSlot[entry].clientInfo), leaving);
  pthread_mutex_unlock(&g_mtxClientSlot);
}

TEST_F(ClientTable, ConnectionClosedBeforeItsHandshakeTakesNoEntry) {
  auto holder = connect();
  size_t before = logged("onDisconnect\n");
  {
    RawClient early(port_);
    ASSERT_TRUE(early.sendAll("GET / HTTP/1.1\r\nHost: h\r\n"));
    EXPECT_TRUE(wstest::waitUntil([] { return MyWebSocketServer::getInstance()->sessionCount() == 2; }));
  }
  EXPECT_TRUE(wstest::waitUntil([] { return MyWebSocketServer::getInstance()->sessionCount() == 1; }));
  EXPECT_EQ(logged("onDisconnect\n"), before + 1);
  EXPECT_EQ(wstest::usedEntries(), "10000");
}

TEST_F(ClientTable, ConnectAndLeaveLogLines) {
  auto client = connect();
  std::string info = client->localInfo();
  EXPECT_TRUE(wstest::sessionOf(info).found);
  EXPECT_EQ(logged("onConnect, getClientInfo " + info + "\n"), 1u);
  client.reset();
  EXPECT_TRUE(wstest::waitAllReleased());
  std::string log = (wstest::drainLog(), wstest::logText());
  size_t connectAt = log.find("onConnect, getClientInfo " + info);
  ASSERT_NE(connectAt, std::string::npos);
  EXPECT_NE(log.find("]index 0\n", connectAt), std::string::npos);
  EXPECT_NE(log.find("]onDisconnect\n", connectAt), std::string::npos);
}

}  // namespace
