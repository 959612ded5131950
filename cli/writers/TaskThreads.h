// SPDX-License-Identifier: MIT
// A writer's queue of tasks on the process's one set of task threads. A
// writer deflates hundreds of chunks a page; threads started for each page,
// or each chunk, cost the thread that feeds them more than the chunk's copy,
// and fifteen pages at once would start fifteen sets.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>

namespace cli {

class TaskThreads {
public:
    // At most `threads` of this queue's tasks run at once, on the shared
    // threads; with none (or no shared thread to be had) Run runs the task
    // on the caller's thread.
    explicit TaskThreads(size_t threads);
    // Waits for every task queued here to have run.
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

    // Under the shared threads' lock.
    struct State {
        std::deque<std::function<void()>> tasks;
        size_t running = 0;
        size_t most = 0;
    };

private:
    void Queue(std::function<void()> task);

    std::shared_ptr<State> state_;
};

// The cores this process may run on.
size_t UsableCores();

// Threads worth starting for `expectedBytes` of input (0: not known) cut in
// pieces of `pieceBytes`, at most `threads` (0: one per core): none for
// one piece, which the caller's thread does, else at most one a piece.
size_t ThreadsForInput(size_t threads, size_t pieceBytes, uint64_t expectedBytes);

}  // namespace cli
