// A thread that builds and runs one EventLoop and hands its address back to the starter.
//
// Thread safety: startThread and the destructor on the starting thread; the loop itself is used
// as an EventLoop (its own thread, or postFunctor from any thread).
#ifndef NET_EVENTLOOPTHREAD_H
#define NET_EVENTLOOPTHREAD_H

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "net/Callbacks.h"

namespace net {

class EventLoop;

class EventLoopThread {
 public:
  explicit EventLoopThread(const ThreadInitCallback& init);
  // Stops the loop and joins the thread.
  ~EventLoopThread();
  EventLoopThread(const EventLoopThread&) = delete;
  EventLoopThread& operator=(const EventLoopThread&) = delete;

  // Starts the thread and returns its loop once the loop exists (the init callback has run) and
  // runs.
  EventLoop* startThread();

 private:
  void threadMain();

  EventLoop* publishedLoop_ = nullptr;  // guarded by startMutex_
  bool stopping_ = false;
  std::shared_ptr<std::thread> threadHandle_;
  std::mutex startMutex_;
  std::condition_variable startCondition_;
  ThreadInitCallback initCallback_;
};

}  // namespace net

#endif
