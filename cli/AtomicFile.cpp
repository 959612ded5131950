// SPDX-License-Identifier: MIT
#include "AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "SignalCleanup.h"
#include "writers/ImageWriter.h"

namespace cli {
namespace {

std::string Reason(const std::string& what) { return what + ": " + std::strerror(errno); }

// The permissions a newly created file gets, read once.
mode_t CreationMode() {
    static const mode_t mode = [] {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        return static_cast<mode_t>(0666 & ~mask);
    }();
    return mode;
}

}  // namespace

AtomicFile::AtomicFile(std::filesystem::path target) : target_(std::move(target)) {
    CreationMode();
    std::filesystem::path directory = target_.parent_path();
    if (directory.empty()) directory = ".";
    // mkostemp opens with O_EXCL, in the target's own directory so the
    // rename cannot cross file systems.
    std::string name = (directory / ("." + target_.filename().string() + ".XXXXXX")).string();
    fd_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd_ < 0) throw WriteError(Reason("cannot create a file in " + directory.string()));
    temporary_ = name;
    guardSlot_ = GuardTemporary(temporary_.c_str());
}

AtomicFile::~AtomicFile() { Discard(); }

void AtomicFile::Discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    ForgetTemporary(std::exchange(guardSlot_, -1));
    temporary_.clear();
}

void AtomicFile::Commit() {
    // No fsync: the rename already keeps a half-written file from ever
    // standing under the final name, and flushing every page to the disk
    // costs more than rendering it.
    if (::fchmod(fd_, CreationMode()) != 0) {
        const std::string why = Reason("cannot complete the file");
        Discard();
        throw WriteError(why);
    }
    const int closed = ::close(std::exchange(fd_, -1));
    if (closed != 0 || ::rename(temporary_.c_str(), target_.c_str()) != 0) {
        const std::string why = Reason("cannot complete the file");
        Discard();
        throw WriteError(why);
    }
    ForgetTemporary(std::exchange(guardSlot_, -1));
    temporary_.clear();
}

}  // namespace cli
