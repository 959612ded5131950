// SPDX-License-Identifier: MIT
// HostFileOpen, HostFileRead, HostFileWrite, HostFileSeek, HostFileClose.
// A handle for a file is its descriptor; one for a registered source is a
// number from kFirstSourceHandle, above any descriptor. A read handle reads
// its source (a file through a block buffer, or the registered source) at
// its own position; a handle for writing uses its descriptor directly.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <cerrno>
#include <limits>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "FaultPlan.h"
#include "HostServices.h"
#include "Ledger.h"
#include "SourceTable.h"
#include "Utf16.h"

namespace {

using toolkit::FaultKind;
using toolkit::detail::Faults;

using toolkit::detail::BlockCache;

struct OpenHandle {
    std::shared_ptr<BlockCache> source;           // read handles
    std::shared_ptr<const BlockCache::Block> at;  // the block last read
    int descriptor = -1;                          // write handles
    uint64_t position = 0;
};

constexpr HostFileHandle kFirstSourceHandle = 1 << 30;

struct HandleTable {
    std::mutex mutex;
    HostFileHandle lastSource = kFirstSourceHandle - 1;
    std::unordered_map<HostFileHandle, std::shared_ptr<OpenHandle>> open;
};

HandleTable& Handles() {
    static HandleTable table;
    return table;
}

// Enters a handle under its descriptor, or under a new source number when
// it has none.
HostFileHandle Enter(HostFileHandle number, std::shared_ptr<OpenHandle> handle) {
    HandleTable& table = Handles();
    std::lock_guard lock(table.mutex);
    if (number < 0) {
        // Skips numbers still in use after the counter wraps.
        do {
            table.lastSource = table.lastSource == std::numeric_limits<HostFileHandle>::max()
                                   ? kFirstSourceHandle
                                   : table.lastSource + 1;
        } while (table.open.contains(table.lastSource));
        number = table.lastSource;
    }
    table.open.emplace(number, std::move(handle));
    toolkit::detail::RecordOpenFile(number);
    return number;
}

// A thread's last handle found is reused without the table's lock while
// the table still owns it: a closed handle's record is gone, so a later
// handle under the same number is looked up afresh. Nothing here is shared
// by every read: only the handle's own record is touched.
struct LastFound {
    HostFileHandle file = -1;
    std::weak_ptr<OpenHandle> handle;
};
thread_local LastFound lastFound;

std::shared_ptr<OpenHandle> Find(HostFileHandle file) {
    if (lastFound.file == file)
        if (std::shared_ptr<OpenHandle> kept = lastFound.handle.lock()) return kept;
    HandleTable& table = Handles();
    std::lock_guard lock(table.mutex);
    const auto found = table.open.find(file);
    if (found == table.open.end()) return nullptr;
    lastFound = LastFound{file, found->second};
    return found->second;
}

// Copies from the handle's source at its position, block by block.
int64_t ReadBlocks(OpenHandle& handle, uint8_t* out, int64_t count) {
    int64_t moved = 0;
    while (moved < count) {
        const auto* block = handle.at.get();
        if (!block || handle.position < block->start || handle.position >= block->start + block->bytes.size()) {
            handle.at = handle.source->BlockAt(handle.position);
            block = handle.at.get();
            if (!block) return moved > 0 ? moved : -1;
            if (handle.position >= block->start + block->bytes.size()) break;  // the end
        }
        const size_t within = static_cast<size_t>(handle.position - block->start);
        const size_t chunk = static_cast<size_t>(std::min<uint64_t>(count - moved, block->bytes.size() - within));
        std::memcpy(out + moved, block->bytes.data() + within, chunk);
        moved += static_cast<int64_t>(chunk);
        handle.position += chunk;
    }
    return moved;
}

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
    int systemFlags = SystemFlags(flags);
    int mode = SystemMode(permission);
    if (systemFlags < 0 || mode < 0) return -1;
    auto handle = std::make_shared<OpenHandle>();
    const auto text = toolkit::detail::ReadUtf16(name);
    if (text && flags == kHostOpenRead && toolkit::detail::IsReservedName(*text)) {
        handle->source = toolkit::detail::RegisteredSource(*text);
        return handle->source ? Enter(-1, std::move(handle)) : -1;
    }
    auto path = toolkit::detail::SystemName(name);
    if (!path || path->empty()) return -1;
    const int descriptor = toolkit::detail::OpenDescriptor(*path, systemFlags, mode);
    if (descriptor < 0) return -1;
    if (flags == kHostOpenRead)
        handle->source = toolkit::detail::DescriptorBlocks(descriptor);
    else
        handle->descriptor = descriptor;
    return Enter(descriptor, std::move(handle));
}

extern "C" int64_t HostFileRead(HostFileHandle file, void* buffer, int64_t count) {
    if (file < 0 || buffer == nullptr || count < 0) return -1;
    const std::shared_ptr<OpenHandle> handle = Find(file);
    if (!handle) return -1;
    count = PlannedCount(FaultKind::Read, count);
    auto* bytes = static_cast<uint8_t*>(buffer);
    const int64_t moved = handle->source ? ReadBlocks(*handle, bytes, count)
                                         : TransferAll(count, [&](int64_t offset, size_t chunk) {
                                               toolkit::detail::CountSystemRead();
                                               return ::read(handle->descriptor, bytes + offset, chunk);
                                           });
    if (moved > 0) toolkit::detail::CountBytesRead(static_cast<uint64_t>(moved));
    return moved;
}

extern "C" int64_t HostFileWrite(HostFileHandle file, const void* buffer, int64_t count) {
    if (file < 0 || buffer == nullptr || count < 0) return -1;
    const std::shared_ptr<OpenHandle> handle = Find(file);
    if (!handle || handle->descriptor < 0) return -1;
    count = PlannedCount(FaultKind::Write, count);
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    int64_t moved = TransferAll(count, [&](int64_t offset, size_t chunk) {
        return ::write(handle->descriptor, bytes + offset, chunk);
    });
    if (moved > 0) toolkit::detail::CountBytesWritten(static_cast<uint64_t>(moved));
    return moved;
}

extern "C" int64_t HostFileSeek(HostFileHandle file, uint32_t offsetLow, uint32_t offsetHigh,
                                int32_t origin) {
    static constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (Faults(FaultKind::Seek)) return -1;
    if (file < 0 || origin < 0 || origin > 2) return -1;
    const std::shared_ptr<OpenHandle> handle = Find(file);
    if (!handle) return -1;
    auto offset = static_cast<int64_t>((static_cast<uint64_t>(offsetHigh) << 32) | offsetLow);
    if (!handle->source) {
        static_assert(sizeof(off_t) == 8, "64-bit file offsets are required");
        off_t position = ::lseek(handle->descriptor, static_cast<off_t>(offset), kWhence[origin]);
        return position < 0 ? -1 : static_cast<int64_t>(position);
    }
    int64_t base = 0;
    if (origin == 1) base = static_cast<int64_t>(handle->position);
    if (origin == 2) base = handle->source->Size();
    if (base < 0) return -1;
    // As lseek: a position before the start fails, one past the end is allowed.
    // Unsigned, so the most negative offset has a distance too.
    if (offset < 0 ? static_cast<uint64_t>(base) < 0 - static_cast<uint64_t>(offset)
                   : offset > std::numeric_limits<int64_t>::max() - base)
        return -1;
    handle->position = static_cast<uint64_t>(base + offset);
    return static_cast<int64_t>(handle->position);
}

extern "C" void HostFileClose(HostFileHandle file) {
    // Only handles opened here are closed, so a stray number cannot close
    // a descriptor that belongs to someone else. A read handle's descriptor
    // closes with its source.
    if (file < 0 || !toolkit::detail::ForgetOpenFile(file)) return;
    std::shared_ptr<OpenHandle> handle;
    {
        HandleTable& table = Handles();
        std::lock_guard lock(table.mutex);
        const auto found = table.open.find(file);
        if (found == table.open.end()) return;
        handle = std::move(found->second);
        table.open.erase(found);
    }
    if (lastFound.file == file) lastFound = LastFound{};
    if (handle->descriptor >= 0) ::close(handle->descriptor);
}
