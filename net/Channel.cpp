// One descriptor's interest, readiness and callbacks. See Channel.h.
#include "net/Channel.h"

#include "net/EventLoop.h"
#include "serverlog/ServerLog.h"

namespace net {

namespace {
const char kSource[] = "net/Channel";
}

Channel::Channel(EventLoop* loop, int fd) : loop_(loop), fd_(fd) {}

Channel::~Channel() = default;

bool Channel::enableReading() {
  interestEvents_ |= XPOLLIN | XPOLLPRI;
  return update();
}

void Channel::enableWriting() {
  interestEvents_ |= XPOLLOUT;
  update();
}

void Channel::disableWriting() {
  interestEvents_ &= ~XPOLLOUT;
  update();
}

void Channel::disableAll() {
  interestEvents_ = 0;
  update();
}

bool Channel::update() { return loop_->updateChannel(this); }

void Channel::remove() {
  if (interestEvents_ == 0) loop_->removeChannel(this);
}

void Channel::setOwner(const std::weak_ptr<void>& owner) {
  owner_ = owner;
  hasOwner_ = true;
}

void Channel::handle_event(Timestamp pollTime) {
  SERVER_LOG(ServerLog::kDebug, kSource, "%s", readyEventsText().c_str());
  if ((readyEvents_ & XPOLLHUP) && !(readyEvents_ & XPOLLIN)) {
    if (logHangUp_) SERVER_LOG(ServerLog::kWarn, kSource, "Channel::handle_event() XPOLLHUP");
    if (hangUpCallback_) hangUpCallback_();
  }
  if (readyEvents_ & XPOLLNVAL) SERVER_LOG(ServerLog::kWarn, kSource, "Channel::handle_event() XPOLLNVAL");
  if (readyEvents_ & (XPOLLERR | XPOLLNVAL)) {
    if (errorCallback_) errorCallback_();
  }
  if (readyEvents_ & (XPOLLIN | XPOLLPRI | XPOLLRDHUP)) {
    if (readCallback_) readCallback_(pollTime);
  }
  if (readyEvents_ & XPOLLOUT) {
    if (writeCallback_) writeCallback_();
  }
}

std::string Channel::readyEventsText() const {
  std::string text = std::to_string(fd_) + ": ";
  if (readyEvents_ & XPOLLIN) text += "IN ";
  if (readyEvents_ & XPOLLPRI) text += "PRI ";
  if (readyEvents_ & XPOLLOUT) text += "OUT ";
  if (readyEvents_ & XPOLLHUP) text += "HUP ";
  if (readyEvents_ & XPOLLRDHUP) text += "RDHUP ";
  if (readyEvents_ & XPOLLERR) text += "ERR ";
  if (readyEvents_ & XPOLLNVAL) text += "NVAL ";
  return text;
}

}  // namespace net
