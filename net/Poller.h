// What a loop needs from its poller. SelectPoller is the only implementation.
#ifndef NET_POLLER_H
#define NET_POLLER_H

#include <vector>

#include "net/Timestamp.h"

namespace net {

class Channel;

class Poller {
 public:
  // Waits at most timeoutMs for events and appends each channel with ready events to ready.
  virtual Timestamp poll(int timeoutMs, std::vector<Channel*>* ready) = 0;
  // Registers, changes or suspends a channel by its interest; false when refused.
  virtual bool updateChannel(Channel* channel) = 0;
  // Forgets a channel without interest.
  virtual void removeChannel(Channel* channel) = 0;
  // True when the channel's descriptor maps to this very channel.
  virtual bool hasChannel(const Channel* channel) const = 0;

 protected:
  ~Poller() = default;  // owners hold the concrete poller
};

}  // namespace net

#endif
