// The worker pool: every task of a batch runs exactly once before Run returns, batches follow
// each other on the same threads, and a throwing task costs only itself.
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "decoderkit/kit_pool.h"

namespace {

TEST(WorkerPool, RunsEveryTaskOnceBeforeReturning) {
    for (size_t threads : {0u, 1u, 4u, 15u}) {
        decoderkit::WorkerPool pool(threads);
        for (size_t n : {0u, 1u, 3u, 200u}) {
            std::vector<std::atomic<int>> runs(n);
            pool.Run(n, [&](size_t i) { runs[i].fetch_add(1); });
            for (size_t i = 0; i < n; ++i) EXPECT_EQ(runs[i].load(), 1) << threads << " threads, task " << i << " of " << n;
        }
    }
}

TEST(WorkerPool, SpreadsWorkOverItsThreads) {
    decoderkit::WorkerPool pool(3);
    std::atomic<int> inside{0}, most{0};
    // Each task waits until others are running too, or gives up after a while.
    pool.Run(4, [&](size_t) {
        const int now = ++inside;
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        for (int i = 0; i < 50000 && most.load() < 4; ++i) std::this_thread::sleep_for(std::chrono::microseconds(100));
        --inside;
    });
    EXPECT_EQ(most.load(), 4) << "the caller and three workers should run at once";
}

TEST(WorkerPool, AThrowingTaskCostsItsOwnWorkAndReachesTheCaller) {
    decoderkit::WorkerPool pool(4);
    std::atomic<int> done{0};
    try {
        pool.Run(50, [&](size_t i) {
            if (i % 7 == 0) throw std::runtime_error("bad piece");
            ++done;
        });
        ADD_FAILURE() << "Run returned although tasks threw";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "bad piece");
    }
    EXPECT_EQ(done.load(), 50 - 8) << "every other task ran before Run threw";
    pool.Run(10, [&](size_t) { ++done; });
    EXPECT_EQ(done.load(), 52) << "the next batch runs as usual";
}

// Threads that cannot be started leave a smaller pool that still runs every task.
TEST(WorkerPool, ThreadsThatCannotStartLeaveASmallerPool) {
    for (int nGood : {0, 2}) {
        int nStarted = 0;
        const decoderkit::ThreadStart start = [&](std::function<void()> body) {
            if (nStarted == nGood) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            ++nStarted;
            return std::thread(std::move(body));
        };
        decoderkit::WorkerPool pool(6, start);
        EXPECT_EQ(pool.Threads(), static_cast<size_t>(nGood));
        EXPECT_NE(pool.StartFailure(), "");
        std::vector<std::atomic<int>> runs(40);
        pool.Run(runs.size(), [&](size_t i) { runs[i].fetch_add(1); });
        for (size_t i = 0; i < runs.size(); ++i) EXPECT_EQ(runs[i].load(), 1) << nGood << " threads, task " << i;
    }
    EXPECT_EQ(decoderkit::WorkerPool(3).StartFailure(), "");
}

TEST(WorkerPool, ManyShortBatchesInARow) {
    decoderkit::WorkerPool pool(8);
    long long sum = 0;
    for (int batch = 0; batch < 500; ++batch) {
        std::vector<int> out(17, 0);
        pool.Run(out.size(), [&](size_t i) { out[i] = static_cast<int>(i) + batch; });
        for (int v : out) sum += v;
    }
    long long want = 0;
    for (int batch = 0; batch < 500; ++batch)
        for (int i = 0; i < 17; ++i) want += i + batch;
    EXPECT_EQ(sum, want);
}

TEST(WorkerPool, ThreadLimitNamesThePoolSize) {
    // A limit is taken as it stands, above the default's ceiling too; without one the pool has
    // a thread per usable core, at most eight.
    for (size_t n : {1u, 4u, 12u}) {
        decoderkit::SetPoolThreadLimit(n);
        EXPECT_EQ(decoderkit::PoolThreads(), n);
    }
    decoderkit::SetPoolThreadLimit(0);
    EXPECT_EQ(decoderkit::PoolThreads(), std::min<size_t>(decoderkit::UsableCores(), 8));
}

TEST(WorkerPool, PoolFollowsTheCoresTheProcessMayRunOn) {
    cpu_set_t saved;
    ASSERT_EQ(sched_getaffinity(0, sizeof(saved), &saved), 0);
    int first = -1;
    for (int c = 0; c < CPU_SETSIZE && first < 0; ++c)
        if (CPU_ISSET(c, &saved)) first = c;
    ASSERT_GE(first, 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
    const size_t nOnOne = decoderkit::PoolThreads();
    ASSERT_EQ(sched_setaffinity(0, sizeof(saved), &saved), 0);
    EXPECT_EQ(nOnOne, 1u);
    EXPECT_EQ(decoderkit::UsableCores(), static_cast<size_t>(CPU_COUNT(&saved)));
}

} // namespace
