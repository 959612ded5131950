// SPDX-License-Identifier: MIT
#include "WorkPool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "Cores.h"
#include "toolkit/Toolkit.h"

namespace toolkit::detail {
namespace {

// next may run past bands, since a thread that finds nothing left has still added one; done counts
// bands that have returned, so only done tells that the job is over.
struct Job {
    const std::function<void(int32_t)>* body;
    std::function<void(int32_t)> owned;  // the body of started bands
    int32_t bands;
    std::atomic<int32_t> next{0};
    std::atomic<int32_t> done{0};
    std::mutex mutex;
    std::condition_variable finished;
};

// Takes bands of the job until none is left.
void RunBands(Job& job) {
    for (int32_t band; (band = job.next.fetch_add(1)) < job.bands;) {
        (*job.body)(band);
        if (job.done.fetch_add(1) + 1 == job.bands) {
            // Taking the mutex keeps this notice from falling between the waiter's check of done
            // and its sleep, where it would be lost.
            std::lock_guard lock(job.mutex);
            job.finished.notify_all();
        }
    }
}

class Pool {
public:
    // The caller works too, so one thread fewer than the cores it may use.
    Pool() {
        const unsigned workers = UsableCores() - 1;
        for (unsigned i = 0; i < workers; ++i) {
            try {
                threads_.emplace_back([this] { Work(); });
            } catch (const std::exception&) {
                break;  // fewer workers; callers still do every band themselves
            }
        }
    }

    ~Pool() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
    }

    void Run(int32_t bands, const std::function<void(int32_t)>& body) {
        std::shared_ptr<Job> job;
        try {
            job = std::make_shared<Job>();
        } catch (const std::bad_alloc&) {
            for (int32_t band = 0; band < bands; ++band) body(band);
            return;
        }
        job->body = &body;
        job->bands = bands;
        Queue(job, true);
        Finish(job);
    }

    // Without memory for the queue's entry the caller does every band itself.
    // Wakes a sleeping worker for each band the caller does not start on
    // itself, and none when none sleeps: workers still awake take the job
    // before they sleep. Waking more only has them fight over the lock
    // while many threads queue small jobs at once.
    void Queue(const std::shared_ptr<Job>& job, bool callerWorks) {
        if (threads_.empty() || job->bands <= 0) return;
        size_t woken = 0;
        bool everyone = false;
        {
            std::lock_guard lock(mutex_);
            try {
                queue_.push_back(job);
            } catch (const std::bad_alloc&) {
                return;
            }
            const int32_t helpers = callerWorks ? job->bands - 1 : job->bands;
            woken = std::min(static_cast<size_t>(std::max(helpers, 1)), sleeping_ - waking_);
            everyone = woken > 1 && woken == sleeping_;
            waking_ += woken;
        }
        // Every sleeper at once in one call: a batch of rows for all the
        // cores otherwise costs its caller a wake-up call per worker.
        if (everyone) {
            wake_.notify_all();
            return;
        }
        for (size_t k = 0; k < woken; ++k) wake_.notify_one();
    }

    // The caller takes what is left of the job, then waits for the rest.
    void Finish(const std::shared_ptr<Job>& job) {
        RunBands(*job);
        Forget(job);
        std::unique_lock lock(job->mutex);
        job->finished.wait(lock, [&] { return job->done.load() == job->bands; });
    }

private:
    void Work() {
        while (true) {
            std::shared_ptr<Job> job;
            {
                std::unique_lock lock(mutex_);
                while (!stopping_ && (job = OldestWithBandsLeft()) == nullptr) {
                    ++sleeping_;
                    wake_.wait(lock);
                    --sleeping_;
                    if (waking_ > 0) --waking_;
                }
                if (stopping_) return;
            }
            RunBands(*job);
        }
    }

    // Under the lock: jobs whose bands are all taken leave the queue; the
    // oldest with bands left stays there for other workers to join.
    std::shared_ptr<Job> OldestWithBandsLeft() {
        while (!queue_.empty() && queue_.front()->next.load() >= queue_.front()->bands)
            queue_.pop_front();
        return queue_.empty() ? nullptr : queue_.front();
    }

    // A job whose bands are all taken leaves the queue.
    void Forget(const std::shared_ptr<Job>& job) {
        std::lock_guard lock(mutex_);
        auto found = std::find(queue_.begin(), queue_.end(), job);
        if (found != queue_.end()) queue_.erase(found);
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<Job>> queue_;
    bool stopping_ = false;
    size_t sleeping_ = 0;  // workers waiting for a job
    size_t waking_ = 0;    // of those, the ones already woken for one
    // Declared last and so destroyed first: the threads are joined while the mutex, condition and
    // queue they use still exist.
    std::vector<std::jthread> threads_;
};

std::atomic<uint32_t> pagesRendering{0};

Pool& ThePool() {
    static Pool pool;
    return pool;
}

class Started final : public StartedBands {
public:
    explicit Started(std::shared_ptr<Job> job) : job_(std::move(job)) {}
    ~Started() override { Wait(); }
    void Wait() override {
        if (job_) ThePool().Finish(job_);
        // Makes a second Wait, or the destructor after a Wait, do nothing.
        job_.reset();
    }

private:
    std::shared_ptr<Job> job_;
};

}  // namespace

std::unique_ptr<StartedBands> StartBands(int32_t bands, std::function<void(int32_t)> body) {
    std::shared_ptr<Job> job;
    std::unique_ptr<StartedBands> started;
    try {
        job = std::make_shared<Job>();
        job->owned = std::move(body);
        job->body = &job->owned;
        job->bands = std::max(bands, 0);
        started = std::make_unique<Started>(job);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    ThePool().Queue(job, false);
    return started;
}

void ForEachBand(int32_t bands, const std::function<void(int32_t)>& body) {
    if (bands <= 1) {
        if (bands == 1) body(0);
        return;
    }
    ThePool().Run(bands, body);
}

// Each page rendered at once takes twice its share of the cores, rounded
// up: together they keep every core busy even while some wait on a decode,
// and a page whose rows began among many others still has help once they
// end (a page's rows keep the bands they began with).
uint64_t CoresPerPage() {
    const uint64_t cores = UsableCores();
    const uint64_t pages = std::max<uint64_t>(pagesRendering.load(std::memory_order_relaxed), 1);
    return std::min(cores, (2 * cores + pages - 1) / pages);
}

int32_t BandsFor(uint64_t bytes, int32_t rows, uint64_t minBytes) {
    const uint64_t cores = CoresPerPage();
    const uint64_t bands = std::min({cores, bytes / std::max<uint64_t>(minBytes, 1) + 1,
                                     static_cast<uint64_t>(std::max(rows, 1))});
    return static_cast<int32_t>(std::max<uint64_t>(bands, 1));
}

}  // namespace toolkit::detail

toolkit::PageRendering::PageRendering() { detail::pagesRendering.fetch_add(1, std::memory_order_relaxed); }
toolkit::PageRendering::~PageRendering() { detail::pagesRendering.fetch_sub(1, std::memory_order_relaxed); }
