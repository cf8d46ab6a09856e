// Two decode threads pushing while clients connect, leave, close early and get "full": no
// session is used after it is gone, each pusher's codes arrive in its order, nothing is left.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "scanner/VondrelDlg.h"
#include "scanner/scan_push.h"
#include "tests/websocketsrc/ws_test_support.h"

namespace {

using wstest::RawClient;

CVondrelDlg& dialog() {
  static CVondrelDlg* dlg = new CVondrelDlg;
  return *dlg;
}

TEST(PushRace, PushesConnectsAndLeavesRacing) {
  const uint16_t port = wstest::startServer([] { _ServerPorc(&dialog()); });
  // One client stays for the whole run and checks each pusher's order.
  RawClient steady(port);
  ASSERT_TRUE(steady.handshake());
  ASSERT_TRUE(wstest::waitUntil([] { return wstest::usedEntries() == "10000"; }));

  constexpr int kPushes = 1500;
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int pusher = 0; pusher < 2; ++pusher) {
    threads.emplace_back([pusher] {
      for (int i = 0; i < kPushes; ++i) {
        std::string a = "P" + std::to_string(pusher) + "-" + std::to_string(i * 2);
        std::string b = "P" + std::to_string(pusher) + "-" + std::to_string(i * 2 + 1);
        const char* texts[] = {a.c_str(), b.c_str()};
        _MyWebsocketPush(&dialog(), texts, 0, 2);
        if (i % 16 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  for (int churn = 0; churn < 3; ++churn) {
    threads.emplace_back([port, churn, &stop] {
      for (int round = 0; !stop; ++round) {
        RawClient client(port);
        switch ((round + churn) % 4) {
          case 0:  // leaves right after its handshake
            client.handshake();
            break;
          case 1:  // reads a little of the pushed codes, then leaves
            if (client.handshake()) client.readFrame(50);
            break;
          case 2:  // says goodbye with a CLOSE
            if (client.handshake()) client.sendAll(wstest::clientFrame(0x88, ""));
            break;
          default:  // leaves in the middle of its request
            client.sendAll("GET / HTTP/1.1\r\nHost: h\r\n");
            break;
        }
      }
    });
  }
  std::vector<int> next(2, 0);
  int received = 0;
  while (received < 2 * 2 * kPushes) {
    RawClient::Frame f = steady.readFrame(20000);
    ASSERT_TRUE(f.ok) << "after " << received << " codes";
    ASSERT_EQ(f.first, 0x81);
    int pusher = f.payload[1] - '0';
    ASSERT_EQ(f.payload, "P" + std::to_string(pusher) + "-" + std::to_string(next[pusher])) << received;
    ++next[pusher];
    ++received;
  }
  stop = true;
  for (std::thread& t : threads) t.join();
  steady.closeSocket();
  EXPECT_TRUE(wstest::waitAllReleased());
}

}  // namespace
