// An output by name: standard output for "-", otherwise an AtomicFile, so a
// named file exists only once it is complete.
#pragma once

#include <optional>
#include <string>

#include "AtomicFile.h"

namespace cli {

class OutputTarget {
public:
    explicit OutputTarget(const std::string& name);
    int fd() const { return file_ ? file_->fd() : 1; }
    void Commit();

private:
    std::optional<AtomicFile> file_;
};

}  // namespace cli
