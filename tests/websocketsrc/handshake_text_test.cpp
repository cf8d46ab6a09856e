// The pure pieces of the handshake: SHA-1, base64, the accept value, the text helpers and the
// origin rule.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "websocketsrc/HeaderText.h"
#include "websocketsrc/OriginCheck.h"
#include "websocketsrc/PeerText.h"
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
      // A page opened from a file, and a sandboxed frame of any site, only when listed.
      {true, "null", "", false},
      {true, "null", "https://app.example.com", false},
      {true, "null", "null", true},
      {true, "null", "*", true},
      {true, "file://", "", false},
      {true, "file://", "file://", true},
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

namespace {

TEST(PeerText, Utf8AndItsForgeries) {
  const struct {
    std::string bytes;
    bool utf8;
  } cases[] = {
      {"", true},
      {"plain ASCII\x1d with GS", true},
      {"中文条码", true},
      {"\xF0\x9F\x98\x80", true},        // U+1F600
      {"\x81" "0109501101530003", false},  // the FNC1 lead of a GS1-128 entry
      {"\xC0\xAF", false},               // overlong "/"
      {"\xE0\x80\xAF", false},           // overlong "/"
      {"\xED\xA0\x80", false},           // a surrogate
      {"\xF4\x90\x80\x80", false},       // past U+10FFFF
      {"\xE4\xB8", false},               // cut short
      {"\xB9\xFA", false},               // GBK
  };
  for (const auto& c : cases) EXPECT_EQ(isUtf8(c.bytes.data(), c.bytes.size()), c.utf8) << c.bytes;
}

TEST(PeerText, LoggedFormEscapesAndCuts) {
  const std::string cjk = "中";  // 3 bytes
  const struct {
    std::string bytes;
    std::string logged;
  } cases[] = {
      {"hello", "hello"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"line\r\n[FATAL]", "line\\x0D\\x0A[FATAL]"},
      {"\x1b[31mred\x7f", "\\x1B[31mred\\x7F"},
      {"back\\slash", "back\\x5Cslash"},
      {"\xC2\x9B" "2J", "\\xC2\\x9B2J"},  // the C1 control CSI
      {"\xC2\xA0nbsp 中文", "\xC2\xA0nbsp 中文"},
      {"\x81" "01\x1d" "10", "\\x8101\\x1D10"},
      {std::string(256, 'x'), std::string(256, 'x')},
      {std::string(257, 'x'), std::string(256, 'x') + " ... (257 bytes)"},
      // A character across the cut is left out whole.
      {std::string(255, 'x') + cjk, std::string(255, 'x') + " ... (258 bytes)"},
      {std::string(253, 'x') + cjk, std::string(253, 'x') + cjk},
  };
  for (const auto& c : cases) EXPECT_EQ(peerTextForLog(c.bytes), c.logged) << c.bytes.substr(0, 20);
}

}  // namespace
