#include "net/TimerQueue.h"

#include <time.h>

#include <vector>

#include "net/EventLoop.h"

namespace net {

int64_t TimerQueue::monotonicUs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

uint64_t TimerQueue::addTimer(int64_t dueUs, Functor functor) {
  loop_->checkLoopThread();
  const uint64_t id = nextId_++;
  timers_.emplace(std::make_pair(dueUs, id), std::move(functor));
  dueById_.emplace(id, dueUs);
  return id;
}

void TimerQueue::cancel(uint64_t id) {
  loop_->checkLoopThread();
  auto it = dueById_.find(id);
  if (it == dueById_.end()) return;
  timers_.erase(std::make_pair(it->second, id));
  dueById_.erase(it);
}

void TimerQueue::runDueTimers() {
  loop_->checkLoopThread();
  if (timers_.empty()) return;
  const int64_t now = monotonicUs();
  std::vector<Functor> due;
  while (!timers_.empty() && timers_.begin()->first.first <= now) {
    auto first = timers_.begin();
    dueById_.erase(first->first.second);
    due.push_back(std::move(first->second));
    timers_.erase(first);
  }
  for (Functor& f : due) f();
}

}  // namespace net
