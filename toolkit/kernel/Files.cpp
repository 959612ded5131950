// HostFileOpen, HostFileRead, HostFileWrite, HostFileSeek, HostFileClose on POSIX descriptors.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "FaultPlan.h"
#include "HostServices.h"
#include "Ledger.h"
#include "ReadAhead.h"
#include "Utf16.h"

namespace {

using toolkit::FaultKind;
using toolkit::detail::Faults;

// The open(2) flags for the host's open flags, or -1 for flags we do not know.
int SystemFlags(uint32_t flags) {
    switch (flags) {
        // Non-blocking, so a FIFO without a writer cannot hold the open
        // forever; reads block again once it is open.
        case kHostOpenRead: return O_RDONLY | O_CLOEXEC | O_NONBLOCK;
        case kHostOpenReadWriteCreate: return O_RDWR | O_CREAT | O_CLOEXEC;
        default: return -1;
    }
}

// The creation mode for the host's permission bits, or -1 for unknown bits.
int SystemMode(uint32_t permission) {
    constexpr uint32_t kOwnerRead = 0x100;
    constexpr uint32_t kOwnerWrite = 0x080;
    if ((permission & ~(kOwnerRead | kOwnerWrite)) != 0) return -1;
    return ((permission & kOwnerRead) ? S_IRUSR : 0) | ((permission & kOwnerWrite) ? S_IWUSR : 0);
}

// A transfer the plan cuts short moves half of what was asked.
int64_t PlannedCount(FaultKind kind, int64_t count) {
    return Faults(kind) ? count / 2 : count;
}

// Loops over partial transfers and EINTR; returns what moved, or -1 when
// an error came before anything moved.
template <typename Transfer>
int64_t TransferAll(int64_t count, Transfer transfer) {
    int64_t moved = 0;
    while (moved < count) {
        auto chunk = static_cast<size_t>(std::min<int64_t>(count - moved, 1 << 30));
        ssize_t done = transfer(moved, chunk);
        if (done < 0 && errno == EINTR) continue;
        if (done < 0) return moved > 0 ? moved : -1;
        if (done == 0) break;
        moved += done;
    }
    return moved;
}

}  // namespace

extern "C" HostFileHandle HostFileOpen(const char16_t* name, uint32_t flags, uint32_t permission) {
    if (Faults(FaultKind::Open)) return -1;
    auto path = toolkit::detail::SystemName(name);
    int systemFlags = SystemFlags(flags);
    int mode = SystemMode(permission);
    if (!path || path->empty() || systemFlags < 0 || mode < 0) return -1;
    int descriptor;
    do {
        descriptor = ::open(path->c_str(), systemFlags, mode);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) return -1;
    const int status = ::fcntl(descriptor, F_GETFL);
    if ((systemFlags & O_NONBLOCK) != 0 &&
        (status < 0 || ::fcntl(descriptor, F_SETFL, status & ~O_NONBLOCK) != 0)) {
        ::close(descriptor);
        return -1;
    }
    toolkit::detail::RecordOpenFile(descriptor);
    if (flags == kHostOpenRead) toolkit::detail::BufferReads(descriptor);
    return descriptor;
}

extern "C" int64_t HostFileRead(HostFileHandle file, void* buffer, int64_t count) {
    if (file < 0 || buffer == nullptr || count < 0) return -1;
    count = PlannedCount(FaultKind::Read, count);
    auto* bytes = static_cast<uint8_t*>(buffer);
    int64_t moved = 0;
    if (!toolkit::detail::BufferedRead(file, bytes, count, moved))
        moved = TransferAll(count, [&](int64_t offset, size_t chunk) {
            return ::read(file, bytes + offset, chunk);
        });
    if (moved > 0) toolkit::detail::CountBytesRead(static_cast<uint64_t>(moved));
    return moved;
}

extern "C" int64_t HostFileWrite(HostFileHandle file, const void* buffer, int64_t count) {
    if (file < 0 || buffer == nullptr || count < 0) return -1;
    count = PlannedCount(FaultKind::Write, count);
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    int64_t moved = TransferAll(count, [&](int64_t offset, size_t chunk) {
        return ::write(file, bytes + offset, chunk);
    });
    if (moved > 0) toolkit::detail::CountBytesWritten(static_cast<uint64_t>(moved));
    return moved;
}

extern "C" int64_t HostFileSeek(HostFileHandle file, uint32_t offsetLow, uint32_t offsetHigh,
                                int32_t origin) {
    static constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (Faults(FaultKind::Seek)) return -1;
    if (file < 0 || origin < 0 || origin > 2) return -1;
    auto offset = static_cast<int64_t>((static_cast<uint64_t>(offsetHigh) << 32) | offsetLow);
    static_assert(sizeof(off_t) == 8, "64-bit file offsets are required");
    if (int64_t reached = 0; toolkit::detail::BufferedSeek(file, offset, kWhence[origin], reached))
        return reached;
    off_t position = ::lseek(file, static_cast<off_t>(offset), kWhence[origin]);
    return position < 0 ? -1 : static_cast<int64_t>(position);
}

extern "C" void HostFileClose(HostFileHandle file) {
    // Only descriptors opened here are closed, so a stray handle cannot
    // close a descriptor that belongs to someone else.
    if (file >= 0 && toolkit::detail::ForgetOpenFile(file)) {
        toolkit::detail::StopBuffering(file);
        ::close(file);
    }
}
