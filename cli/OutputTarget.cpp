// SPDX-License-Identifier: MIT
#include "OutputTarget.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "OutputNames.h"
#include "writers/ImageWriter.h"

namespace cli {
namespace {

// Only a name that is absent, or a regular file itself, is replaced by a
// rename; a rename would turn a device or FIFO into a regular file and cut
// a symlink from its target.
bool WrittenInPlace(const std::string& name) {
    struct stat status{};
    if (::lstat(name.c_str(), &status) != 0) return false;
    return !S_ISREG(status.st_mode);
}

}  // namespace

OutputTarget::OutputTarget(const std::string& name) {
    if (name == kStandardOutput) return;
    if (!WrittenInPlace(name)) {
        file_.emplace(name);
        return;
    }
    do {
        direct_ = ::open(name.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    } while (direct_ < 0 && errno == EINTR);
    if (direct_ < 0) throw WriteError(std::string("cannot open ") + name + ": " + std::strerror(errno));
    ownsDirect_ = true;
}

OutputTarget::~OutputTarget() {
    if (ownsDirect_) ::close(direct_);
}

void OutputTarget::Commit() {
    if (file_) file_->Commit();
    if (ownsDirect_ && ::close(std::exchange(direct_, -1)) != 0) {
        ownsDirect_ = false;
        throw WriteError(std::string("cannot complete the file: ") + std::strerror(errno));
    }
    ownsDirect_ = false;
}

}  // namespace cli
