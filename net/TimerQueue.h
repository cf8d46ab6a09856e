// Timers of one loop, ordered by expiration. Loop thread only.
#ifndef NET_TIMERQUEUE_H
#define NET_TIMERQUEUE_H

#include <cstdint>
#include <functional>
#include <set>
#include <utility>

#include "net/Timestamp.h"

namespace net {

class EventLoop;

struct TimerEntry {
  std::function<void()> callback;
  Timestamp expiration;
  int64_t interval = 0;      // microseconds
  int64_t repeatCount = 1;   // -1: repeat forever
  bool cancelled = false;
};

class TimerQueue {
 public:
  explicit TimerQueue(EventLoop* loop) : loop_(loop) {}
  ~TimerQueue();
  TimerQueue(const TimerQueue&) = delete;
  TimerQueue& operator=(const TimerQueue&) = delete;

  // Calls every timer that is due, reschedules the repeating ones and drops the finished ones.
  void runDueTimers();

 private:
  EventLoop* loop_;
  std::set<std::pair<Timestamp, TimerEntry*>> timerSet_;
};

}  // namespace net

#endif
