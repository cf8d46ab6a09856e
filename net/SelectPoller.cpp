// One select per loop iteration over the loop's channels. See SelectPoller.h.
#include "net/SelectPoller.h"

#include <string>

#include "net/Channel.h"
#include "net/EventLoop.h"
#include "platform/winsock/winsock.h"
#include "serverlog/ServerLog.h"

namespace net {

namespace {
const char kSource[] = "net/SelectPoller";
}

SelectPoller::~SelectPoller() = default;

// Both sets are rebuilt on each call from the channels' current interest, so a change of interest
// made between two calls needs no further step to count here. A suspended channel stays in
// channels_ but enters neither set. On a timeout or a failed select, ready is left as it came in.
Timestamp SelectPoller::poll(int timeoutMs, std::vector<Channel*>* ready) {
  ws_fd_set readSet;
  ws_fd_set writeSet;
  WS_FD_ZERO(&readSet);
  WS_FD_ZERO(&writeSet);
  int maxFd = -1;
  for (const auto& [fd, channel] : channels_) {
    if (channel->interestEvents() & XPOLLIN) WS_FD_SET(fd, &readSet);  // a full set takes no more
    if (channel->interestEvents() & XPOLLOUT) WS_FD_SET(fd, &writeSet);
    if (fd > maxFd) maxFd = fd;
  }
  struct timeval timeout;
  // Whole seconds and the rest are split, as tv_usec is to stay below one million: 2500 ms becomes
  // 2 s and 500000 us.
  timeout.tv_sec = timeoutMs / 1000;
  timeout.tv_usec = (timeoutMs % 1000) * 1000;
  int count = ws_select(maxFd + 1, &readSet, &writeSet, nullptr, &timeout);
  Timestamp now = Timestamp::now();
  if (count < 0) {
    SERVER_LOG(ServerLog::kSyse, kSource, "SelectPoller::poll() error, errno: %d", WSAGetLastError());
    return now;
  }
  if (count == 0) return now;
  int appended = 0;
  for (const auto& [fd, channel] : channels_) {
    // select counts a descriptor once for each set it is ready in, so count is an upper bound on
    // the channels to find. With one channel both readable and writable, count is 2 and appended
    // stops at 1: the loop then runs to the end of the map, and no ready channel is missed.
    if (appended >= count) break;
    int events = 0;
    if (WS_FD_ISSET(fd, &readSet)) events |= XPOLLIN;
    if (WS_FD_ISSET(fd, &writeSet)) events |= XPOLLOUT;
    channel->setReadyEvents(events);
    if (events != 0) {
      ready->push_back(channel);
      ++appended;
    }
  }
  return now;
}

// The channel's poller state picks the step: an unregistered one enters channels_ and events_, a
// suspended one regains its entry in events_, and a registered one has its entry changed, or
// deleted once its interest is 0. The map lookup guards each path against a descriptor number that
// now belongs to another channel.
bool SelectPoller::updateChannel(Channel* channel) {
  ownerLoop_->checkLoopThread();
  const int fd = channel->fd();
  auto it = channels_.find(fd);
  switch (channel->pollerState()) {
    case kUnregistered:
      if (it != channels_.end()) {
        SERVER_LOG(ServerLog::kError, kSource, "fd = %d must not exist in channels_", fd);
        return false;
      }
      channels_[fd] = channel;
      channel->setPollerState(kRegistered);
      return updateEntry(kAddEntry, channel);
    case kSuspended:
      if (it == channels_.end()) return false;
      if (it->second != channel) {
        SERVER_LOG(ServerLog::kError, kSource, "current channel is not matched current fd, fd = %d", fd);
        return false;
      }
      channel->setPollerState(kRegistered);
      return updateEntry(kAddEntry, channel);
    default:
      if (it == channels_.end() || it->second != channel) {
        SERVER_LOG(ServerLog::kError, kSource, "current channel is not matched current fd, fd = %d, channel = %p", fd,
                   static_cast<void*>(channel));
        return false;
      }
      if (channel->interestEvents() == 0) {
        if (!updateEntry(kDeleteEntry, channel)) return false;
        // The channel keeps its place in channels_, so hasChannel stays true and its descriptor
        // cannot be registered for another channel until removeChannel runs.
        channel->setPollerState(kSuspended);
        return true;
      }
      return updateEntry(kModifyEntry, channel);
  }
}

// The caller must clear the channel's interest first: a channel that still has some, or that is
// not the one mapped to its descriptor, is left untouched without a log line.
void SelectPoller::removeChannel(Channel* channel) {
  ownerLoop_->checkLoopThread();
  auto it = channels_.find(channel->fd());
  if (it == channels_.end() || it->second != channel || channel->interestEvents() != 0) return;
  if (channels_.erase(channel->fd()) != 1) return;
  // A channel that was registered without interest (disabled before it was ever enabled, as an
  // acceptor that never listened) still has its entry: drop it, so that events_ never keeps a
  // pointer to a channel the poller has let go.
  std::erase_if(events_, [channel](const PollerEntry& e) { return e.channel == channel; });
  channel->setPollerState(kUnregistered);
}

bool SelectPoller::hasChannel(const Channel* channel) const {
  ownerLoop_->checkLoopThread();
  auto it = channels_.find(channel->fd());
  return it != channels_.end() && it->second == channel;
}

bool SelectPoller::updateEntry(int op, Channel* channel) {
  auto entry = events_.end();
  for (auto it = events_.begin(); it != events_.end(); ++it) {
    if (it->channel == channel) {
      entry = it;
      break;
    }
  }
  if (op == kAddEntry) {
    // No search result is needed here: updateChannel adds only for a channel that is new or whose
    // entry was deleted on suspension, so a channel has at most one entry.
    events_.push_back({static_cast<uint32_t>(channel->interestEvents()), channel});
    return true;
  }
  if (op == kDeleteEntry && entry != events_.end()) {
    events_.erase(entry);
    return true;
  }
  if (op == kModifyEntry && entry != events_.end()) {
    entry->events = static_cast<uint32_t>(channel->interestEvents());
    return true;
  }
  std::string text = "SelectPoller update fd failed, op = " + std::to_string(op) +
                     ", fd = " + std::to_string(channel->fd()) + ", events_ content: \n";
  // Each entry is formatted on its own and appended, so the dump can grow with events_ while this
  // buffer stays fixed.
  char line[96];
  for (const PollerEntry& e : events_) {
    snprintf(line, sizeof line, "%d %p %u\n", e.channel->fd(), static_cast<void*>(e.channel), e.events);
    text += line;
  }
  SERVER_LOG(ServerLog::kError, kSource, "%s", text.c_str());
  return false;
}

}  // namespace net
