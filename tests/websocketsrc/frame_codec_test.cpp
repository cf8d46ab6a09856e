// Frame header parsing and encoding, and permessage-deflate against zlib driven independently.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>

#include "websocketsrc/Deflate.h"
#include "websocketsrc/WebSocketFrame.h"

namespace {

std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s += static_cast<char>(b);
  return s;
}

TEST(ParseFrameHeader, LengthFormsAndWaiting) {
  const struct {
    const char* name;
    std::string header;  // the bytes before the payload
    size_t payloadBytes;   // payload bytes present after it
    FrameStatus status;
    uint64_t length;
    size_t headerLength;
  } cases[] = {
      {"masked empty text", bytes({0x81, 0x80, 1, 2, 3, 4}), 0, FrameStatus::kComplete, 0, 6},
      {"unmasked 5", bytes({0x81, 0x05}), 5, FrameStatus::kComplete, 5, 2},
      {"payload short by one", bytes({0x81, 0x85, 1, 2, 3, 4}), 4, FrameStatus::kIncomplete, 5, 6},
      {"126 form with 200", bytes({0x82, 0xFE, 0x00, 0xC8, 1, 2, 3, 4}), 200, FrameStatus::kComplete, 200, 8},
      {"126 form carrying 100", bytes({0x81, 0xFE, 0x00, 0x64, 1, 2, 3, 4}), 0, FrameStatus::kIllegalLength, 100, 0},
      {"126 form carrying 126", bytes({0x81, 0x7E, 0x00, 0x7E}), 126, FrameStatus::kComplete, 126, 4},
      {"127 form carrying 65535", bytes({0x81, 0xFF, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 1, 2, 3, 4}), 0,
       FrameStatus::kIllegalLength, 65535, 0},
      {"127 form with the top bit", bytes({0x81, 0x7F, 0x80, 0, 0, 0, 0, 0x01, 0x11, 0x70}), 0,
       FrameStatus::kIllegalLength, 0x8000000000011170ULL, 0},
      {"127 form carrying 70000", bytes({0x81, 0xFF, 0, 0, 0, 0, 0, 0x01, 0x11, 0x70, 1, 2, 3, 4}), 70000,
       FrameStatus::kComplete, 70000, 14},
      {"127 form waiting", bytes({0x81, 0xFF, 0, 0, 0, 0, 0, 0x01, 0x11, 0x70, 1, 2, 3, 4}), 69999,
       FrameStatus::kIncomplete, 70000, 14},
      {"huge 127 form waits", bytes({0x81, 0x7F, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), 10,
       FrameStatus::kIncomplete, 0x7FFFFFFFFFFFFFFFULL, 10},
  };
  for (const auto& c : cases) {
    std::string data = c.header + std::string(c.payloadBytes, 'p');
    FrameHeader h;
    FrameStatus status = parseFrameHeader(data.data(), data.size(), &h);
    EXPECT_EQ(status, c.status) << c.name;
    EXPECT_EQ(h.payloadLength, c.length) << c.name;
    if (status == FrameStatus::kComplete) {
      EXPECT_EQ(h.headerLength, c.headerLength) << c.name;
    }
  }
}

TEST(ParseFrameHeader, EveryShortPrefixWaits) {
  std::string frame = bytes({0x81, 0xFF, 0, 0, 0, 0, 0, 0x01, 0x11, 0x70, 1, 2, 3, 4}) + std::string(70000, 'x');
  for (size_t n = 0; n < 14; ++n) {
    FrameHeader h;
    EXPECT_EQ(parseFrameHeader(frame.data(), n, &h), FrameStatus::kIncomplete) << n;
  }
}

TEST(ParseFrameHeader, FinOpcodeMaskAndKey) {
  std::string data = bytes({0x09, 0x83, 0xA, 0xB, 0xC, 0xD, 'x', 'y', 'z'});
  FrameHeader h;
  ASSERT_EQ(parseFrameHeader(data.data(), data.size(), &h), FrameStatus::kComplete);
  EXPECT_FALSE(h.fin);
  EXPECT_EQ(h.opcode, kOpPing);
  EXPECT_TRUE(h.masked);
  std::string payload = data.substr(6);
  unmaskPayload(payload, h.key);
  EXPECT_EQ(payload, bytes({'x' ^ 0xA, 'y' ^ 0xB, 'z' ^ 0xC}));
}

TEST(EncodeFrame, ShortestLengthFormUnmasked) {
  const struct {
    uint8_t opcode;
    bool rsv1;
    size_t length;
    std::string header;
  } cases[] = {
      {kOpText, false, 5, bytes({0x81, 0x05})},
      {kOpText, false, 125, bytes({0x81, 0x7D})},
      {kOpText, false, 126, bytes({0x81, 0x7E, 0x00, 0x7E})},
      {kOpText, false, 200, bytes({0x81, 0x7E, 0x00, 0xC8})},
      {kOpText, false, 65535, bytes({0x81, 0x7E, 0xFF, 0xFF})},
      {kOpText, false, 65536, bytes({0x81, 0x7F, 0, 0, 0, 0, 0, 0x01, 0x00, 0x00})},
      {kOpText, false, 70000, bytes({0x81, 0x7F, 0, 0, 0, 0, 0, 0x01, 0x11, 0x70})},
      {kOpText, true, 3, bytes({0xC1, 0x03})},
      {kOpPong, false, 0, bytes({0x8A, 0x00})},
      {kOpClose, false, 4, bytes({0x88, 0x04})},
  };
  for (const auto& c : cases) {
    std::string payload(c.length, 'a');
    EXPECT_EQ(encodeFrame(c.opcode, c.rsv1, payload), c.header + payload) << c.length;
  }
}

std::string randomBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

// Inflates with zlib directly, the 00 00 FF FF put back, as a browser would.
std::string referenceInflate(const std::string& compressed) {
  std::string in = compressed + bytes({0x00, 0x00, 0xFF, 0xFF});
  z_stream zs{};
  inflateInit2(&zs, -15);
  zs.next_in = reinterpret_cast<Bytef*>(in.data());
  zs.avail_in = static_cast<uInt>(in.size());
  std::string out;
  int r;
  do {
    char chunk[4096];
    zs.next_out = reinterpret_cast<Bytef*>(chunk);
    zs.avail_out = sizeof(chunk);
    r = inflate(&zs, Z_SYNC_FLUSH);
    out.append(chunk, sizeof(chunk) - zs.avail_out);
  } while (r == Z_OK && (zs.avail_in > 0 || zs.avail_out == 0));
  inflateEnd(&zs);
  return out;
}

// Deflates with zlib directly into one large buffer, the sync flush's last 4 bytes removed.
std::string referenceDeflate(const std::string& text) {
  z_stream zs{};
  deflateInit2(&zs, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::string out(text.size() + text.size() / 8 + 1024, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  zs.avail_in = static_cast<uInt>(text.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_SYNC_FLUSH);
  out.resize(out.size() - zs.avail_out - 4);
  deflateEnd(&zs);
  return out;
}

struct Message {
  const char* name;
  std::string text;
};

// Code-like text, then random bytes: 59,650 bytes, all taken into the deflate window by the
// first call. A block ends exactly at the end of the fourth output chunk, with no
// byte or bit of it held back, while most of the input still waits in the window to be
// compressed: only a further call brings the rest.
std::string blockEndsAtChunkEnd() {
  const char* words[] = {"code ", "6901234567892 ", "scan ", "batch ", "EAN13 ", "(01)", "09501101020917", "\r\n"};
  std::mt19937 rng(29386);
  size_t textLength = 5000 + rng() % 30000, randomLength = 10000 + rng() % 30000;
  std::string t;
  while (t.size() < textLength) t += words[rng() % 8];
  for (size_t i = 0; i < randomLength; ++i) t += static_cast<char>(rng());
  return t;
}

// Sizes around the 8192-byte chunk on both sides of the stream: incompressible input gives
// output larger than the chunk while all input is consumed at once, repetitive input inflates
// to many chunks from a short input.
std::vector<Message> messages() {
  std::vector<Message> m = {
      {"one byte", "x"},
      {"code text", "6901234567892"},
      {"random 8000", randomBytes(8000, 1)},
      {"random 8192", randomBytes(8192, 2)},
      {"random 20000", randomBytes(20000, 3)},
      {"random 200000", randomBytes(200000, 4)},
      {"repeated 8192", std::string(8192, 'a')},
      {"repeated 100000", std::string(100000, 'b')},
  };
  // Lengths whose deflate output ends right at, just before or just after a chunk boundary.
  for (size_t n = 8100; n < 8300; ++n) {
    std::string t = randomBytes(n, static_cast<unsigned>(n));
    size_t produced = referenceDeflate(t).size() + 4;
    if (produced % kDeflateChunkSize <= 1 || produced % kDeflateChunkSize == kDeflateChunkSize - 1)
      m.push_back({"near a chunk boundary", t});
  }
  // Runs whose last match crosses the end of a chunk: inflate has used up its input while it
  // still holds the rest of that match.
  for (size_t n = kDeflateChunkSize - 2; n < kDeflateChunkSize + 600; ++n)
    m.push_back({"run across a chunk end", std::string(n, 'r')});
  m.push_back({"block ends at a chunk end", blockEndsAtChunkEnd()});
  return m;
}

TEST(CompressMessage, NoByteIsLostAtAnySize) {
  for (const Message& m : messages()) {
    std::string out;
    ASSERT_TRUE(compressMessage(m.text, out)) << m.name;
    EXPECT_EQ(referenceInflate(out), m.text) << m.name << " " << m.text.size();
    // Within one chunk the output is exactly the flush's; past a chunk zlib may add an empty
    // flush block after the continued call, which inflates to nothing.
    std::string reference = referenceDeflate(m.text);
    if (reference.size() + 4 < kDeflateChunkSize) {
      EXPECT_EQ(out, reference) << m.name;
    }
  }
}

TEST(UncompressMessage, NoByteIsLostAtAnySize) {
  for (const Message& m : messages()) {
    std::string out;
    ASSERT_TRUE(uncompressMessage(referenceDeflate(m.text), out)) << m.name;
    EXPECT_EQ(out, m.text) << m.name << " " << m.text.size();
  }
}

TEST(UncompressMessage, RefusesWhatDoesNotInflate) {
  std::string out;
  EXPECT_FALSE(uncompressMessage("", out));  // no progress possible
  EXPECT_FALSE(uncompressMessage(bytes({0xFF, 0xFF, 0xFF, 0xFF}), out));  // invalid block type
  std::string bomb;
  ASSERT_TRUE(compressMessage(std::string(1 << 20, 'z'), bomb));
  out.clear();
  EXPECT_FALSE(uncompressMessage(bomb, out, 100000));  // inflates past the cap
  EXPECT_LT(out.size(), 100000u);
}

TEST(CompressMessage, EachMessageStandsAlone) {
  // A fresh stream per message: the same text compresses the same way every time.
  std::string a, b;
  ASSERT_TRUE(compressMessage("6901234567892", a));
  ASSERT_TRUE(compressMessage("6901234567892", b));
  EXPECT_EQ(a, b);
  std::string out;
  ASSERT_TRUE(uncompressMessage(b, out));
  EXPECT_EQ(out, "6901234567892");
}

}  // namespace
