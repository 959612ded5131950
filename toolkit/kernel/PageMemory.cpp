// SPDX-License-Identifier: MIT
#include "PageMemory.h"

#include <malloc.h>

#include <atomic>
#include <cstdint>

#include "Ledger.h"
#include "toolkit/Toolkit.h"

// AddressSanitizer keeps its own heap; glibc's malloc_trim walks arenas it
// never set up and crashes when several threads decode at once.
#if defined(__SANITIZE_ADDRESS__)
#define JPM_ADDRESS_SANITIZER
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define JPM_ADDRESS_SANITIZER
#endif
#endif

namespace toolkit::detail {
namespace {

// Free memory is given back process-wide: while other threads render pages
// too, one of their trims since this thread's page began gave back what
// this thread left free as well, and trimming again only has every thread
// fault its memory in anew.
std::atomic<uint64_t> trimsDone{0};
std::atomic<uint64_t> pagesBegun{0};
thread_local uint64_t trimsAtPageBegun = 0;
thread_local bool pageTrimDue = true;
thread_local bool trimsSkipped = false;

}  // namespace

// The process's first page has no page before it whose decoders left
// memory free: what its own decodes leave is reused by its rows, not
// faulted in again after a trim, and the next page's trim gives it back.
void NotePageBegun() {
    const uint64_t done = trimsDone.load(std::memory_order_relaxed);
    const bool first = pagesBegun.fetch_add(1, std::memory_order_relaxed) == 0;
    pageTrimDue = !first && done == trimsAtPageBegun;
    trimsAtPageBegun = done;
}

TrimsSkipped::TrimsSkipped() : before_(trimsSkipped) { trimsSkipped = true; }
TrimsSkipped::~TrimsSkipped() { trimsSkipped = before_; }

}  // namespace toolkit::detail

toolkit::FreeMemoryKept::FreeMemoryKept() : before_(detail::trimsSkipped) { detail::trimsSkipped = true; }
toolkit::FreeMemoryKept::~FreeMemoryKept() { detail::trimsSkipped = before_; }

namespace toolkit::detail {

namespace {
// A scan page's colour image is about this much; below it the working
// memory left free is small beside what trimming costs.
constexpr uint64_t kLargeDecodeBytes = uint64_t{64} << 20;
}  // namespace

// Also on a thread that decodes ahead for a page: the count it adds keeps
// the page's own thread from trimming again once it takes the image.
uint64_t TrimsSoFar() { return trimsDone.load(std::memory_order_relaxed); }

void TrimAfterLargeDecode(uint64_t workingBytes, uint64_t trimsBefore) {
    if (workingBytes < kLargeDecodeBytes) return;
    if (!trimsDone.compare_exchange_strong(trimsBefore, trimsBefore + 1, std::memory_order_relaxed))
        return;
    pageTrimDue = false;
    trimsAtPageBegun = trimsBefore + 1;
#ifndef JPM_ADDRESS_SANITIZER
    malloc_trim(0);
#endif
}

void TrimAfterDecode() {
    if (trimsSkipped || !pageTrimDue) return;
    pageTrimDue = false;
    // Once a page: what the decoders of the page before left free goes back.
    // The page's later decodes reuse what the earlier ones freed, and the
    // spare serves the resize that follows; trimming after each only has
    // the next decode fault the same memory in again.
    uint64_t expected = trimsAtPageBegun;
    if (!trimsDone.compare_exchange_strong(expected, expected + 1, std::memory_order_relaxed)) return;
    trimsAtPageBegun = expected + 1;
    DropSpareStorage();
#ifndef JPM_ADDRESS_SANITIZER
    malloc_trim(0);
#endif
}

}  // namespace toolkit::detail
