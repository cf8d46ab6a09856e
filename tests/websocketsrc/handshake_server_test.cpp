// The opening handshake over loopback against the server of this process: the 101 answer byte
// for byte, request variants that pass and that are closed without an answer, the origin check.
#include <gtest/gtest.h>

#include <string>

#include "tests/websocketsrc/ws_test_support.h"
#include "websocketsrc/OriginCheck.h"

namespace {

using wstest::RawClient;

class Handshake : public ::testing::Test {
 protected:
  void SetUp() override { port_ = wstest::startServer(); }
  void TearDown() override {
    setAllowedOrigins("");
    EXPECT_TRUE(wstest::waitAllReleased());
  }
  uint16_t port_ = 0;
};

const char kAnswerStart[] =
    "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nSec-Websocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"
    "Server: ORVANEWebsocketServer 1.0.0\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n";

TEST_F(Handshake, AnswerByteForByte) {
  const struct {
    const char* extensions;
    const char* extensionLine;
  } cases[] = {
      {"", ""},
      {"Sec-WebSocket-Extensions: permessage-deflate; client_max_window_bits\r\n",
       "Sec-WebSocket-Extensions: permessage-deflate; client_no_context_takeover\r\n"},
  };
  for (const auto& c : cases) {
    RawClient client(port_);
    ASSERT_TRUE(client.sendAll(wstest::request(c.extensions)));
    std::string answer = client.readAnswer();
    std::string start = std::string(kAnswerStart) + c.extensionLine + "Date: ";
    ASSERT_EQ(answer.substr(0, start.size()), start);
    std::string date = answer.substr(start.size());
    // 14 digits of local time, then the end of the answer.
    ASSERT_EQ(date.size(), 18u) << date;
    EXPECT_EQ(date.find_first_not_of("0123456789"), 14u) << date;
    EXPECT_EQ(date.substr(14), "\r\n\r\n");
    EXPECT_EQ(date.substr(0, 2), "20");
    EXPECT_TRUE(client.quietFor(50));  // nothing follows for a client that got an entry
  }
}

struct Variant {
  const char* name;
  std::string request;
  bool accepted;
};

std::string withLine(const std::string& requestLine, const std::string& headers) {
  return requestLine + "\r\n" + headers + "\r\n";
}

const std::string kHeaders =
    "Host: 127.0.0.1:9988\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";

std::vector<Variant> variants() {
  const std::string key = "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
  const std::string base = "Host: h\r\nUpgrade: websocket\r\n";
  return {
      {"plain", wstest::request(), true},
      {"doubled spaces", withLine("GET  /ws  HTTP/1.1", kHeaders), true},
      {"HTTP/1.0", withLine("GET /ws HTTP/1.0", kHeaders), false},
      {"POST", withLine("POST /ws HTTP/1.1", kHeaders), false},
      {"lower-case get", withLine("get /ws HTTP/1.1", kHeaders), false},
      {"two pieces", withLine("GET /ws", kHeaders), false},
      {"four pieces", withLine("GET /ws HTTP/1.1 x", kHeaders), false},
      {"target of only ?", withLine("GET ? HTTP/1.1", kHeaders), false},
      {"two lines", "GET /ws HTTP/1.1\r\nHost: h\r\n\r\n", false},
      {"keep-alive, Upgrade", wstest::request().replace(wstest::request().find("Connection: Upgrade"), 19,
                                                        "Connection: keep-alive, Upgrade"), true},
      {"connection upgrade lower case", withLine("GET / HTTP/1.1", base + "Connection: upgrade\r\n" + key), false},
      {"Upgrade WebSocket",
       withLine("GET / HTTP/1.1", "Host: h\r\nUpgrade: WebSocket\r\nConnection: Upgrade\r\n" + key), false},
      {"field names in any case",
       withLine("GET / HTTP/1.1", "HOST: h\r\nupgrade: websocket\r\nconnection: Upgrade\r\n"
                                  "sec-websocket-key: dGhlIHNhbXBsZSBub25jZQ==\r\n"), true},
      {"space before the colon", wstest::request("X-Extra : v\r\n"), false},
      {"line starting with a space", wstest::request(" X-Folded: v\r\n"), false},
      {"name with a control byte", wstest::request(std::string("X-\x01: v\r\n")), false},
      {"name with a zero byte", wstest::request(std::string("X-\0Y: v\r\n", 9)), false},
      {"name of 8-bit bytes", wstest::request("X-\xE4\xB8\xAD: v\r\n"), false},
      {"no Host", withLine("GET / HTTP/1.1", "Upgrade: websocket\r\nConnection: Upgrade\r\n" + key), false},
      {"Host of spaces", withLine("GET / HTTP/1.1", "Host:    \r\nUpgrade: websocket\r\nConnection: Upgrade\r\n" + key),
       false},
      {"name and colon only", wstest::request("X-Empty:\r\n"), false},
      {"line without colon", wstest::request("Garbage\r\n"), false},
      {"empty name", wstest::request(": value\r\n"), false},
      {"value of spaces", wstest::request("X-Spaces:    \r\n"), true},
      {"no key", withLine("GET / HTTP/1.1", base + "Connection: Upgrade\r\n"), false},
      {"key of 23 characters", wstest::request("", "dGhlIHNhbXBsZSBub25jZQ="), false},
      {"key of 1 character", wstest::request("", "d"), false},
      {"origin of this machine", wstest::request("Origin: http://localhost:8080\r\n"), true},
      {"origin of a file or a sandboxed frame", wstest::request("Origin: null\r\n"), false},
      {"origin of another site", wstest::request("Origin: https://evil.example\r\n"), false},
      {"origin in lower case", wstest::request("origin: https://evil.example\r\n"), false},
      {"origin in capitals", wstest::request("ORIGIN: https://evil.example\r\n"), false},
      {"origin with a space before the colon", wstest::request("Origin : https://evil.example\r\n"), false},
      {"older origin field", wstest::request("Sec-WebSocket-Origin: https://evil.example\r\n"), false},
      {"older origin field of this machine", wstest::request("Sec-WebSocket-Origin: http://127.0.0.1\r\n"), true},
      {"two origins, the last of this machine",
       wstest::request("Origin: https://evil.example\r\nOrigin: http://localhost\r\n"), false},
      {"two origins, both of this machine",
       wstest::request("Origin: http://localhost\r\norigin: http://localhost\r\n"), false},
      {"both origin fields", wstest::request("Origin: http://localhost\r\nSec-WebSocket-Origin: http://localhost\r\n"),
       false},
  };
}

TEST_F(Handshake, RequestVariants) {
  for (const Variant& v : variants()) {
    RawClient client(port_);
    ASSERT_TRUE(client.sendAll(v.request)) << v.name;
    if (v.accepted) {
      EXPECT_NE(client.readAnswer().find("101 Switching Protocols"), std::string::npos) << v.name;
    } else {
      EXPECT_TRUE(client.closedByServer()) << v.name;  // closed, not a byte of answer
    }
  }
}

TEST_F(Handshake, StoresTargetHeadersAndExtension) {
  const struct {
    const char* name;
    std::string request;
    const char* path;
    const char* query;
    bool compress;
  } cases[] = {
      {"query", withLine("GET /ws?a=1&b=2 HTTP/1.1", kHeaders), "/ws", "a=1&b=2", false},
      {"second ?", withLine("GET /p?q?r HTTP/1.1", kHeaders), "/p", "q", false},
      {"deflate with parameters",
       wstest::request("Sec-WebSocket-Extensions: permessage-deflate;client_max_window_bits\r\n"), "/ws", "", true},
      {"another extension", wstest::request("Sec-WebSocket-Extensions: x-webkit-deflate-frame\r\n"), "/ws", "", false},
      {"deflate after a space", wstest::request("Sec-WebSocket-Extensions: foo; permessage-deflate\r\n"), "/ws", "",
       false},
  };
  for (const auto& c : cases) {
    RawClient client(port_);
    ASSERT_TRUE(client.sendAll(c.request + ""));
    std::string answer = client.readAnswer();
    ASSERT_NE(answer.find("101"), std::string::npos) << c.name;
    EXPECT_EQ(answer.find("permessage-deflate") != std::string::npos, c.compress) << c.name;
    wstest::SessionView v = wstest::sessionOf(client.localInfo());
    ASSERT_TRUE(v.found) << c.name;
    EXPECT_EQ(v.path, c.path) << c.name;
    EXPECT_EQ(v.query, c.query) << c.name;
    EXPECT_EQ(v.compress, c.compress) << c.name;
    EXPECT_EQ(v.headers["Host"], "127.0.0.1:9988") << c.name;
  }
}

TEST_F(Handshake, HeaderValuesAsStored) {
  RawClient client(port_);
  ASSERT_TRUE(
      client.sendAll(wstest::request("User-Agent:  probe/1.0 \r\nX-Spaces:    \r\nX-Twice: a\r\nX-Twice: b\r\n")));
  ASSERT_NE(client.readAnswer().find("101"), std::string::npos);
  wstest::SessionView v = wstest::sessionOf(client.localInfo());
  ASSERT_TRUE(v.found);
  EXPECT_EQ(v.userAgent, "probe/1.0");
  EXPECT_EQ(v.headers.at("X-Spaces"), "");
  EXPECT_EQ(v.headers.at("X-Twice"), "b");
}

TEST_F(Handshake, LongKeyUsesItsFirst24Characters) {
  RawClient client(port_);
  ASSERT_TRUE(client.sendAll(wstest::request("", std::string(wstest::kSampleKey) + "tail")));
  EXPECT_NE(client.readAnswer().find("Sec-Websocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"), std::string::npos);
}

TEST_F(Handshake, BytesAfterTheRequestAreFrames) {
  RawClient client(port_);
  ASSERT_TRUE(client.sendAll(wstest::request() + wstest::clientFrame(0x89, "abc")));
  ASSERT_NE(client.readAnswer().find("101"), std::string::npos);
  EXPECT_EQ(client.readFrame().wire, std::string("\x8A\x00", 2));
}

TEST_F(Handshake, RequestArrivingByteByByte) {
  RawClient client(port_);
  for (char c : wstest::request()) {
    ASSERT_TRUE(client.sendAll(std::string(1, c)));
  }
  EXPECT_NE(client.readAnswer().find("101"), std::string::npos);
}

TEST_F(Handshake, ListedOriginsPass) {
  const struct {
    const char* list;
    const char* origin;
    bool accepted;
  } cases[] = {
      {"", "https://app.example.com", false},
      {"https://app.example.com", "https://app.example.com", true},
      {"http://a.org,https://app.example.com", "https://other.example.com", false},
      {"*", "https://other.example.com", true},
      {"", "null", false},
      {"https://app.example.com", "null", false},
      {"https://app.example.com, null", "null", true},
  };
  for (const auto& c : cases) {
    setAllowedOrigins(c.list);
    RawClient client(port_);
    ASSERT_TRUE(client.sendAll(wstest::request(std::string("Origin: ") + c.origin + "\r\n")));
    if (c.accepted)
      EXPECT_NE(client.readAnswer().find("101"), std::string::npos) << c.list;
    else
      EXPECT_TRUE(client.closedByServer()) << c.list;
  }
}

// A request of exactly size bytes, its blank line included.
std::string requestOfSize(size_t size) {
  const std::string plain = wstest::request();
  const std::string head = "X-Fill: ";
  return plain.substr(0, plain.size() - 2) + head + std::string(size - plain.size() - head.size() - 2, 'a') +
         "\r\n\r\n";
}

TEST_F(Handshake, RequestOfMoreThan16KiBIsRefused) {
  const struct {
    size_t size;
    bool accepted;
  } cases[] = {{kMaxRequestBytes, true}, {kMaxRequestBytes + 1, false}};
  for (const auto& c : cases) {
    ASSERT_EQ(requestOfSize(c.size).size(), c.size);
    RawClient client(port_);
    ASSERT_TRUE(client.sendAll(requestOfSize(c.size)));
    if (c.accepted)
      EXPECT_NE(client.readAnswer().find("101"), std::string::npos) << c.size;
    else
      EXPECT_TRUE(client.closedByServer(2000)) << c.size;
  }
  // Without the blank line, the request is refused as soon as it passes the bound.
  RawClient endless(port_);
  ASSERT_TRUE(endless.sendAll("GET / HTTP/1.1\r\nX-Fill: " + std::string(kMaxRequestBytes, 'a')));
  EXPECT_TRUE(endless.closedByServer(2000));
}

}  // namespace
