// Frames and messages over loopback: what the server answers, logs and closes on.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "tests/websocketsrc/ws_test_support.h"
#include "websocketsrc/Deflate.h"

namespace {

using wstest::clientFrame;
using wstest::RawClient;

const std::string kPong("\x8A\x00", 2);

class Frames : public ::testing::Test {
 protected:
  void SetUp() override { port_ = wstest::startServer(); }
  void TearDown() override { EXPECT_TRUE(wstest::waitAllReleased()); }

  // Count of a log text once every line queued so far is out.
  static size_t logged(const std::string& text) {
    EXPECT_TRUE(wstest::drainLog());
    return wstest::countOf(wstest::logText(), text);
  }

  // A PING that must be answered shows that the connection is up and everything before it has
  // been read.
  static void expectAlive(RawClient& client) {
    ASSERT_TRUE(client.sendAll(clientFrame(0x89, "")));
    EXPECT_EQ(client.readFrame().wire, kPong);
  }

  uint16_t port_ = 0;
};

TEST_F(Frames, PingIsAnsweredWithAnEmptyPong) {
  RawClient client(port_);
  ASSERT_TRUE(client.handshake());
  ASSERT_TRUE(client.sendAll(clientFrame(0x89, "abc")));
  EXPECT_EQ(client.readFrame().wire, kPong);
}

TEST_F(Frames, EveryCompleteFrameOfOneReadIsHandled) {
  // A TEXT and a PING in one write: the PING is answered without further bytes from the client.
  RawClient client(port_);
  ASSERT_TRUE(client.handshake());
  ASSERT_TRUE(client.sendAll(clientFrame(0x81, "first") + clientFrame(0x89, "") + clientFrame(0x89, "")));
  EXPECT_EQ(client.readFrame(2000).wire, kPong);
  EXPECT_EQ(client.readFrame(2000).wire, kPong);
  // A CLOSE behind a TEXT is heeded at once too.
  RawClient second(port_);
  ASSERT_TRUE(second.handshake());
  ASSERT_TRUE(second.sendAll(clientFrame(0x81, "x") + clientFrame(0x88, "")));
  EXPECT_TRUE(second.closedByServer(2000));
}

TEST_F(Frames, TextMessagesAreLoggedOnceAndNotAnswered) {
  RawClient client(port_);
  ASSERT_TRUE(client.handshake());
  const struct {
    std::string frame;
    std::string logLine;
  } cases[] = {
      {clientFrame(0x81, "hello-masked"), "onMessage, strClientMsg hello-masked\n"},
      {clientFrame(0x81, "hello-unmasked", false), "onMessage, strClientMsg hello-unmasked\n"},
      {clientFrame(0x82, "binary-msg"), "onMessage, strClientMsg binary-msg\n"},
      {clientFrame(0x81, ""), "onMessage, strClientMsg \n"},
      {clientFrame(0x81, std::string(200, 'm')), "onMessage, strClientMsg " + std::string(200, 'm') + "\n"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(client.sendAll(c.frame));
    expectAlive(client);
    EXPECT_EQ(logged(c.logLine), 1u) << c.logLine.substr(0, 40);
  }
  EXPECT_TRUE(client.quietFor(50));
}

TEST_F(Frames, SixtyFourBitLengthIsAcceptedOnceComplete) {
  RawClient client(port_);
  ASSERT_TRUE(client.handshake());
  std::string big(70000, 'q');
  std::string frame = clientFrame(0x81, big);
  ASSERT_TRUE(client.sendAll(frame.substr(0, 30000)));
  EXPECT_TRUE(client.quietFor(50));
  ASSERT_TRUE(client.sendAll(frame.substr(30000)));
  expectAlive(client);
  EXPECT_EQ(logged("onMessage, strClientMsg " + big.substr(0, 256) + " ... (70000 bytes)\n"), 1u);
}

TEST_F(Frames, ProtocolFailuresCloseWithoutAFrame) {
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"client CLOSE", clientFrame(0x88, "")},
      {"CLOSE with a status", clientFrame(0x88, "\x03\xE8")},
      {"126 form carrying 100", std::string("\x81\xFE\x00\x64", 4) + "KEYS" + std::string(100, 'a')},
      {"127 form carrying 65535", std::string("\x81\xFF\x00\x00\x00\x00\x00\x00\xFF\xFF", 10) + "KEYS" +
                                      std::string(65535, 'a')},
      {"127 form with the top bit", std::string("\x81\xFF\x80\x00\x00\x00\x00\x00\x00\x10", 10) + "KEYS"},
  };
  for (const auto& c : cases) {
    RawClient client(port_);
    ASSERT_TRUE(client.handshake()) << c.name;
    ASSERT_TRUE(client.sendAll(c.bytes)) << c.name;
    EXPECT_TRUE(client.closedByServer()) << c.name;
  }
}

TEST_F(Frames, FragmentedMessagesTakeTheFinalFramesOpcode) {
  RawClient client(port_);
  ASSERT_TRUE(client.handshake());
  // TEXT without FIN, then a continuation with FIN: processed as opcode 0, so dropped.
  ASSERT_TRUE(client.sendAll(clientFrame(0x01, "frag-") + clientFrame(0x80, "ment")));
  expectAlive(client);
  EXPECT_EQ(logged("strClientMsg frag-"), 0u);
  // A PING between fragments takes them along: answered, the fragments lost.
  ASSERT_TRUE(client.sendAll(clientFrame(0x01, "lost-") + clientFrame(0x89, "p")));
  EXPECT_EQ(client.readFrame().wire, kPong);
  ASSERT_TRUE(client.sendAll(clientFrame(0x81, "after")));
  expectAlive(client);
  EXPECT_EQ(logged("strClientMsg after\n"), 1u);
  EXPECT_EQ(logged("strClientMsg lost-"), 0u);
}

TEST_F(Frames, MessageWithoutFinIsCutOffAtFiftyMiB) {
  RawClient client(port_);
  ASSERT_TRUE(client.handshake());
  std::string piece = clientFrame(0x01, std::string(1 << 20, 'f'));
  std::string cont = clientFrame(0x00, std::string(1 << 20, 'f'));
  bool sending = client.sendAll(piece);
  for (int i = 1; i < 51 && sending; ++i) sending = client.sendAll(cont);
  EXPECT_TRUE(client.closedByServer(20000));
}

TEST_F(Frames, FiftyMiBWithoutACompleteFrameCloses) {
  RawClient client(port_);
  ASSERT_TRUE(client.handshake());
  ASSERT_TRUE(client.sendAll(std::string("\x81\xFF\x00\x00\x00\x00\x04\x00\x00\x00", 10) + "KEYS"));  // 64 MiB
  std::string fill(1 << 20, 'z');
  bool sending = true;
  for (int i = 0; i < 52 && sending; ++i) sending = client.sendAll(fill);
  EXPECT_TRUE(client.closedByServer(20000));
}

// A client that negotiated permessage-deflate.
class CompressedFrames : public Frames {
 protected:
  bool connectCompressed(RawClient& client) {
    return client.handshake("Sec-WebSocket-Extensions: permessage-deflate\r\n");
  }
};

TEST_F(CompressedFrames, MessagesAreInflated) {
  RawClient client(port_);
  ASSERT_TRUE(connectCompressed(client));
  std::string deflated;
  ASSERT_TRUE(compressMessage("compressed hello", deflated));
  ASSERT_TRUE(client.sendAll(clientFrame(0xC1, deflated)));
  expectAlive(client);  // the PONG is not compressed: 0x8A 0x00
  EXPECT_EQ(logged("onMessage, strClientMsg compressed hello\n"), 1u);
}

TEST_F(CompressedFrames, WhatDoesNotInflateCloses) {
  // A few kilobytes that would inflate to more than 50 MiB.
  std::string bomb;
  ASSERT_TRUE(compressMessage(std::string(kMaxInputBytes + 1024, 'z'), bomb));
  ASSERT_LT(bomb.size(), 1u << 20);
  const struct {
    const char* name;
    std::string payload;
  } cases[] = {
      {"empty message", ""},
      {"not deflate data", "\xFF\xFF\xFF\xFF"},
      {"inflates past 50 MiB", bomb},
  };
  for (const auto& c : cases) {
    RawClient client(port_);
    ASSERT_TRUE(connectCompressed(client));
    ASSERT_TRUE(client.sendAll(clientFrame(0xC1, c.payload))) << c.name;
    EXPECT_TRUE(client.closedByServer()) << c.name;
  }
}

}  // namespace
