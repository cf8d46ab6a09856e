// A growable byte buffer with room in front. See Buffer.h.
#include "net/Buffer.h"

#include <cstring>

#include "platform/winsock/winsock.h"

namespace net {

namespace {
constexpr size_t kScratchSize = 65536;
}

void Buffer::append(const void* data, size_t len) {
  if (writableBytes() < len) {
    if (writableBytes() + readPos_ < len + kPrependSize) {
      storage_.resize(writePos_ + len);
    } else {
      const size_t readable = readableBytes();
      memmove(storage_.data() + kPrependSize, storage_.data() + readPos_, readable);
      readPos_ = kPrependSize;
      writePos_ = kPrependSize + readable;
    }
  }
  if (len > 0) memcpy(storage_.data() + writePos_, data, len);
  writePos_ += len;
}

void Buffer::consume(size_t n) {
  const size_t readable = readableBytes();
  if (n < readable) {
    readPos_ += n;
  } else if (n == readable) {
    readPos_ = kPrependSize;
    writePos_ = kPrependSize;
  }
}

bool Buffer::releaseIfEmpty(size_t threshold) {
  if (readableBytes() != 0 || storage_.size() <= threshold) return false;
  PageStorage fresh(kPrependSize + kInitialWritable);
  storage_.swap(fresh);
  readPos_ = kPrependSize;
  writePos_ = kPrependSize;
  return true;
}

int Buffer::readFromSocket(int fd, int* savedError) {
  char scratch[kScratchSize];
  int n = static_cast<int>(recv(fd, scratch, sizeof scratch, 0));
  if (n > 0) {
    append(scratch, static_cast<size_t>(n));
  } else {
    *savedError = WSAGetLastError();
  }
  return n;
}

}  // namespace net
