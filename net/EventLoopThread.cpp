// A thread running one event loop. See EventLoopThread.h.
#include "net/EventLoopThread.h"

#include "net/EventLoop.h"

namespace net {

EventLoopThread::EventLoopThread(const ThreadInitCallback& init) : initCallback_(init) {}

EventLoopThread::~EventLoopThread() {
  stopping_ = true;
  EventLoop* loop = nullptr;
  {
    std::lock_guard<std::mutex> lock(startMutex_);
    loop = publishedLoop_;
  }
  // The loop lives until threadMain returns, which it cannot do before stopLooping.
  if (loop != nullptr) {
    loop->stopLooping();
    threadHandle_->join();
  } else if (threadHandle_ && threadHandle_->joinable()) {
    threadHandle_->join();  // its loop has already returned
  }
}

EventLoop* EventLoopThread::startThread() {
  threadHandle_ = std::make_shared<std::thread>([this] { threadMain(); });
  std::unique_lock<std::mutex> lock(startMutex_);
  startCondition_.wait(lock, [this] { return publishedLoop_ != nullptr; });
  return publishedLoop_;
}

void EventLoopThread::threadMain() {
  EventLoop loop;
  if (initCallback_) initCallback_(&loop);
  // Published from the first functor step of runLoop, after runLoop has cleared its quit flag:
  // published any earlier, a stop asked as soon as startThread returns could be cleared again,
  // and the destructor would wait for ever on a loop that never quits.
  loop.postFunctor([this, &loop] {
    {
      std::lock_guard<std::mutex> lock(startMutex_);
      publishedLoop_ = &loop;
    }
    startCondition_.notify_all();
  });
  loop.runLoop();
  std::lock_guard<std::mutex> lock(startMutex_);
  publishedLoop_ = nullptr;
}

}  // namespace net
