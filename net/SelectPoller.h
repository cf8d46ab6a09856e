// The map from descriptor to channel of one loop, turned into one select per iteration with a
// read set and a write set of at most 64 descriptors each, filled in ascending descriptor order:
// channels beyond the 64th of a direction are not watched in that direction.
//
// Thread safety: loop thread only (updateChannel, removeChannel and hasChannel check it).
#ifndef NET_SELECTPOLLER_H
#define NET_SELECTPOLLER_H

#include <cstdint>
#include <map>
#include <vector>

#include "net/Poller.h"

namespace net {

class EventLoop;

class SelectPoller : public Poller {
 public:
  // Operations of updateEntry.
  enum { kAddEntry = 1, kDeleteEntry = 2, kModifyEntry = 3 };

  explicit SelectPoller(EventLoop* loop) : ownerLoop_(loop) {}
  virtual ~SelectPoller();
  SelectPoller(const SelectPoller&) = delete;
  SelectPoller& operator=(const SelectPoller&) = delete;

  Timestamp poll(int timeoutMs, std::vector<Channel*>* ready) override;
  bool updateChannel(Channel* channel) override;
  void removeChannel(Channel* channel) override;
  bool hasChannel(const Channel* channel) const override;

  // Bookkeeping of events_: add, delete or modify the channel's entry. False (with an ERROR dump
  // of events_) for another op or a channel without an entry.
  bool updateEntry(int op, Channel* channel);

 private:
  struct PollerEntry {
    uint32_t events;
    Channel* channel;
  };

  std::vector<PollerEntry> events_;  // registered channels in registration order
  std::map<int, Channel*> channels_;  // every known channel by descriptor
  EventLoop* ownerLoop_;
};

}  // namespace net

#endif
