/*
 * The kit's worker pool: a fixed set of threads made once, fed with independent pieces of one
 * frame's work (tiles, regions, scales).
 *
 * Thread safety: Run may be called by one thread at a time; the tasks run on the workers and on
 * the calling thread, which helps until all of them have finished. A task must not call Run.
 */
#ifndef DECODERKIT_KIT_POOL_H
#define DECODERKIT_KIT_POOL_H

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace decoderkit {

class WorkerPool {
public:
    // Starts _nThreads workers (at least 0; with 0 every task runs on the calling thread).
    explicit WorkerPool(size_t _nThreads);
    ~WorkerPool();
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    // Runs _nTasks calls _fnTask(i), i = 0 .. _nTasks - 1, in any order and on any thread, and
    // returns when all have returned. Exceptions thrown by a task are swallowed.
    void Run(size_t _nTasks, const std::function<void(size_t)> &_fnTask);

    size_t Threads() const { return workers_.size(); }

private:
    void WorkerLoop();
    bool RunOne(std::unique_lock<std::mutex> &_lock);

    std::vector<std::thread> workers_;

    // State below is protected by mutex_.
    std::mutex mutex_;
    std::condition_variable wake_;   // new work or stop
    std::condition_variable done_;   // the batch finished
    const std::function<void(size_t)> *task_ = nullptr;
    size_t next_ = 0, count_ = 0, running_ = 0;
    bool stop_ = false;
};

// Limits the threads of the kit's pool (the calling thread included) to _n; 0, the default,
// means one per core. For benchmarks only: it takes effect when called before the first
// QRDecoderInit, which makes the pool once.
void SetPoolThreadLimit(size_t _n);

// The thread count the kit's pool is made with: the limit, or one per core.
size_t PoolThreads();

} // namespace decoderkit

#endif
