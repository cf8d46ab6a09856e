// The pure pieces of the handshake: SHA-1, base64, the accept value, the text helpers and the
// origin rule.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "websocketsrc/HeaderText.h"
#include "websocketsrc/OriginCheck.h"
#include "websocketsrc/Sha1.h"

namespace {

using Pieces = std::vector<std::string>;

TEST(Sha1Transform, OneBlockOfAbcGivesTheStandardDigest) {
  // FIPS 180-4 example "abc": one padded block.
  uint32_t block[16] = {0x61626380};
  block[15] = 24;
  uint32_t state[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  sha1Transform(state, block);
  const uint32_t expected[5] = {0xA9993E36, 0x4706816A, 0xBA3E2571, 0x7850C26C, 0x9CD0D89D};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(state[i], expected[i]) << i;
}

TEST(Base64, Rfc4648Vectors) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
  for (const auto& c : cases)
    EXPECT_EQ(base64Encode(reinterpret_cast<const unsigned char*>(c.in), strlen(c.in)), c.out) << c.in;
  const unsigned char high[] = {0xFB, 0xFF, 0xBF};
  EXPECT_EQ(base64Encode(high, 3), "+/+/");
}

TEST(ComputeAcceptKey, KeysGiveTheirAcceptValues) {
  const struct {
    const char* key;
    const char* accept;
  } cases[] = {
      {"dGhlIHNhbXBsZSBub25jZQ==", "s3pPLMBiTxaQ9kYGzzhZRbK+xOo="},  // RFC 6455, section 1.3
      {"x3JJHMbDL1EzLkh9GBhXDw==", "HSmrc0sMlYUkAGmm5OPpG2HaGWk="},  // value from an independent SHA-1
      // Only the first 24 characters count.
      {"dGhlIHNhbXBsZSBub25jZQ==EXTRA", "s3pPLMBiTxaQ9kYGzzhZRbK+xOo="},
  };
  for (const auto& c : cases) {
    char out[32];
    memset(out, 'X', sizeof(out));
    computeAcceptKey(c.key, out);
    EXPECT_STREQ(out, c.accept) << c.key;
    EXPECT_EQ(strlen(out), kAcceptKeyLength);
  }
}

TEST(SplitString, PiecesBetweenDelimiters) {
  const struct {
    std::string text;
    const char* delimiter;
    Pieces pieces;
  } cases[] = {
      {"GET  /ws   HTTP/1.1", " ", {"GET", "/ws", "HTTP/1.1"}},  // runs count as one
      {"a\r\nb\r\n\r\n", "\r\n", {"a", "b"}},                     // empty lines vanish
      {"?", "?", {}},
      {"/ws?a=1&b=2?x", "?", {"/ws", "a=1&b=2", "x"}},
      {"", " ", {}},
      {"abc", "", {}},
      {"a--b---c", "--", {"a", "b", "-c"}},
      {"no delimiter", ";", {"no delimiter"}},
  };
  for (const auto& c : cases) {
    Pieces out;
    splitString(c.text, out, c.delimiter);
    EXPECT_EQ(out, c.pieces) << c.text;
  }
  Pieces out = {"kept"};
  splitString("a b", out, nullptr);
  splitString("a b", out, " ");
  EXPECT_EQ(out, (Pieces{"kept", "a", "b"}));  // appends, null delimiter adds nothing
}

TEST(CutHeaderLine, NameAndValueAtTheFirstColon) {
  const struct {
    std::string line;
    Pieces pieces;
  } cases[] = {
      {"Host: 127.0.0.1:9988", {"Host", " 127.0.0.1:9988"}},
      {"Host:", {"Host"}},
      {": value", {" value"}},
      {"no colon", {}},
      {"Origin:   ", {"Origin", "   "}},
  };
  for (const auto& c : cases) {
    Pieces out;
    cutHeaderLine(c.line, out);
    EXPECT_EQ(out, c.pieces) << c.line;
  }
}

TEST(TrimSpaces, OnlyTheSpaceCharacterAtBothEnds) {
  const struct {
    std::string in, out;
  } cases[] = {{"  a b  ", "a b"}, {"    ", ""}, {"", ""}, {"\tx ", "\tx"}, {"x", "x"}};
  for (const auto& c : cases) {
    std::string s = c.in;
    trimSpaces(s);
    EXPECT_EQ(s, c.out) << "[" << c.in << "]";
  }
}

TEST(OriginAllowed, LocalPagesAndListedOrigins) {
  const struct {
    bool hasOrigin;
    const char* origin;
    const char* list;
    bool allowed;
  } cases[] = {
      {false, "", "", true},  // not a browser
      {true, "null", "", true},
      {true, "file://", "", true},
      {true, "http://localhost", "", true},
      {true, "http://LocalHost:8080", "", true},
      {true, "https://127.0.0.1:3000", "", true},
      {true, "http://127.1.2.3", "", true},
      {true, "http://[::1]:80", "", true},
      {true, "http://localhost.evil.com", "", false},
      {true, "http://127.0.0.1.evil.com", "", false},
      {true, "http://127.0.0.1:80@evil.com", "", false},
      {true, "http://localhost:", "", false},
      {true, "ws://localhost", "", false},
      {true, "https://evil.example", "", false},
      {true, "", "", false},
      {true, "https://app.example.com", "https://app.example.com", true},
      {true, "https://APP.example.com", "http://x.org, https://app.example.com ", true},
      {true, "https://app.example.com:8443", "https://app.example.com", false},
      {true, "https://evil.example", "*", true},
      {true, "https://evil.example", "https://app.example.com,*", true},
      {true, "https://evil.example", ",,", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(originAllowed(c.hasOrigin, c.origin, c.list), c.allowed) << c.origin << " / " << c.list;
}

}  // namespace
