// SPDX-License-Identifier: MIT
// An output file that appears under its name only once it is complete:
// written under a temporary name in the same directory, renamed on Commit,
// removed when dropped without one, or when a signal ends the process.
#pragma once

#include <filesystem>

namespace cli {

class AtomicFile {
public:
    // Throws WriteError when no temporary file can be made there.
    explicit AtomicFile(std::filesystem::path target);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    int fd() const { return fd_; }
    // Flushes to disk, gives the file the usual permissions and renames it
    // over the target. Throws WriteError; the temporary file is gone then.
    void Commit();

    // Removes the temporary files in `folder` that writers of this kind
    // left when they were killed: only those whose writer process is gone
    // and that no process holds locked. Returns how many went.
    static size_t RemoveStale(const std::filesystem::path& folder);

private:
    void Discard();

    std::filesystem::path target_;
    std::filesystem::path temporary_;
    int fd_ = -1;
    int guardSlot_ = -1;  // listed for removal should a signal end the process
};

}  // namespace cli
