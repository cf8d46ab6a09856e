// The I/O loop threads of one server, handed out in turn.
//
// Thread safety: the base loop's thread only (start and pickLoop check it).
#ifndef NET_EVENTLOOPTHREADPOOL_H
#define NET_EVENTLOOPTHREADPOOL_H

#include <memory>
#include <string>
#include <vector>

#include "net/Callbacks.h"

namespace net {

class EventLoop;
class EventLoopThread;

class EventLoopThreadPool {
 public:
  EventLoopThreadPool(EventLoop* baseLoop, const std::string& name);
  // Stops and joins every loop thread.
  ~EventLoopThreadPool();
  EventLoopThreadPool(const EventLoopThreadPool&) = delete;
  EventLoopThreadPool& operator=(const EventLoopThreadPool&) = delete;

  // Number of I/O loop threads; set before start.
  void setThreadCount(int count) { threadCount_ = count; }

  // Starts the threads one after the other; returns when every loop exists. With no thread, a
  // set init runs once with the base loop. A second call does nothing.
  void start(const ThreadInitCallback& init);
  // The loop for the next connection: the I/O loops in turn, the base loop when there is none,
  // null before start.
  EventLoop* pickLoop();

 private:
  EventLoop* mainLoop_;
  std::string poolName_;
  bool poolStarted_ = false;
  int threadCount_ = 0;
  int nextIndex_ = 0;
  std::vector<std::shared_ptr<EventLoopThread>> loopThreads_;
  std::vector<EventLoop*> ioLoops_;
};

}  // namespace net

#endif
