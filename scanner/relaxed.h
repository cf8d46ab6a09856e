// A value that one thread changes while others read it without a lock: a single 8- or 32-bit
// atomic with relaxed ordering. It reads and assigns like the plain value it stands for, so
// `if (dlg->m_bOutputTxt)` and `dlg->m_u32KeyDelay = 25` keep their plain form. No reader may
// combine two of them into one decision that needs them consistent.
#ifndef SCANNER_RELAXED_H
#define SCANNER_RELAXED_H

#include <atomic>
#include <cstdint>

template <typename T>
class Relaxed {
  static_assert(sizeof(T) == 1 || sizeof(T) == 4, "8- or 32-bit values only");

 public:
  constexpr Relaxed() : v_(T()) {}
  constexpr Relaxed(T v) : v_(v) {}  // NOLINT: implicit by design
  Relaxed(const Relaxed&) = delete;
  Relaxed& operator=(const Relaxed&) = delete;

  operator T() const { return v_.load(std::memory_order_relaxed); }  // NOLINT
  Relaxed& operator=(T v) {
    v_.store(v, std::memory_order_relaxed);
    return *this;
  }
  T load() const { return v_.load(std::memory_order_relaxed); }
  void store(T v) { v_.store(v, std::memory_order_relaxed); }
  T fetch_add(T d) { return v_.fetch_add(d, std::memory_order_relaxed); }
  T exchange(T v) { return v_.exchange(v, std::memory_order_relaxed); }

 private:
  std::atomic<T> v_;
};

#endif
