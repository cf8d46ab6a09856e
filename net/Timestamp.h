// A point in time: microseconds since 1970-01-01 00:00 UTC. A plain value; any thread.
#ifndef NET_TIMESTAMP_H
#define NET_TIMESTAMP_H

#include <cstdint>

class Timestamp {
 public:
  Timestamp() = default;
  explicit Timestamp(int64_t microSecondsSinceEpoch) : microSeconds_(microSecondsSinceEpoch) {}

  // The system clock now.
  static Timestamp now();

  int64_t microSecondsSinceEpoch() const { return microSeconds_; }

  friend bool operator==(Timestamp a, Timestamp b) { return a.microSeconds_ == b.microSeconds_; }
  friend bool operator<(Timestamp a, Timestamp b) { return a.microSeconds_ < b.microSeconds_; }

 private:
  int64_t microSeconds_ = 0;
};

#endif
