// SPDX-License-Identifier: MIT
#include "TaskThreads.h"

#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace cli {
namespace {

using State = TaskThreads::State;

// One thread per core, started when the first queue has work, serving the
// queues in turn so that every writer in flight moves on; a queue's own
// bound keeps one page's writer from taking every thread.
class SharedThreads {
public:
    static SharedThreads& Get() {
        static SharedThreads threads;
        return threads;
    }

    ~SharedThreads() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        ready_.notify_all();
        for (auto& thread : threads_) thread.join();
    }

    // False when no thread could be started: the caller runs the task.
    bool Queue(const std::shared_ptr<State>& state, std::function<void()>& task) {
        std::unique_lock lock(mutex_);
        StartThreads();
        if (threads_.empty()) return false;
        const bool idle = state->tasks.empty() && state->running == 0;
        try {
            if (idle) queues_.reserve(queues_.size() + 1);
            state->tasks.push_back(std::move(task));
        } catch (const std::bad_alloc&) {
            return false;
        }
        if (idle) queues_.push_back(state);
        lock.unlock();
        ready_.notify_one();
        return true;
    }

    void WaitFor(const std::shared_ptr<State>& state) {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] { return state->tasks.empty() && state->running == 0; });
    }

private:
    SharedThreads() = default;

    // Under the tight address-space limit of some runs not every thread
    // can be had: the tasks run on those there are.
    void StartThreads() {
        if (started_) return;
        started_ = true;
        const size_t wanted = UsableCores();
        try {
            threads_.reserve(wanted);
            for (size_t k = 0; k < wanted; ++k) threads_.emplace_back([this] { Serve(); });
        } catch (const std::system_error&) {
        } catch (const std::bad_alloc&) {
        }
    }

    // Under the lock: the next queue after the last served with a task it
    // may start.
    std::shared_ptr<State> NextReady() {
        for (size_t k = 0; k < queues_.size(); ++k) {
            const size_t at = (cursor_ + k) % queues_.size();
            const std::shared_ptr<State>& state = queues_[at];
            if (!state->tasks.empty() && state->running < state->most) {
                cursor_ = at + 1;
                return state;
            }
        }
        return nullptr;
    }

    void Serve() {
        std::unique_lock lock(mutex_);
        while (true) {
            std::shared_ptr<State> state;
            ready_.wait(lock, [&] { return stopping_ || (state = NextReady()) != nullptr; });
            if (!state) return;
            std::function<void()> task = std::move(state->tasks.front());
            state->tasks.pop_front();
            ++state->running;
            lock.unlock();
            task();  // a packaged task: its exception goes to the future
            task = nullptr;
            lock.lock();
            --state->running;
            if (state->tasks.empty() && state->running == 0) {
                std::erase(queues_, state);
                done_.notify_all();
            } else {
                ready_.notify_one();
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable done_;
    std::vector<std::shared_ptr<State>> queues_;  // those with tasks queued or running
    size_t cursor_ = 0;
    bool started_ = false;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace

size_t UsableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // Counts the cores the calling thread may run on, which can be fewer than the machine has.
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

TaskThreads::TaskThreads(size_t threads) {
    if (threads == 0) return;
    state_ = std::make_shared<State>();
    state_->most = threads;
}

TaskThreads::~TaskThreads() {
    if (state_) SharedThreads::Get().WaitFor(state_);
}

void TaskThreads::Queue(std::function<void()> task) {
    if (!state_ || !SharedThreads::Get().Queue(state_, task)) task();
}

size_t ThreadsForInput(size_t threads, size_t pieceBytes, uint64_t expectedBytes) {
    const size_t most = threads ? threads : UsableCores();
    if (expectedBytes == 0 || pieceBytes == 0) return most;
    const uint64_t pieces = (expectedBytes + pieceBytes - 1) / pieceBytes;
    return pieces <= 1 ? 0 : static_cast<size_t>(std::min<uint64_t>(most, pieces));
}

}  // namespace cli
