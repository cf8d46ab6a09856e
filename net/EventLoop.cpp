// The reactor loop and its wakeup pair. See EventLoop.h.
#include "net/EventLoop.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "net/Channel.h"
#include "net/EventLoop_internal.h"
#include "net/SelectPoller.h"
#include "net/Sockets.h"
#include "net/TimerQueue.h"
#include "platform/winsock/winsock.h"
#include "serverlog/ServerLog.h"

namespace net {

namespace {

const char kSource[] = "net/EventLoop";
const char kSocketsSource[] = "net/Sockets";
constexpr int kPollTimeoutMs = 1;

thread_local EventLoop* tlsLoopOfThread = nullptr;

// Accepts that may go to strangers before the loop's own connection is found.
constexpr int kMaxWakeupAccepts = 64;

std::atomic<internal::WakeupListenHook> wakeupListenHook{nullptr};

// The calling thread's id, asked of the system once per thread (the guard runs on every send).
uint32_t currentThreadId() {
  thread_local const uint32_t tid = GetCurrentThreadId();
  return tid;
}

bool sameAddress(const sockaddr_in& a, const sockaddr_in& b) {
  return a.sin_family == b.sin_family && a.sin_port == b.sin_port && a.sin_addr.s_addr == b.sin_addr.s_addr;
}

// Accepts on the wakeup listener until the accepted socket's peer is the loop's own sending end.
// Any other local process may connect to the listener first: its connection is closed, so that
// it never becomes the loop's wakeup peer. Returns the receiving end; a failed accept's result as
// it is; -1 when the loop's own connection was not among the first kMaxWakeupAccepts accepted.
// Without a receiving end the loop is never woken and its functors wait for the 1 ms poll.
int acceptOwnPeer(int listenFd, int sendFd) {
  sockaddr_in own;
  socklen_t len = sizeof own;
  if (getsockname(sendFd, reinterpret_cast<sockaddr*>(&own), &len) != 0) return -1;
  for (int attempt = 0; attempt < kMaxWakeupAccepts; ++attempt) {
    int fd = accept(listenFd, nullptr, nullptr);
    if (fd < 0) return fd;
    sockaddr_in peer;
    len = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) == 0 && sameAddress(peer, own)) return fd;
    sockets::close(fd);
  }
  return -1;
}

}  // namespace

void internal::setWakeupListenHook(internal::WakeupListenHook hook) { wakeupListenHook.store(hook); }

EventLoop::EventLoop() : threadid_(currentThreadId()), timers_(std::make_shared<TimerQueue>(this)) {
  createWakeupPair();
  wakeChannel_ = std::make_shared<Channel>(this, wakeRecvFd_);
  selectPoller_ = std::make_shared<SelectPoller>(this);
  if (tlsLoopOfThread != nullptr) {
    SERVER_LOG(ServerLog::kFatal, kSource, "Another EventLoop  exists in this thread ");
    abort();  // reached only when the level filters FATAL lines out
  }
  tlsLoopOfThread = this;
  wakeChannel_->setReadCallback([this](Timestamp) { handleRead(); });
  wakeChannel_->enableReading();
}

EventLoop::~EventLoop() {
  checkLoopThread();
  SERVER_LOG(ServerLog::kDebug, kSource, "EventLoop %p destructs.", static_cast<void*>(this));
  wakeChannel_->disableAll();
  wakeChannel_->remove();
  sockets::close(wakeSendFd_);
  sockets::close(wakeRecvFd_);
  sockets::close(wakeListenFd_);
  tlsLoopOfThread = nullptr;
}

bool EventLoop::createWakeupPair() {
  wakeListenFd_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  wakeSendFd_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  int on = 1;
  setsockopt(wakeListenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr;
  memset(&addr, 0, sizeof addr);
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (bind(wakeListenFd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    SERVER_LOG(ServerLog::kFatal, kSocketsSource, "sockets::bindOrDie");
    abort();
  }
  if (listen(wakeListenFd_, SOMAXCONN) != 0) {
    SERVER_LOG(ServerLog::kFatal, kSocketsSource, "sockets::listenOrDie");
    abort();
  }
  socklen_t len = sizeof addr;
  if (getsockname(wakeListenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    SERVER_LOG(ServerLog::kFatal, kSource, "Unable to bind address info, EventLoop: %p", static_cast<void*>(this));
    abort();
  }
  SERVER_LOG(ServerLog::kDebug, kSource, "wakeup fd use port: %d", ntohs(addr.sin_port));
  if (internal::WakeupListenHook hook = wakeupListenHook.load()) hook(ntohs(addr.sin_port));
  if (connect(wakeSendFd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    SERVER_LOG(ServerLog::kFatal, kSource, "Unable to connect to wakeup peer, EventLoop: %p", static_cast<void*>(this));
    abort();
  }
  wakeRecvFd_ = acceptOwnPeer(wakeListenFd_, wakeSendFd_);
  sockets::setNonBlocking(wakeSendFd_);
  sockets::setNonBlocking(wakeRecvFd_);
  return true;
}

bool EventLoop::isInLoopThread() const { return threadid_ == currentThreadId(); }

void EventLoop::abortNotInLoopThread() {
  std::string text = "threadid_ = " + std::to_string(threadid_) +
                     " this_thread::get_id() = " + std::to_string(currentThreadId());
  SERVER_LOG(ServerLog::kFatal, kSource, "EventLoop::abortNotInLoopThread - EventLoop %s", text.c_str());
  abort();  // reached only when the level filters FATAL lines out
}

bool EventLoop::updateChannel(Channel* channel) {
  checkLoopThread();
  return selectPoller_->updateChannel(channel);
}

void EventLoop::removeChannel(Channel* channel) {
  checkLoopThread();
  SERVER_LOG(ServerLog::kDebug, kSource, "Remove channel, channel = %p, fd = %d", static_cast<void*>(channel),
             channel->fd());
  selectPoller_->removeChannel(channel);
}

uint64_t EventLoop::runAfter(int64_t delayMs, Functor functor) {
  checkLoopThread();
  return timers_->addTimer(TimerQueue::monotonicUs() + delayMs * 1000 + 1, std::move(functor));
}

void EventLoop::cancelTimer(uint64_t id) { timers_->cancel(id); }

void EventLoop::runLoop() {
  checkLoopThread();
  quitRequested_ = false;
  SERVER_LOG(ServerLog::kDebug, kSource, "EventLoop %p  start looping", static_cast<void*>(this));
  for (;;) {
    if (quitRequested_) {
      SERVER_LOG(ServerLog::kDebug, kSource, "EventLoop %p stop looping", static_cast<void*>(this));
      SERVER_LOG(ServerLog::kInfo, kSource, "Exiting loop, EventLoop object: %p , threadID: %s",
                 static_cast<void*>(this), std::to_string(threadid_).c_str());
      return;
    }
    timers_->runDueTimers();
    readyChannels_.clear();
    lastPollTime_ = selectPoller_->poll(kPollTimeoutMs, &readyChannels_);
    for (Channel* channel : readyChannels_) {
      SERVER_LOG(ServerLog::kDebug, kSource, "{%s}", channel->readyEventsText().c_str());
    }
    for (Channel* channel : readyChannels_) {
      if (channel->hasOwner()) {
        std::shared_ptr<void> owner = channel->owner().lock();
        if (!owner) continue;
        channel->handle_event(lastPollTime_);
      } else {
        channel->handle_event(lastPollTime_);
      }
    }
    runQueuedFunctors();
  }
}

void EventLoop::stopLooping() {
  // Off the loop's thread the loop may return and be destroyed as soon as it sees the flag:
  // wake it first, so that nothing touches the loop after the flag is set.
  if (!isInLoopThread()) wakeup();
  quitRequested_ = true;
}

void EventLoop::postFunctor(const Functor& functor) {
  {
    std::lock_guard<std::mutex> lock(functorMutex_);
    queuedFunctors_.push_back(functor);
  }
  if (!isInLoopThread() || runningQueued_) wakeup();
}

void EventLoop::runOrPost(Functor functor) {
  if (isInLoopThread()) {
    functor();
  } else {
    postFunctor(functor);
  }
}

bool EventLoop::wakeup() {
  uint64_t token = 1;  // little-endian on every machine this runs on
  int n = ws_send(wakeSendFd_, &token, sizeof token, 0);
  if (n != static_cast<int>(sizeof token)) {
    SERVER_LOG(ServerLog::kSyse, kSource, "EventLoop::wakeup() writes %d  bytes instead of 8, fd: %d, error: %d",
               n, wakeSendFd_, WSAGetLastError());
    return false;
  }
  return true;
}

bool EventLoop::handleRead() {
  uint64_t token = 0;
  int n = static_cast<int>(recv(wakeRecvFd_, &token, sizeof token, 0));
  if (n != static_cast<int>(sizeof token)) {
    SERVER_LOG(ServerLog::kSyse, kSource, "EventLoop::wakeup() read %d  bytes instead of 8, fd: %d, error: %d",
               n, wakeRecvFd_, WSAGetLastError());
    return false;
  }
  return true;
}

void EventLoop::runQueuedFunctors() {
  runningQueued_ = true;
  std::vector<Functor> functors;
  {
    std::lock_guard<std::mutex> lock(functorMutex_);
    functors.swap(queuedFunctors_);
  }
  for (const Functor& functor : functors) functor();
  runningQueued_ = false;
}

}  // namespace net
