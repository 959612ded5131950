// Reads of regular files opened for reading go through a buffer of their
// own: the filter reads page tables a few bytes at a time (four reads for
// each 15-byte entry), and a document whose every page lists thousands of
// entries would otherwise cost a system call for each of them.
#pragma once

#include <cstdint>

namespace toolkit::detail {

// Starts buffering a descriptor just opened for reading, when it is a
// regular file; other descriptors are left to plain reads.
void BufferReads(int descriptor);
// Forgets the descriptor's buffer (at close).
void StopBuffering(int descriptor);
// For a buffered descriptor: reads or seeks at the buffer's own position
// and returns true with the result in `result`; false for other descriptors.
bool BufferedRead(int descriptor, uint8_t* buffer, int64_t count, int64_t& result);
bool BufferedSeek(int descriptor, int64_t offset, int whence, int64_t& result);

}  // namespace toolkit::detail
