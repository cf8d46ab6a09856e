#include "net/TimerQueue.h"

#include "net/EventLoop.h"

namespace net {

void TimerQueue::runDueTimers() { loop_->checkLoopThread(); }

}  // namespace net
