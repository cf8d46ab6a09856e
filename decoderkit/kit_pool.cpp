#include "decoderkit/kit_pool.h"

#include <sched.h>

#include <algorithm>
#include <system_error>

namespace decoderkit {
namespace {

std::atomic<size_t> g_nThreadLimit{0};

// The most threads the pool is made with by default. A frame's work comes in a few dozen pieces
// of very different size; beyond eight threads the wall time of a frame no longer falls, while
// each piece costs more CPU time (cores that share their caches and clock slow one another).
constexpr size_t kMaxDefaultThreads = 8;
ThreadStart g_fnThreadStart; // read and written by the initialising thread only

} // namespace

void SetPoolThreadStart(const ThreadStart &_fnStart) { g_fnThreadStart = _fnStart; }

WorkerPool *MakeKitPool() {
    try {
        return new WorkerPool(PoolThreads() - 1, g_fnThreadStart);
    } catch (...) {
        return nullptr;
    }
}

void SetPoolThreadLimit(size_t _n) { g_nThreadLimit.store(_n, std::memory_order_relaxed); }

size_t UsableCores() {
    // The cores this process may run on (taskset, a container's cpuset), not all the machine's:
    // more workers than those only take turns on them.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<size_t>(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

size_t PoolThreads() {
    const size_t nLimit = g_nThreadLimit.load(std::memory_order_relaxed);
    return nLimit ? nLimit : std::min(UsableCores(), kMaxDefaultThreads);
}

WorkerPool::WorkerPool(size_t _nThreads, const ThreadStart &_fnStart) {
    try {
        workers_.reserve(_nThreads);
        for (size_t i = 0; i < _nThreads; ++i) {
            std::function<void()> body = [this] { WorkerLoop(); };
            workers_.push_back(_fnStart ? _fnStart(std::move(body)) : std::thread(std::move(body)));
        }
    } catch (const std::exception &e) {
        startFailure_ = e.what();
    } catch (...) {
        startFailure_ = "unknown failure";
    }
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    for (std::thread &t : workers_) t.join();
}

// Takes the batch's tasks one by one until none is left. Claiming is one atomic step, so a
// batch of short tasks costs no lock per task.
void WorkerPool::Work(Batch &_b) {
    for (;;) {
        const size_t i = _b.next.fetch_add(1, std::memory_order_relaxed);
        if (i >= _b.count) return;
        try {
            (*_b.task)(i);
        } catch (...) {
            std::lock_guard<std::mutex> lock(_b.errorMutex);
            if (!_b.error) _b.error = std::current_exception();
        }
    }
}

void WorkerPool::WorkerLoop() {
    std::unique_lock<std::mutex> lock(mutex_);
    size_t seen = 0; // batches count from 1: a worker that starts late still joins the current one
    for (;;) {
        wake_.wait(lock, [&] { return stop_ || (batch_ && generation_ != seen); });
        if (stop_) return;
        seen = generation_;
        Batch *b = batch_;
        ++b->users;
        lock.unlock();
        Work(*b);
        lock.lock();
        if (--b->users == 0) done_.notify_all();
    }
}

void WorkerPool::Run(size_t _nTasks, const std::function<void(size_t)> &_fnTask) {
    if (_nTasks == 0) return;
    Batch b;
    b.task = &_fnTask;
    b.count = _nTasks;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        batch_ = &b;
        ++generation_;
    }
    // Wake only as many workers as there are tasks beyond the caller's first.
    const size_t nWake = std::min(_nTasks - 1, workers_.size());
    if (nWake == workers_.size()) wake_.notify_all();
    else
        for (size_t i = 0; i < nWake; ++i) wake_.notify_one();
    Work(b);
    {
        std::unique_lock<std::mutex> lock(mutex_);
        batch_ = nullptr;
        done_.wait(lock, [&] { return b.users == 0; });
    }
    if (b.error) std::rethrow_exception(b.error);
}

} // namespace decoderkit
