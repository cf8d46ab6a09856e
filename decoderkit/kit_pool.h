/*
 * The kit's worker pool: a fixed set of threads made once, fed with independent pieces of one
 * frame's work (tiles, regions, scales).
 *
 * Thread safety: Run may be called by one thread at a time; the tasks run on the workers and on
 * the calling thread, which helps until all of them have finished. A task must not call Run.
 */
#ifndef DECODERKIT_KIT_POOL_H
#define DECODERKIT_KIT_POOL_H

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace decoderkit {

// Starts one worker thread running _fnBody; throws std::system_error when it cannot.
using ThreadStart = std::function<std::thread(std::function<void()> _fnBody)>;

class WorkerPool {
public:
    // Starts up to _nThreads workers with _fnStart (by default std::thread). Never throws: when
    // a thread cannot be started the pool keeps those it has (with none, every task runs on the
    // calling thread) and StartFailure() says why.
    explicit WorkerPool(size_t _nThreads, const ThreadStart &_fnStart = nullptr);
    ~WorkerPool();
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    // Runs _nTasks calls _fnTask(i), i = 0 .. _nTasks - 1, in any order and on any thread, and
    // returns when all have returned. A task that throws loses only its own work; once every
    // task has returned, Run throws the first such exception again.
    void Run(size_t _nTasks, const std::function<void(size_t)> &_fnTask);

    size_t Threads() const { return workers_.size(); }
    // The text of the failure that left the pool short of threads; empty when all started.
    const std::string &StartFailure() const { return startFailure_; }

private:
    // One call of Run; lives on the caller's stack while workers take its tasks.
    struct Batch {
        const std::function<void(size_t)> *task = nullptr;
        size_t count = 0;
        std::atomic<size_t> next{0};
        size_t users = 0;  // workers inside Work, under mutex_
        std::mutex errorMutex;
        std::exception_ptr error;
    };

    void WorkerLoop();
    static void Work(Batch &_b);

    std::vector<std::thread> workers_;
    std::string startFailure_;

    // State below is protected by mutex_.
    std::mutex mutex_;
    std::condition_variable wake_;   // a new batch or stop
    std::condition_variable done_;   // a worker left the batch
    Batch *batch_ = nullptr;
    size_t generation_ = 0;
    bool stop_ = false;
};

// Limits the threads of the kit's pool (the calling thread included) to _n; 0, the default,
// means one per usable core, at most eight. For benchmarks only: it takes effect when called before the first
// QRDecoderInit, which makes the pool once.
void SetPoolThreadLimit(size_t _n);

// The cores the process may run on (its CPU affinity), at least 1.
size_t UsableCores();

// The thread count the kit's pool is made with: the limit, or one per usable core up to eight.
size_t PoolThreads();

// How the kit's pool starts its threads (std::thread unless replaced); tests put in place one
// that fails. Takes effect, like the limit, when the pool is made.
void SetPoolThreadStart(const ThreadStart &_fnStart);

// Makes the kit's pool: PoolThreads() - 1 workers beside the calling thread. Never throws;
// returns NULL only when there is no memory for it. The caller owns the pool.
WorkerPool *MakeKitPool();

} // namespace decoderkit

#endif
