// SPDX-License-Identifier: MIT
// An output by name: standard output for "-"; an existing device, FIFO or
// symlink target written into as it is (as cp does); otherwise an
// AtomicFile, so a named regular file exists only once it is complete.
#pragma once

#include <optional>
#include <string>

#include "AtomicFile.h"

namespace cli {

class OutputTarget {
public:
    // Throws WriteError when the output cannot be opened.
    explicit OutputTarget(const std::string& name);
    ~OutputTarget();
    OutputTarget(const OutputTarget&) = delete;
    OutputTarget& operator=(const OutputTarget&) = delete;
    int fd() const { return file_ ? file_->fd() : direct_; }
    void Commit();

private:
    std::optional<AtomicFile> file_;
    int direct_ = 1;  // standard output, or a descriptor opened here
    bool ownsDirect_ = false;
};

}  // namespace cli
