/*
 * Keeps a read position and one block of file data per descriptor, so that small sequential reads
 * are copied from memory. Registration takes over the descriptor's current offset; from then on
 * reads use pread at the recorded position, and seeks only change that position. One mutex guards
 * the table and stays held during file reads, so buffered calls on different descriptors wait for
 * each other. A false return means the descriptor is not in the table and result was left unset.
 */
#include "ReadAhead.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace toolkit::detail {
namespace {

constexpr int64_t kBufferBytes = 64 * 1024;

struct Buffered {
    int64_t position = 0;     // where the next read starts
    int64_t bufferStart = 0;  // file offset of data[0]
    std::vector<uint8_t> data;
};

std::mutex mutex;
std::map<int, Buffered>& Table() {
    static std::map<int, Buffered> table;
    return table;
}

// pread over EINTR; what moved, or -1 on an error before anything moved.
int64_t ReadAt(int descriptor, uint8_t* into, int64_t count, int64_t at) {
    int64_t moved = 0;
    while (moved < count) {
        // Asks for at most 1 GiB per call; the loop gathers larger counts and short reads.
        const auto chunk = static_cast<size_t>(std::min<int64_t>(count - moved, 1 << 30));
        const ssize_t done = ::pread(descriptor, into + moved, chunk, at + moved);
        if (done < 0 && errno == EINTR) continue;
        if (done < 0) return moved > 0 ? moved : -1;
        if (done == 0) break;
        moved += done;
    }
    return moved;
}

}  // namespace

void BufferReads(int descriptor) {
    struct stat status{};
    const bool regular = ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
    const int64_t start = ::lseek(descriptor, 0, SEEK_CUR);
    std::lock_guard lock(mutex);
    // A number closed behind our back and opened again starts afresh.
    Table().erase(descriptor);
    if (regular) Table()[descriptor] = Buffered{start < 0 ? 0 : start, 0, {}};
}

void StopBuffering(int descriptor) {
    std::lock_guard lock(mutex);
    Table().erase(descriptor);
}

bool BufferedRead(int descriptor, uint8_t* buffer, int64_t count, int64_t& result) {
    std::lock_guard lock(mutex);
    const auto found = Table().find(descriptor);
    if (found == Table().end()) return false;
    Buffered& file = found->second;
    int64_t moved = 0;
    while (moved < count) {
        const int64_t end = file.bufferStart + static_cast<int64_t>(file.data.size());
        // With bytes 0 to 65535 held and position 65530, a 15-byte read takes 6 here, then refills
        // at 65536 and takes the other 9.
        if (file.position >= file.bufferStart && file.position < end) {
            const int64_t take = std::min(count - moved, end - file.position);
            std::memcpy(buffer + moved, file.data.data() + (file.position - file.bufferStart),
                        static_cast<size_t>(take));
            moved += take;
            file.position += take;
            continue;
        }
        // Checked once the buffer has nothing at this position: a large remainder goes straight to
        // the caller's memory, and the old block stays valid for its own range.
        if (count - moved >= kBufferBytes) {
            const int64_t direct = ReadAt(descriptor, buffer + moved, count - moved, file.position);
            if (direct < 0) {
                result = moved > 0 ? moved : -1;
                return true;
            }
            moved += direct;
            file.position += direct;
            break;
        }
        file.data.resize(kBufferBytes);
        const int64_t filled = ReadAt(descriptor, file.data.data(), kBufferBytes, file.position);
        file.bufferStart = file.position;
        // Cut to what arrived, so a short block ends where its data does and a failed fill leaves
        // nothing to match.
        file.data.resize(static_cast<size_t>(std::max<int64_t>(filled, 0)));
        if (filled < 0) {
            // Bytes already copied are reported first; the position stands after them, so the next
            // call retries from there.
            result = moved > 0 ? moved : -1;
            return true;
        }
        if (filled == 0) break;
    }
    result = moved;
    return true;
}

bool BufferedSeek(int descriptor, int64_t offset, int whence, int64_t& result) {
    std::lock_guard lock(mutex);
    const auto found = Table().find(descriptor);
    if (found == Table().end()) return false;
    Buffered& file = found->second;
    // Stays -1 for an unknown whence, which then fails without moving the position.
    int64_t target = -1;
    if (whence == SEEK_SET) target = offset;
    if (whence == SEEK_CUR && !__builtin_add_overflow(file.position, offset, &target)) {}
    // This moves the system's own offset too, which pread ignores.
    if (whence == SEEK_END) target = ::lseek(descriptor, offset, SEEK_END);
    if (target < 0) {
        result = -1;
        return true;
    }
    // The block is kept, so seeking back inside it costs no new read.
    file.position = target;
    result = target;
    return true;
}

}  // namespace toolkit::detail
