#include "decoderkit/kit_pool.h"

#include <algorithm>
#include <atomic>

namespace decoderkit {
namespace {

std::atomic<size_t> g_nThreadLimit{0};

} // namespace

void SetPoolThreadLimit(size_t _n) { g_nThreadLimit.store(_n, std::memory_order_relaxed); }

size_t PoolThreads() {
    const size_t nLimit = g_nThreadLimit.load(std::memory_order_relaxed);
    return nLimit ? nLimit : std::max(1u, std::thread::hardware_concurrency());
}

WorkerPool::WorkerPool(size_t _nThreads) {
    for (size_t i = 0; i < _nThreads; ++i) workers_.emplace_back([this] { WorkerLoop(); });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    for (std::thread &t : workers_) t.join();
}

// Takes the next task of the batch and runs it unlocked. Returns false when none is left.
bool WorkerPool::RunOne(std::unique_lock<std::mutex> &_lock) {
    if (!task_ || next_ >= count_) return false;
    const size_t i = next_++;
    const std::function<void(size_t)> *pTask = task_;
    ++running_;
    _lock.unlock();
    try {
        (*pTask)(i);
    } catch (...) {
        // A failing piece of work loses only its own results.
    }
    _lock.lock();
    if (--running_ == 0 && next_ >= count_) done_.notify_all();
    return true;
}

void WorkerPool::WorkerLoop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || (task_ && next_ < count_); });
        if (stop_) return;
        while (RunOne(lock)) {
        }
    }
}

void WorkerPool::Run(size_t _nTasks, const std::function<void(size_t)> &_fnTask) {
    if (_nTasks == 0) return;
    std::unique_lock<std::mutex> lock(mutex_);
    task_ = &_fnTask;
    next_ = 0;
    count_ = _nTasks;
    wake_.notify_all();
    while (RunOne(lock)) {
    }
    done_.wait(lock, [this] { return next_ >= count_ && running_ == 0; });
    task_ = nullptr;
    count_ = next_ = 0;
}

} // namespace decoderkit
