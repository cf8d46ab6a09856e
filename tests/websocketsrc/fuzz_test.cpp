// Several clients at once send thousands of random and mutated requests and frames. The server
// stays up, keeps answering well-formed clients, and leaves no session or client entry behind.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/websocketsrc/ws_test_support.h"

namespace {

using wstest::RawClient;

std::string randomBytes(std::mt19937& rng, size_t n) {
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

// Flips, inserts and drops a few bytes.
std::string mutate(std::mt19937& rng, std::string s) {
  int edits = 1 + static_cast<int>(rng() % 4);
  for (int e = 0; e < edits && !s.empty(); ++e) {
    size_t at = rng() % s.size();
    switch (rng() % 3) {
      case 0:
        s[at] = static_cast<char>(s[at] ^ (1 << (rng() % 8)));
        break;
      case 1:
        s.insert(at, 1, static_cast<char>(rng()));
        break;
      default:
        s.erase(at, 1);
        break;
    }
  }
  return s;
}

// A frame of random kind: well-formed, with a random header, with a bogus extended length, or
// cut short.
std::string randomFrame(std::mt19937& rng) {
  static const uint8_t firsts[] = {0x81, 0x82, 0x01, 0x00, 0x80, 0x89, 0x8A, 0x83, 0xC1, 0x8F};
  std::string payload = randomBytes(rng, rng() % 300);
  std::string frame = wstest::clientFrame(firsts[rng() % sizeof(firsts)], payload, rng() % 8 != 0);
  switch (rng() % 5) {
    case 0:
      return mutate(rng, frame);
    case 1:
      return frame.substr(0, rng() % (frame.size() + 1));
    case 2:
      return std::string("\x81\xFE", 2) + randomBytes(rng, 2 + rng() % 8);
    case 3:
      return std::string("\x82\xFF", 2) + randomBytes(rng, 12);
    default:
      return frame;
  }
}

void fuzzConnection(std::mt19937& rng, uint16_t port) {
  RawClient client(port);
  switch (rng() % 4) {
    case 0:
      client.sendAll(randomBytes(rng, rng() % 600));
      break;
    case 1:
      client.sendAll(mutate(rng, wstest::request()));
      break;
    default: {
      std::string extensions = rng() % 2 ? "Sec-WebSocket-Extensions: permessage-deflate\r\n" : "";
      client.sendAll(wstest::request(extensions));
      std::string burst;
      for (int i = 0; i < 20; ++i) burst += randomFrame(rng);
      client.sendAll(burst);
      break;
    }
  }
  client.quietFor(static_cast<int>(rng() % 3));  // sometimes reads a little before leaving
}

TEST(Fuzz, ServerSurvivesRandomAndMutatedInput) {
  const uint16_t port = wstest::startServer();
  std::atomic<bool> stop{false};
  std::atomic<int> wellFormedAnswered{0}, wellFormedTried{0};
  std::vector<std::thread> fuzzers;
  for (int t = 0; t < 4; ++t) {
    fuzzers.emplace_back([port, t] {
      std::mt19937 rng(1234 + t);
      for (int i = 0; i < 150; ++i) fuzzConnection(rng, port);
    });
  }
  std::thread wellFormed([&] {
    while (!stop) {
      RawClient client(port);
      ++wellFormedTried;
      if (!client.handshake()) continue;
      RawClient::Frame f;
      // A client that found the table full first gets the CLOSE "full"; the PONG follows it.
      client.sendAll(wstest::clientFrame(0x89, "hi"));
      do f = client.readFrame(5000);
      while (f.ok && f.first == 0x88);
      if (f.ok && f.wire == std::string("\x8A\x00", 2)) ++wellFormedAnswered;
    }
  });
  for (std::thread& t : fuzzers) t.join();
  stop = true;
  wellFormed.join();
  EXPECT_GT(wellFormedTried.load(), 0);
  EXPECT_EQ(wellFormedAnswered.load(), wellFormedTried.load());
  EXPECT_TRUE(wstest::waitAllReleased());
  RawClient after(port);
  EXPECT_TRUE(after.handshake());
}

}  // namespace
