#include "net/TimerQueue.h"

#include <vector>

#include "net/EventLoop.h"

namespace net {

TimerQueue::~TimerQueue() {
  for (const auto& entry : timerSet_) delete entry.second;
}

void TimerQueue::runDueTimers() {
  loop_->checkLoopThread();
  Timestamp now = Timestamp::now();
  std::vector<TimerEntry*> rescheduled;
  while (!timerSet_.empty()) {
    auto it = timerSet_.begin();
    TimerEntry* entry = it->second;
    if (now < entry->expiration) break;
    timerSet_.erase(it);
    if (!entry->cancelled && entry->callback) entry->callback();
    bool again = true;
    if (entry->repeatCount != -1) again = --entry->repeatCount != 0;
    if (again) {
      entry->expiration = Timestamp(entry->expiration.microSecondsSinceEpoch() + entry->interval);
      rescheduled.push_back(entry);
    } else {
      delete entry;
    }
  }
  for (TimerEntry* entry : rescheduled) timerSet_.insert({entry->expiration, entry});
}

}  // namespace net
