// Loop threads and the pool: each loop built on its own thread before start returns, loops
// handed out in turn, the base loop when there is no thread.
#include "net/EventLoopThreadPool.h"

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <mutex>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "net/EventLoop.h"
#include "net/EventLoopThread.h"
#include "platform/win32/win32.h"
#include "tests/net/net_test_util.h"

using net::EventLoop;
using net::EventLoopThreadPool;

namespace {

class PoolTest : public testing::Test {
 protected:
  void SetUp() override { logcapture::startLogCapture(ServerLog::kWarn); }
};

}  // namespace

TEST_F(PoolTest, ThreeLoopsAreHandedOutInTurn) {
  EventLoop base;
  EventLoopThreadPool pool(&base, "");
  EXPECT_EQ(pool.pickLoop(), nullptr);  // not started
  pool.setThreadCount(3);
  std::mutex m;
  std::vector<std::pair<EventLoop*, uint32_t>> inits;
  pool.start([&](EventLoop* loop) {
    std::lock_guard<std::mutex> lock(m);
    inits.push_back({loop, GetCurrentThreadId()});
  });
  ASSERT_EQ(inits.size(), 3u);
  std::vector<EventLoop*> picked;
  for (int i = 0; i < 7; ++i) picked.push_back(pool.pickLoop());
  // Connections 1 to 7 go to loops 1, 2, 3, 1, 2, 3, 1, the first loop started first.
  const std::vector<EventLoop*> expected = {inits[0].first, inits[1].first, inits[2].first, inits[0].first,
                                            inits[1].first, inits[2].first, inits[0].first};
  EXPECT_EQ(picked, expected);
  std::set<uint32_t> threads;
  for (const auto& [loop, tid] : inits) {
    // Built on its own thread, which the init callback ran on.
    EXPECT_EQ(loop->threadId(), tid);
    EXPECT_FALSE(loop->isInLoopThread());
    threads.insert(tid);
  }
  EXPECT_EQ(threads.size(), 3u);
  EXPECT_EQ(threads.count(GetCurrentThreadId()), 0u);

  // A second start changes nothing.
  pool.start([&](EventLoop*) { ADD_FAILURE() << "second start ran init"; });
  EXPECT_EQ(pool.pickLoop(), inits[1].first);
}

TEST_F(PoolTest, StartedLoopsRunPostedWork) {
  EventLoop base;
  EventLoopThreadPool pool(&base, "");
  pool.setThreadCount(2);
  pool.start(net::ThreadInitCallback());
  for (int i = 0; i < 2; ++i) {
    EventLoop* loop = pool.pickLoop();
    std::promise<uint32_t> ran;
    loop->postFunctor([&] { ran.set_value(GetCurrentThreadId()); });
    EXPECT_EQ(ran.get_future().get(), loop->threadId());
  }
}

TEST_F(PoolTest, WithoutThreadsEveryConnectionGoesToTheBaseLoop) {
  EventLoop base;
  EventLoopThreadPool pool(&base, "");
  int inits = 0;
  pool.start([&](EventLoop* loop) {
    EXPECT_EQ(loop, &base);
    ++inits;
  });
  EXPECT_EQ(inits, 1);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(pool.pickLoop(), &base);
  pool.start([&](EventLoop*) { ++inits; });
  EXPECT_EQ(inits, 1);
}

TEST_F(PoolTest, StartOffTheBaseLoopThreadIsFatal) {
  nettest::LoopThread base;  // the base loop runs on another thread
  EventLoopThreadPool pool(base.loop(), "");
  pool.setThreadCount(1);
  EXPECT_EXIT(pool.start(net::ThreadInitCallback()), testing::KilledBySignal(SIGABRT), "");
  EXPECT_TRUE(logcapture::waitForLog("EventLoop::abortNotInLoopThread"));
}

TEST_F(PoolTest, DestroyingAThreadStopsItsLoopAndJoins) {
  ServerLog::settings.level = ServerLog::kInfo;
  {
    net::EventLoopThread thread{net::ThreadInitCallback()};
    EventLoop* loop = thread.startThread();
    ASSERT_NE(loop, nullptr);
  }
  // The loop returned from runLoop on its thread and was destroyed there.
  EXPECT_TRUE(logcapture::waitForLog("Exiting loop, EventLoop object: 0x"));
}

TEST_F(PoolTest, ThreadDestroyedAsSoonAsItsLoopIsHandedOutStillStops) {
  // The destructor's stop can come before the new thread's loop has begun to run; it must not
  // be lost. Many rounds, so that the stop falls into that moment.
  auto finished = std::make_shared<std::promise<void>>();
  std::future<void> done = finished->get_future();
  std::thread([finished] {
    for (int i = 0; i < 300; ++i) {
      net::EventLoopThread thread{net::ThreadInitCallback()};
      thread.startThread();
    }
    finished->set_value();
  }).detach();
  ASSERT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready)
      << "a stop was lost: the thread's destructor waits for a loop that never quits";
}
