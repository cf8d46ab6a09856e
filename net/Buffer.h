// A growable byte buffer: 8 bytes of room in front, then the readable bytes, then the writable
// ones. append reuses the room in front before it grows the storage; the storage shrinks only
// through releaseIfEmpty.
//
// Thread safety: one thread at a time (a connection's loop thread).
#ifndef NET_BUFFER_H
#define NET_BUFFER_H

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace net {

// Allocates blocks of kMapThreshold bytes or more straight from the system (anonymous mappings)
// and gives them back the moment they are freed, smaller ones through operator new. Large
// buffers that grow and shrink with what peers send would otherwise leave their old storage
// resident in the allocator's per-thread arenas, where it is neither used nor returned.
void* mapBlock(size_t bytes);
void unmapBlock(void* p, size_t bytes);

template <typename T>
struct PageAllocator {
  using value_type = T;
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer checks only what its own allocator hands out: everything goes there.
  static constexpr size_t kMapThreshold = SIZE_MAX;
#else
  static constexpr size_t kMapThreshold = 256 * 1024;
#endif

  PageAllocator() = default;
  template <typename U>
  PageAllocator(const PageAllocator<U>&) {}

  T* allocate(size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    const size_t bytes = n * sizeof(T);
    if (bytes < kMapThreshold) return static_cast<T*>(::operator new(bytes));
    return static_cast<T*>(mapBlock(bytes));
  }
  void deallocate(T* p, size_t n) {
    const size_t bytes = n * sizeof(T);
    if (bytes < kMapThreshold)
      ::operator delete(p);
    else
      unmapBlock(p, bytes);
  }
  template <typename U>
  bool operator==(const PageAllocator<U>&) const { return true; }
};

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
  std::vector<char, PageAllocator<char>> storage_;
  size_t readPos_;
  size_t writePos_;
};

}  // namespace net

#endif
