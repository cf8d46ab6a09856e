// The I/O loop threads of a server. See EventLoopThreadPool.h.
#include "net/EventLoopThreadPool.h"

#include "net/EventLoop.h"
#include "net/EventLoopThread.h"

namespace net {

EventLoopThreadPool::EventLoopThreadPool(EventLoop* baseLoop, const std::string& name)
    : mainLoop_(baseLoop), poolName_(name) {}

EventLoopThreadPool::~EventLoopThreadPool() = default;

void EventLoopThreadPool::start(const ThreadInitCallback& init) {
  if (mainLoop_ == nullptr || poolStarted_) return;
  mainLoop_->checkLoopThread();
  poolStarted_ = true;
  for (int i = 0; i < threadCount_; ++i) {
    auto thread = std::make_shared<EventLoopThread>(init);
    loopThreads_.push_back(thread);
    ioLoops_.push_back(thread->startThread());
  }
  if (threadCount_ == 0 && init) init(mainLoop_);
}

EventLoop* EventLoopThreadPool::pickLoop() {
  mainLoop_->checkLoopThread();
  if (!poolStarted_) return nullptr;
  if (ioLoops_.empty()) return mainLoop_;
  EventLoop* loop = ioLoops_[static_cast<size_t>(nextIndex_)];
  if (++nextIndex_ >= static_cast<int>(ioLoops_.size())) nextIndex_ = 0;
  return loop;
}

}  // namespace net
