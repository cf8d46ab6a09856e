// The timer step of one loop: functors that run once, at or after a time, on the loop's thread.
// The loop runs the due ones at the start of every iteration, and its poll waits at most 1 ms,
// so a timer runs within about a millisecond of its time.
//
// Thread safety: loop thread only.
#ifndef NET_TIMERQUEUE_H
#define NET_TIMERQUEUE_H

#include <cstdint>
#include <map>
#include <utility>

#include "net/Callbacks.h"

namespace net {

class EventLoop;

class TimerQueue {
 public:
  explicit TimerQueue(EventLoop* loop) : loop_(loop) {}
  TimerQueue(const TimerQueue&) = delete;
  TimerQueue& operator=(const TimerQueue&) = delete;

  // Queues functor to run once when the monotonic clock reaches dueUs (microseconds, as
  // monotonicUs gives them), never before. Returns the timer's id, never 0.
  uint64_t addTimer(int64_t dueUs, Functor functor);
  // Forgets a timer that has not run yet; an unknown or spent id does nothing.
  void cancel(uint64_t id);
  // Runs every timer that is due, in order of time (then of adding). A timer added while they
  // run waits for the next step.
  void runDueTimers();
  size_t size() const { return timers_.size(); }

  // The monotonic clock in microseconds.
  static int64_t monotonicUs();

 private:
  EventLoop* loop_;
  uint64_t nextId_ = 1;
  // Keyed by (due time, id): ids grow, so timers of one time run in the order they were added.
  std::map<std::pair<int64_t, uint64_t>, Functor> timers_;
  std::map<uint64_t, int64_t> dueById_;
};

}  // namespace net

#endif
