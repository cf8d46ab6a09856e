// One socket descriptor bound to one loop: the events its owner wants to hear about, the events
// the poller found, and up to four callbacks to dispatch them to. The channel never closes its
// descriptor; its owner disables and removes it before destroying it.
//
// Thread safety: loop thread only (the constructor and the setters run where the owner is built,
// before the channel is registered).
#ifndef NET_CHANNEL_H
#define NET_CHANNEL_H

#include <functional>
#include <memory>
#include <string>

#include "net/Timestamp.h"

namespace net {

class EventLoop;

// Event bits of a channel.
enum : int {
  XPOLLIN = 0x1,
  XPOLLPRI = 0x2,
  XPOLLOUT = 0x4,
  XPOLLERR = 0x8,
  XPOLLHUP = 0x10,
  XPOLLNVAL = 0x20,
  XPOLLRDHUP = 0x2000,
};

// Poller states of a channel.
enum : int {
  kUnregistered = -1,  // the poller does not know the channel
  kRegistered = 1,     // watched
  kSuspended = 2,      // known to the poller, without interest
};

class Channel {
 public:
  using ReadEventCallback = std::function<void(Timestamp)>;
  using EventCallback = std::function<void()>;

  Channel(EventLoop* loop, int fd);
  ~Channel();
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  void setReadCallback(ReadEventCallback cb) { readCallback_ = std::move(cb); }
  void setWriteCallback(EventCallback cb) { writeCallback_ = std::move(cb); }
  void setHangUpCallback(EventCallback cb) { hangUpCallback_ = std::move(cb); }
  void setErrorCallback(EventCallback cb) { errorCallback_ = std::move(cb); }

  // Interest changes; each ends with update(). enableReading returns the update's result.
  bool enableReading();
  void enableWriting();
  void disableWriting();
  void disableAll();
  bool isWriting() const { return (interestEvents_ & XPOLLOUT) != 0; }
  bool isReading() const { return (interestEvents_ & XPOLLIN) != 0; }

  // Hands the channel to its loop's poller; false when the poller refuses the update.
  bool update();
  // Removes the channel from the poller when it has no interest left; otherwise does nothing.
  void remove();

  // From now on the loop dispatches the channel only while the owner is alive.
  void setOwner(const std::weak_ptr<void>& owner);
  bool hasOwner() const { return hasOwner_; }
  const std::weak_ptr<void>& owner() const { return owner_; }

  // Dispatches readyEvents_ to the callbacks (hang-up, error, read, write).
  void handle_event(Timestamp pollTime);
  // "fd: " and then "IN ", "PRI ", "OUT ", "HUP ", "RDHUP ", "ERR ", "NVAL " for each ready bit.
  std::string readyEventsText() const;

  EventLoop* ownerLoop() const { return loop_; }
  int fd() const { return fd_; }
  int interestEvents() const { return interestEvents_; }
  int readyEvents() const { return readyEvents_; }
  void setReadyEvents(int events) { readyEvents_ = events; }
  int pollerState() const { return pollerState_; }
  void setPollerState(int state) { pollerState_ = state; }

 private:
  EventLoop* loop_;
  const int fd_;
  int interestEvents_ = 0;
  int readyEvents_ = 0;
  int pollerState_ = kUnregistered;
  bool logHangUp_ = true;
  std::weak_ptr<void> owner_;
  bool hasOwner_ = false;
  ReadEventCallback readCallback_;
  EventCallback writeCallback_;
  EventCallback hangUpCallback_;
  EventCallback errorCallback_;
};

}  // namespace net

#endif
