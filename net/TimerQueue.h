// The timer step of one loop. Nothing in this system adds a timer, so the queue holds none and
// its step only checks the calling thread. Loop thread only.
#ifndef NET_TIMERQUEUE_H
#define NET_TIMERQUEUE_H

namespace net {

class EventLoop;

class TimerQueue {
 public:
  explicit TimerQueue(EventLoop* loop) : loop_(loop) {}
  TimerQueue(const TimerQueue&) = delete;
  TimerQueue& operator=(const TimerQueue&) = delete;

  // Runs every due timer: with no timer ever added, none is due.
  void runDueTimers();

 private:
  EventLoop* loop_;
};

}  // namespace net

#endif
