// SPDX-License-Identifier: MIT
#include "AtomicFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <optional>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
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

// Temporaries are ".NAME.jpmPID.XXXXXX": the writer's process id, so that a
// later run can tell one whose writer is gone.
constexpr std::string_view kMark = ".jpm";

// The writer's process id of a temporary's name, if it is one of ours.
std::optional<pid_t> WriterOf(const std::string& name) {
    if (name.size() < 1 + kMark.size() + 1 + 7 || name[0] != '.' || name[name.size() - 7] != '.') return std::nullopt;
    const std::string_view head(name.data(), name.size() - 7);
    const size_t mark = head.rfind(kMark);
    if (mark == std::string_view::npos || mark == 0) return std::nullopt;
    const std::string_view digits = head.substr(mark + kMark.size());
    if (digits.empty() || digits.size() > 9) return std::nullopt;
    pid_t pid = 0;
    for (const char digit : digits) {
        if (digit < '0' || digit > '9') return std::nullopt;
        pid = pid * 10 + (digit - '0');
    }
    return pid > 0 ? std::optional<pid_t>(pid) : std::nullopt;
}

// Gone, and not held by anyone: a writer keeps its temporary locked.
bool IsStale(const std::filesystem::path& path, pid_t writer) {
    if (::kill(writer, 0) == 0 || errno != ESRCH) return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat status {};
    const bool stale = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return stale;
}

}  // namespace

size_t AtomicFile::RemoveStale(const std::filesystem::path& folder) {
    size_t removed = 0;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder.empty() ? "." : folder, error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        const auto writer = WriterOf(name);
        if (writer && IsStale(it->path(), *writer) && ::unlink(it->path().c_str()) == 0) ++removed;
    }
    return removed;
}

AtomicFile::AtomicFile(std::filesystem::path target) : target_(std::move(target)) {
    CreationMode();
    std::filesystem::path directory = target_.parent_path();
    if (directory.empty()) directory = ".";
    // mkostemp opens with O_EXCL, in the target's own directory so the
    // rename cannot cross file systems.
    std::string name = (directory / ("." + target_.filename().string() + std::string(kMark) +
                                     std::to_string(::getpid()) + ".XXXXXX"))
                           .string();
    fd_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd_ < 0) throw WriteError(Reason("cannot create a file in " + directory.string()));
    // Held while it is written: a later run removes only unheld ones.
    ::flock(fd_, LOCK_EX | LOCK_NB);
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
