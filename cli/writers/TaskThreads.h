// SPDX-License-Identifier: MIT
// A fixed set of threads running tasks in the order given. A writer deflates
// hundreds of chunks a page; a thread started for each costs the thread that
// feeds them more than the chunk's copy.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace cli {

class TaskThreads {
public:
    // As many of `threads` as can be started; with none, Run runs the task
    // on the caller's thread.
    explicit TaskThreads(size_t threads);
    // Runs what is queued, then joins.
    ~TaskThreads();
    TaskThreads(const TaskThreads&) = delete;
    TaskThreads& operator=(const TaskThreads&) = delete;

    // The task's result or exception comes back through the future.
    template <typename Result>
    std::future<Result> Run(std::function<Result()> task) {
        auto packaged = std::make_shared<std::packaged_task<Result()>>(std::move(task));
        std::future<Result> result = packaged->get_future();
        Queue([packaged] { (*packaged)(); });
        return result;
    }

private:
    void Queue(std::function<void()> task);
    void Serve();

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// The cores this process may run on.
size_t UsableCores();

// Threads worth starting for `expectedBytes` of input (0: not known) cut in
// pieces of `pieceBytes`, at most `threads` (0: one per core): none for
// one piece, which the caller's thread does, else at most one a piece.
size_t ThreadsForInput(size_t threads, size_t pieceBytes, uint64_t expectedBytes);

}  // namespace cli
