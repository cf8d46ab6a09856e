// The event loop: where and when queued functors run, wakeups, the owner check of the dispatch,
// and the one-loop-per-thread guard.
#include "net/EventLoop.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "net/Channel.h"
#include "net/EventLoop_internal.h"
#include "platform/win32/win32.h"
#include "tests/net/net_test_util.h"

using net::Channel;
using net::EventLoop;

namespace {

// A channel on a socket that stays readable: its read callback counts the loop's iterations.
class IterationCounter {
 public:
  explicit IterationCounter(EventLoop* loop) : pair_(nettest::tcpPair()), channel_(loop, pair_.first) {
    send(pair_.second, "x", 1, 0);
    channel_.setReadCallback([this](Timestamp) {
      ++iterations;
      if (onIteration) onIteration(iterations);
    });
  }
  ~IterationCounter() {
    channel_.disableAll();
    channel_.remove();
    close(pair_.first);
    close(pair_.second);
  }
  void start() { channel_.enableReading(); }

  int iterations = 0;
  std::function<void(int)> onIteration;

 private:
  std::pair<int, int> pair_;
  Channel channel_;
};

class EventLoopTest : public testing::Test {
 protected:
  void SetUp() override { logcapture::startLogCapture(ServerLog::kWarn); }
};

}  // namespace

TEST_F(EventLoopTest, FunctorsFromAnotherThreadRunInOrderOnTheLoopAfterTheDispatch) {
  EventLoop loop;
  IterationCounter counter(&loop);
  std::vector<std::string> events;
  counter.onIteration = [&](int n) {
    events.push_back("dispatch " + std::to_string(n));
    if (n == 1) {
      // Post from another thread while this iteration dispatches; wait until it is queued.
      std::thread poster([&] {
        loop.postFunctor([&] { events.push_back("first on " + std::to_string(GetCurrentThreadId())); });
        loop.postFunctor([&] { events.push_back("second"); });
      });
      poster.join();
    }
    if (n == 3) loop.stopLooping();
  };
  counter.start();
  loop.runLoop();
  const std::string self = std::to_string(GetCurrentThreadId());
  const std::vector<std::string> expected = {"dispatch 1", "first on " + self, "second", "dispatch 2", "dispatch 3"};
  EXPECT_EQ(events, expected);
}

TEST_F(EventLoopTest, FunctorPostedFromAFunctorRunsInTheNextIterationAfterAWakeup) {
  ServerLog::settings.level = ServerLog::kDebug;
  EventLoop loop;
  IterationCounter counter(&loop);
  int postedIn = 0, ranIn = 0;
  counter.onIteration = [&](int n) {
    if (n == 1) {
      loop.postFunctor([&] {
        postedIn = counter.iterations;
        loop.postFunctor([&] {
          ranIn = counter.iterations;
          loop.stopLooping();
        });
      });
    }
  };
  counter.start();
  loop.runLoop();
  EXPECT_EQ(postedIn, 1);
  EXPECT_EQ(ranIn, 2);
  // Iteration 2 reports the counter's channel and the wakeup channel with the token.
  ASSERT_TRUE(logcapture::drain());
  EXPECT_EQ(logcapture::countOf(logcapture::debugOutput(), ": IN }"), 3u);
}

TEST_F(EventLoopTest, FunctorPostedFromACallbackRunsInTheSameIterationWithoutAToken) {
  ServerLog::settings.level = ServerLog::kDebug;
  EventLoop loop;
  IterationCounter counter(&loop);
  int ranIn = 0;
  counter.onIteration = [&](int n) {
    if (n == 1) loop.postFunctor([&] { ranIn = counter.iterations; });
    if (n == 4) loop.stopLooping();
  };
  counter.start();
  loop.runLoop();
  EXPECT_EQ(ranIn, 1);
  // No token was sent, so the wakeup channel never became readable: each iteration reports
  // only the counter's channel (one "{fd: IN }" line per iteration).
  ASSERT_TRUE(logcapture::drain());
  EXPECT_EQ(logcapture::countOf(logcapture::debugOutput(), ": IN }"), 4u);
}

// Sends three wakeup tokens from another thread, then runs the loop for five iterations.
static void wakeThriceFromAnotherThreadAndRunFiveIterations(EventLoop& loop) {
  IterationCounter counter(&loop);
  std::thread other([&] {
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(loop.wakeup());
  });
  other.join();
  counter.onIteration = [&](int n) {
    if (n == 5) loop.stopLooping();
  };
  counter.start();
  loop.runLoop();
}

TEST_F(EventLoopTest, ThreeWakeupsAreTakenOneTokenPerIteration) {
  ServerLog::settings.level = ServerLog::kDebug;
  EventLoop loop;
  wakeThriceFromAnotherThreadAndRunFiveIterations(loop);
  ASSERT_TRUE(logcapture::drain());
  // 5 iterations report the counter; the first three also the wakeup channel.
  const std::string out = logcapture::debugOutput();
  EXPECT_EQ(logcapture::countOf(out, ": IN }"), 8u);
  EXPECT_EQ(logcapture::countOf(out, "instead of 8"), 0u);
}

namespace {

int strangerCount = 0;
std::vector<int> strangerFds;

// Connects strangers to the wakeup listener before the loop's own sending end does.
void strangersConnect(uint16_t port) {
  for (int i = 0; i < strangerCount; ++i) strangerFds.push_back(nettest::connectTo(port));
}

}  // namespace

TEST_F(EventLoopTest, StrangersConnectedFirstAreNotTakenAsTheWakeupPeer) {
  const struct {
    int strangers;
    size_t tokensRead;  // of three sent
  } cases[] = {
      {1, 3},
      // More strangers than the loop accepts before its own connection: it runs without a wakeup
      // peer, on its 1 ms poll alone.
      {64, 0},
  };
  ServerLog::settings.level = ServerLog::kDebug;
  net::internal::setWakeupListenHook(strangersConnect);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.strangers);
    strangerCount = c.strangers;
    strangerFds.clear();
    const size_t linesBefore = logcapture::countOf(logcapture::debugOutput(), ": IN }");
    EventLoop loop;
    ASSERT_EQ(strangerFds.size(), static_cast<size_t>(c.strangers));
    // The loop turned every stranger away ...
    for (int fd : strangerFds) {
      EXPECT_TRUE(nettest::peerClosed(fd, 2000));
      close(fd);
    }
    // ... and its own tokens reach its wakeup channel: one read per token.
    wakeThriceFromAnotherThreadAndRunFiveIterations(loop);
    ASSERT_TRUE(logcapture::drain());
    EXPECT_EQ(logcapture::countOf(logcapture::debugOutput(), ": IN }") - linesBefore, 5 + c.tokensRead);
  }
  net::internal::setWakeupListenHook(nullptr);
}

TEST_F(EventLoopTest, ChannelWhoseOwnerIsGoneIsSkipped) {
  EventLoop loop;
  IterationCounter counter(&loop);
  auto pair = nettest::tcpPair();
  send(pair.second, "y", 1, 0);
  // Above the counter's descriptor, so that the counter is dispatched first.
  const int ownedFd = fcntl(pair.first, F_DUPFD, 500);
  auto owner = std::make_shared<int>(0);
  Channel owned(&loop, ownedFd);
  owned.setOwner(owner);
  int ownedCalls = 0;
  owned.setReadCallback([&](Timestamp) { ++ownedCalls; });
  // In iteration 2 the counter drops the owner before the owned channel's turn.
  counter.onIteration = [&](int n) {
    if (n == 2) owner.reset();
    if (n == 4) loop.stopLooping();
  };
  counter.start();
  owned.enableReading();
  loop.runLoop();
  EXPECT_EQ(ownedCalls, 1);
  owned.disableAll();
  owned.remove();
  close(ownedFd);
  close(pair.first);
  close(pair.second);
}

TEST_F(EventLoopTest, RunOrPostRunsAtOnceOnTheLoopThread) {
  EventLoop loop;
  bool ran = false;
  loop.runOrPost([&] { ran = true; });
  EXPECT_TRUE(ran);
}

TEST_F(EventLoopTest, StopLoopingFromAnotherThreadEndsTheLoop) {
  nettest::LoopThread* lt = new nettest::LoopThread;
  std::atomic<uint32_t> loopThread{0};
  lt->run([&] { loopThread = GetCurrentThreadId(); });
  EXPECT_NE(loopThread.load(), GetCurrentThreadId());
  delete lt;  // stopLooping from here, then join
  ASSERT_TRUE(logcapture::drain());
}

TEST_F(EventLoopTest, SecondLoopOnOneThreadIsFatal) {
  EXPECT_EXIT(
      {
        EventLoop first;
        EventLoop second;
      },
      testing::KilledBySignal(SIGABRT), "");
  EXPECT_TRUE(logcapture::waitForLog("[FATAL]"));
  EXPECT_NE(logcapture::debugOutput().find("Another EventLoop  exists in this thread "), std::string::npos);
}

TEST_F(EventLoopTest, LoopOnlyCallOffTheLoopThreadIsFatal) {
  // The loop runs on another thread; the death test's process calls its guard from this one.
  // The child is the program started again, with a loop thread of its own: the line names two
  // threads of the child, which differ.
  nettest::LoopThread other;
  EXPECT_EXIT(other.loop()->checkLoopThread(), testing::KilledBySignal(SIGABRT), "");
  ASSERT_TRUE(logcapture::waitForLog("EventLoop::abortNotInLoopThread - EventLoop threadid_ = "));
  std::smatch ids;
  const std::string out = logcapture::debugOutput();
  ASSERT_TRUE(std::regex_search(out, ids, std::regex(R"(abortNotInLoopThread - EventLoop threadid_ = (\d+) this_thread::get_id\(\) = (\d+))"))) << out;
  EXPECT_NE(ids[1].str(), ids[2].str());
}
