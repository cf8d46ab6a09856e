// Memory for buffers that grow with what peers send. Blocks of kMapThreshold bytes or more come
// straight from the system (anonymous mappings): a growing one is remapped in place of being
// copied, and a freed one goes back to the system at once. Through the general allocator, a
// buffer that grows from a few KiB to tens of MiB would leave each old block resident in the
// allocator's per-thread arenas, and every step of its growth would hold the old and the new
// block at the same time.
//
// Thread safety: a PageStorage is used by one thread at a time; the functions by any thread.
#ifndef NET_PAGESTORAGE_H
#define NET_PAGESTORAGE_H

#include <cstddef>
#include <cstdint>
#include <new>

namespace net {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers follow what their own allocator hands out (ThreadSanitizer does not follow
// pages that mremap moves): everything goes there.
constexpr size_t kMapThreshold = SIZE_MAX;
#else
constexpr size_t kMapThreshold = 256 * 1024;
#endif

// A block of bytes from the system, and its return. mapBlock throws std::bad_alloc when the
// system has no memory, as operator new does.
void* mapBlock(size_t bytes);
void unmapBlock(void* p, size_t bytes);

// A growable array of bytes: the bytes past its size are zero.
class PageStorage {
 public:
  explicit PageStorage(size_t size);
  ~PageStorage();
  PageStorage(const PageStorage& other);
  PageStorage& operator=(const PageStorage& other);
  PageStorage(PageStorage&& other) noexcept;
  PageStorage& operator=(PageStorage&& other) noexcept;

  size_t size() const { return size_; }
  char* data() { return data_; }
  const char* data() const { return data_; }
  // Grows to n bytes (the new ones zero); the capacity at least doubles when it must grow.
  void resize(size_t n);
  void swap(PageStorage& other) noexcept;

 private:
  void reserve(size_t capacity);

  char* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// The same choice for standard containers (a message collected over its frames).
template <typename T>
struct PageAllocator {
  using value_type = T;

  PageAllocator() = default;
  template <typename U>
  PageAllocator(const PageAllocator<U>&) {}

  T* allocate(size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    const size_t bytes = n * sizeof(T);
    return static_cast<T*>(bytes < kMapThreshold ? ::operator new(bytes) : mapBlock(bytes));
  }
  void deallocate(T* p, size_t n) {
    if (n * sizeof(T) < kMapThreshold)
      ::operator delete(p);
    else
      unmapBlock(p, n * sizeof(T));
  }
  template <typename U>
  bool operator==(const PageAllocator<U>&) const { return true; }
};

}  // namespace net

#endif
