// SPDX-License-Identifier: MIT
#include "TaskThreads.h"

#include <sched.h>

#include <algorithm>
#include <new>
#include <system_error>

namespace cli {

size_t UsableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

TaskThreads::TaskThreads(size_t threads) {
    // Under a tight address-space limit not every thread can be had: the
    // tasks run on those there are, or on the caller's thread.
    try {
        threads_.reserve(threads);
        for (size_t k = 0; k < threads; ++k) threads_.emplace_back([this] { Serve(); });
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
}

TaskThreads::~TaskThreads() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    ready_.notify_all();
    for (auto& thread : threads_) thread.join();
}

void TaskThreads::Queue(std::function<void()> task) {
    if (threads_.empty()) {
        task();
        return;
    }
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    ready_.notify_one();
}

void TaskThreads::Serve() {
    while (true) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
            if (tasks_.empty()) return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
    }
}

size_t ThreadsForInput(size_t threads, size_t pieceBytes, uint64_t expectedBytes) {
    const size_t most = threads ? threads : UsableCores();
    if (expectedBytes == 0 || pieceBytes == 0) return most;
    const uint64_t pieces = (expectedBytes + pieceBytes - 1) / pieceBytes;
    return pieces <= 1 ? 0 : static_cast<size_t>(std::min<uint64_t>(most, pieces));
}

}  // namespace cli
