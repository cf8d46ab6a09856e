// net::Buffer: growth and move rules byte for byte, and one receive per call.
#include "net/Buffer.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <numeric>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/net/net_test_util.h"

using net::Buffer;

namespace {

// The bytes repeat only every 256, since 7 is odd, and another seed gives another byte at the same
// index. Lost, shifted or swapped bytes therefore show up in a comparison, which a run of one
// letter would hide.
std::string pattern(size_t n, int seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + static_cast<size_t>(seed)) & 0xff);
  return s;
}

// Brings a fresh buffer to readPos_ = readPos, writePos_ = writePos (storage untouched: 1032).
std::string prepare(Buffer& b, size_t readPos, size_t writePos) {
  // Data starts at offset 8, so writePos - 8 bytes bring the write position to writePos. It must
  // not exceed 1032, or the append would grow the storage. readPos has to stay below writePos
  // unless both are 8, because consuming everything resets the positions.
  std::string all = pattern(writePos - Buffer::kPrependSize, 1);
  b.append(all.data(), all.size());
  b.consume(readPos - Buffer::kPrependSize);
  return all.substr(readPos - Buffer::kPrependSize);
}

// The three regions lie end to end, so a new buffer gives 8 + 0 + 1024 = 1032.
size_t storageSize(const Buffer& b) { return b.prependableBytes() + b.readableBytes() + b.writableBytes(); }

}  // namespace

TEST(BufferTest, NewBufferHas1024WritableBytesAfter8InFront) {
  Buffer b;
  EXPECT_EQ(b.readableBytes(), 0u);
  EXPECT_EQ(b.writableBytes(), 1024u);
  EXPECT_EQ(b.prependableBytes(), 8u);
}

struct AppendCase {
  const char* name;
  size_t readPos, writePos, len;
  size_t storageAfter, readPosAfter;  // readPosAfter 8: the readable bytes were moved to the front
};

TEST(BufferTest, AppendGrowsOrMovesByTheRoomRule) {
  // With positions 600 and 1000, 32 bytes are writable and 592 of the 600 in front can be
  // reclaimed, as 8 stay reserved: up to 624 fit after a move. Beyond that the storage grows to
  // writePos + len, 1000 + 625 = 1625, and the readable bytes stay at 600.
  const AppendCase cases[] = {
      {"1024 into a new buffer fits", 8, 8, 1024, 1032, 8},
      {"1025 into a new buffer grows to 1033", 8, 8, 1025, 1033, 8},
      {"500 with 32 writable and 600 in front moves", 600, 1000, 500, 1032, 8},
      {"700 with 32 writable and 600 in front grows", 600, 1000, 700, 1700, 600},
      {"624 exactly fills the moved room", 600, 1000, 624, 1032, 8},
      {"625 one past the moved room grows", 600, 1000, 625, 1625, 600},
      {"32 fits the writable part without moving", 600, 1000, 32, 1032, 600},
  };
  for (const AppendCase& c : cases) {
    SCOPED_TRACE(c.name);
    Buffer b;
    std::string readable = prepare(b, c.readPos, c.writePos);
    ASSERT_EQ(b.prependableBytes(), c.readPos);
    std::string more = pattern(c.len, 2);
    b.append(more.data(), more.size());
    EXPECT_EQ(storageSize(b), c.storageAfter);
    EXPECT_EQ(b.prependableBytes(), c.readPosAfter);
    // Sizes alone would not reveal a move that damaged the old bytes or put the new ones in the
    // wrong place.
    EXPECT_EQ(std::string(b.peek(), b.readableBytes()), readable + more);
  }
}

TEST(BufferTest, ConsumeAllResetsAndConsumeTooMuchChangesNothing) {
  Buffer b;
  std::string data = pattern(100, 3);
  b.append(data.data(), data.size());
  b.consume(30);
  EXPECT_EQ(b.prependableBytes(), 38u);
  EXPECT_EQ(std::string(b.peek(), b.readableBytes()), data.substr(30));
  b.consume(71);  // more than the 70 readable
  EXPECT_EQ(b.prependableBytes(), 38u);
  EXPECT_EQ(b.readableBytes(), 70u);
  b.consume(70);
  EXPECT_EQ(b.prependableBytes(), 8u);
  EXPECT_EQ(b.readableBytes(), 0u);
  EXPECT_EQ(b.writableBytes(), 1024u);
}

TEST(BufferTest, StorageNeverShrinks) {
  Buffer b;
  std::string big = pattern(5000, 4);
  b.append(big.data(), big.size());
  b.consume(big.size());
  // The append grew the storage to 8 + 5000; the reset returns all but the 8 in front as writable.
  EXPECT_EQ(b.writableBytes(), 5000u);
  b.append("ab", 2);
  EXPECT_EQ(storageSize(b), 5008u);
}

TEST(BufferTest, ReadFromSocketTakesAtMost64KiBPerCall) {
  auto [server, client] = nettest::tcpPair();
  std::string data = pattern(100000, 5);
  ASSERT_EQ(send(client, data.data(), data.size(), 0), static_cast<ssize_t>(data.size()));
  Buffer b;
  int savedError = 0;
  size_t total = 0;
  // Wait until everything has arrived, so that the first call could take more than 64 KiB.
  ASSERT_TRUE(logcapture::waitUntil([&] {
    int avail = 0;
    // FIONREAD tells how many bytes wait without taking them.
    ioctl(server, FIONREAD, &avail);
    return avail == static_cast<int>(data.size());
  }));
  int n = b.readFromSocket(server, &savedError);
  // The limit is per call and not the 1024 bytes writable beforehand.
  EXPECT_EQ(n, 65536);
  total += static_cast<size_t>(n);
  n = b.readFromSocket(server, &savedError);
  EXPECT_EQ(n, 100000 - 65536);
  total += static_cast<size_t>(n);
  EXPECT_EQ(std::string(b.peek(), b.readableBytes()), data);
  EXPECT_EQ(total, data.size());

  // Nothing waiting: would-block; peer closed: 0. Nothing is appended either way.
  EXPECT_LT(b.readFromSocket(server, &savedError), 0);
  EXPECT_EQ(savedError, WSAEWOULDBLOCK);
  close(client);
  // The close may take a moment to arrive; reading earlier could still report would-block instead
  // of 0.
  ASSERT_TRUE(logcapture::waitUntil([&] {
    pollfd p{server, POLLIN, 0};
    return poll(&p, 1, 0) == 1;
  }));
  EXPECT_EQ(b.readFromSocket(server, &savedError), 0);
  EXPECT_EQ(b.readableBytes(), data.size());
  close(server);
}
