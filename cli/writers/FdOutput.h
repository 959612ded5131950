// SPDX-License-Identifier: MIT
// Buffered writes to a file descriptor the caller owns.
#pragma once

#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <span>
#include <vector>

#include "TaskThreads.h"

namespace cli {

class FdOutput {
public:
    explicit FdOutput(int fd);
    // Waits for the writes still running; the caller closes the descriptor after.
    ~FdOutput() = default;
    // From now on each full buffer is written on the process's task threads,
    // in order, while the caller fills the next: a large page's rows are
    // made while the ones before them go out.
    void WriteBehind();
    // Throw WriteError when the descriptor refuses bytes (written behind:
    // from a later call, Flush at the latest).
    void Write(std::span<const uint8_t> bytes);
    void Flush();

private:
    void HandOff();
    void CollectOldest();

    int fd_;
    std::vector<uint8_t> buffer_;
    std::deque<std::future<std::vector<uint8_t>>> inFlight_;  // each gives its buffer back
    std::vector<std::vector<uint8_t>> spare_;
    std::unique_ptr<TaskThreads> behind_;  // last: waits for the writes before the rest goes
};

}  // namespace cli
