// A growable byte buffer: 8 bytes of room in front, then the readable bytes, then the writable
// ones. append reuses the room in front before it grows the storage; the storage shrinks only
// through releaseIfEmpty.
//
// Thread safety: one thread at a time (a connection's loop thread).
#ifndef NET_BUFFER_H
#define NET_BUFFER_H

#include <cstddef>

#include "net/PageStorage.h"

namespace net {

class Buffer {
 public:
  static constexpr size_t kPrependSize = 8;
  static constexpr size_t kInitialWritable = 1024;

  Buffer() : storage_(kPrependSize + kInitialWritable), readPos_(kPrependSize), writePos_(kPrependSize) {}

  size_t readableBytes() const { return writePos_ - readPos_; }
  size_t writableBytes() const { return storage_.size() - writePos_; }
  size_t prependableBytes() const { return readPos_; }
  // The first readable byte; the readable bytes are read in place.
  const char* peek() const { return storage_.data() + readPos_; }

  // Adds len bytes after the readable ones.
  void append(const void* data, size_t len);
  // Drops n bytes from the front of the readable ones; all of them puts both positions back to
  // kPrependSize; more than readable changes nothing.
  void consume(size_t n);
  // Bytes of storage held (room in front, readable and writable bytes).
  size_t storageBytes() const { return storage_.size(); }
  // Gives the storage back and returns to the initial state when nothing is readable and the
  // storage has grown past threshold bytes; true when it did.
  bool releaseIfEmpty(size_t threshold);
  // One receive of at most 65536 bytes appended to the buffer. Returns recv's result; when it is
  // 0 or negative nothing is appended and *savedError holds WSAGetLastError.
  int readFromSocket(int fd, int* savedError);

 private:
  PageStorage storage_;
  size_t readPos_;
  size_t writePos_;
};

}  // namespace net

#endif
