#include "net/PageStorage.h"

#include <sys/mman.h>

#include <cstring>
#include <utility>

namespace net {

void* mapBlock(size_t bytes) {
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  return p;
}

void unmapBlock(void* p, size_t bytes) { munmap(p, bytes); }

namespace {

char* allocateBlock(size_t capacity) {
  if (capacity >= kMapThreshold) return static_cast<char*>(mapBlock(capacity));
  return static_cast<char*>(::operator new(capacity));
}

void freeBlock(char* p, size_t capacity) {
  if (p == nullptr) return;
  if (capacity >= kMapThreshold)
    unmapBlock(p, capacity);
  else
    ::operator delete(p);
}

}  // namespace

PageStorage::PageStorage(size_t size) { resize(size); }

PageStorage::~PageStorage() { freeBlock(data_, capacity_); }

PageStorage::PageStorage(const PageStorage& other) {
  resize(other.size_);
  if (size_ > 0) memcpy(data_, other.data_, size_);
}

PageStorage& PageStorage::operator=(const PageStorage& other) {
  if (this != &other) {
    PageStorage copy(other);
    swap(copy);
  }
  return *this;
}

PageStorage::PageStorage(PageStorage&& other) noexcept { swap(other); }

PageStorage& PageStorage::operator=(PageStorage&& other) noexcept {
  PageStorage gone(std::move(other));
  swap(gone);
  return *this;
}

void PageStorage::swap(PageStorage& other) noexcept {
  std::swap(data_, other.data_);
  std::swap(size_, other.size_);
  std::swap(capacity_, other.capacity_);
}

// A mapped block grows by remapping (the kernel moves its pages, nothing is copied); a block
// that becomes large enough leaves the general allocator for a mapping.
void PageStorage::reserve(size_t capacity) {
  if (capacity_ >= kMapThreshold) {
    void* p = mremap(data_, capacity_, capacity, MREMAP_MAYMOVE);
    if (p == MAP_FAILED) throw std::bad_alloc();
    data_ = static_cast<char*>(p);
    capacity_ = capacity;
    return;
  }
  char* grown = allocateBlock(capacity);
  if (size_ > 0) memcpy(grown, data_, size_);
  freeBlock(data_, capacity_);
  data_ = grown;
  capacity_ = capacity;
}

void PageStorage::resize(size_t n) {
  if (n <= size_) return;  // never shrinks
  if (n > capacity_) reserve(n > 2 * capacity_ ? n : 2 * capacity_);
  // Mapped pages come zeroed and bytes past the size are never written, so only a block of the
  // general allocator needs the zeros written.
  if (capacity_ < kMapThreshold) memset(data_ + size_, 0, n - size_);
  size_ = n;
}

}  // namespace net
