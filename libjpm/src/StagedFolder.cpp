// SPDX-License-Identifier: MIT
#include "StagedFolder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>

namespace libjpm {
namespace {

namespace fs = std::filesystem;

std::string Reason(const std::string& what, int error) { return what + ": " + std::strerror(error); }

// Every name passed here is later resolved against the folder's descriptor, so a slash, "." or
// ".." would reach something other than a file directly in the folder.
bool PlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// Six characters that tell temporaries of one process apart.
std::string Suffix() {
    static std::atomic<uint64_t> counter{0};
    thread_local std::mt19937_64 random{std::random_device{}()};
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // The counter differs on each call and is mixed into the random value, whose base-62 digits,
    // lowest first, pick the letters. Two equal suffixes remain possible, and Stage handles that
    // by trying again.
    uint64_t value = random() ^ counter++;
    std::string suffix(6, 'a');
    for (char& c : suffix) {
        c = kLetters[value % 62];
        value /= 62;
    }
    return suffix;
}

}  // namespace

StagedFolder::StagedFolder(const fs::path& folder) : folder_(folder) {
    std::error_code made;
    fs::create_directories(folder_, made);
    if (made) throw FolderWriteError("cannot make " + folder_.string() + ": " + made.message());
    // All later creating, renaming and removing goes through this descriptor, so it stays in the
    // same directory even if the path is renamed meanwhile.
    folderFd_ = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd_ < 0) throw FolderWriteError(Reason("cannot open " + folder_.string(), errno));
}

StagedFolder::~StagedFolder() {
    // Entries before committed_ already stand under their final names and have no temporary left
    // to remove.
    for (size_t k = committed_; k < staged_.size(); ++k)
        ::unlinkat(folderFd_, staged_[k].temporary.filename().c_str(), 0);
    if (folderFd_ >= 0) ::close(folderFd_);
}

int StagedFolder::Stage(const std::string& name) {
    if (!PlainName(name)) throw FolderWriteError("not a file name: " + name);
    // Room is made before the file exists, so the vector need not grow between creating the file
    // and recording it for removal.
    staged_.reserve(staged_.size() + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string temporary = "." + name + ".jpm" + std::to_string(::getpid()) + "." + Suffix();
        // The kernel gives it the umask's permissions, as any new file.
        const int fd = ::openat(folderFd_, temporary.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        // O_EXCL makes a taken name fail instead of opening that file; only this error leads to
        // another suffix, any other ends the call.
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) throw FolderWriteError(Reason("cannot create a file in " + folder_.string(), errno));
        // Held while it is written: a later run removes only unheld ones.
        ::flock(fd, LOCK_EX | LOCK_NB);
        staged_.push_back(Staged{name, folder_ / temporary});
        return fd;
    }
    throw FolderWriteError("cannot create a file in " + folder_.string());
}

void StagedFolder::Commit() {
    // committed_ advances only after a rename succeeds. If the second of three fails it stays 1:
    // the first file keeps its new name, and the destructor removes the other two temporaries.
    for (; committed_ < staged_.size(); ++committed_) {
        const Staged& file = staged_[committed_];
        if (::renameat(folderFd_, file.temporary.filename().c_str(), folderFd_, file.name.c_str()) != 0)
            throw FolderWriteError(Reason("cannot write " + (folder_ / file.name).string(), errno));
    }
}

void StagedFolder::RemoveOthers(const std::vector<std::string>& names, const std::set<std::string>& keep) const {
    for (const std::string& name : names) {
        if (!PlainName(name) || keep.contains(name)) continue;
        // The status is that of the name itself, so a symbolic link is not a regular file and
        // stays, as does a directory.
        struct stat status {};
        if (::fstatat(folderFd_, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode))
            ::unlinkat(folderFd_, name.c_str(), 0);
    }
}

}  // namespace libjpm
