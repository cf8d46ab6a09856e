// The reactor: one loop per thread. Each iteration runs the due timers, one select of at most
// 1 ms, the callbacks of every channel that select reported, then the functors queued for it.
//
// Thread safety: construct, run and destroy on one thread (the loop's thread). postFunctor,
// runOrPost, wakeup, stopLooping, isInLoopThread and checkLoopThread may be called from any
// thread; everything else is loop thread only and stops the process (FATAL) when called off it.
#ifndef NET_EVENTLOOP_H
#define NET_EVENTLOOP_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "net/Callbacks.h"
#include "net/Timestamp.h"

namespace net {

class Channel;
class SelectPoller;
class TimerQueue;

class EventLoop {
 public:
  EventLoop();
  ~EventLoop();
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  // Runs iterations until stopLooping is seen. Loop thread only.
  void runLoop();
  // Asks the loop to return from runLoop at the start of its next iteration. Any thread.
  void stopLooping();

  // Queues a copy of the functor for the loop's thread; it runs in the functor step of the
  // current iteration (posted from a channel callback) or the next one. Any thread.
  void postFunctor(const Functor& functor);
  // Calls the functor at once on the loop's thread, else posts it. Any thread.
  void runOrPost(Functor functor);
  // Runs functor once on the loop's thread about delayMs milliseconds from now (in the timer step
  // of an iteration). Returns an id for cancelTimer. Loop thread only.
  uint64_t runAfter(int64_t delayMs, Functor functor);
  // Forgets a timer that has not run yet. Loop thread only.
  void cancelTimer(uint64_t id);

  // Makes the current or next poll return at once: sends one 8-byte token. False (with a SYSE
  // line) when the token could not be sent whole.
  bool wakeup();

  // Returns on the loop's thread; anywhere else logs FATAL and stops the process.
  void checkLoopThread() {
    if (!isInLoopThread()) abortNotInLoopThread();
  }
  bool isInLoopThread() const;
  [[noreturn]] void abortNotInLoopThread();

  // What Channel::update and Channel::remove call. Loop thread only.
  bool updateChannel(Channel* channel);
  void removeChannel(Channel* channel);

  // The poller behind updateChannel and removeChannel. Loop thread only.
  SelectPoller* selectPoller() const { return selectPoller_.get(); }

  uint32_t threadId() const { return threadid_; }
  Timestamp lastPollTime() const { return lastPollTime_; }

 private:
  bool createWakeupPair();
  bool handleRead();
  void runQueuedFunctors();

  // Flags written by one thread and read by the loop or by postFunctor.
  std::atomic<bool> quitRequested_{false};
  std::atomic<bool> runningQueued_{false};
  // Constant after construction.
  uint32_t threadid_ = 0;
  int wakeSendFd_ = -1;
  int wakeListenFd_ = -1;
  int wakeRecvFd_ = -1;

  // Loop thread only.
  Timestamp lastPollTime_;
  std::shared_ptr<SelectPoller> selectPoller_;
  std::shared_ptr<TimerQueue> timers_;
  std::shared_ptr<Channel> wakeChannel_;
  std::vector<Channel*> readyChannels_;

  // Guarded by functorMutex_.
  std::mutex functorMutex_;
  std::vector<Functor> queuedFunctors_;
};

}  // namespace net

#endif
