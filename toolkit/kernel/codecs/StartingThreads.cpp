// SPDX-License-Identifier: MIT
#include "StartingThreads.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <vector>

namespace toolkit::codecs {
namespace {

// Address space each decoder thread may take while it works: its stack, a
// malloc arena and its share of the codec's buffers.
constexpr uint64_t kBytesPerThread = 128ull << 20;

// Address space the process has mapped so far, or 0 when unknown.
uint64_t MappedBytes() {
    unsigned long pages = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) return 0;
    const int read = std::fscanf(statm, "%lu", &pages);
    std::fclose(statm);
    return read == 1 ? uint64_t{pages} * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE)) : 0;
}

unsigned ThreadsStarted(unsigned wanted) {
    std::vector<std::thread> started;
    started.reserve(wanted);
    for (unsigned i = 0; i < wanted; ++i) {
        try {
            // The allocation gives the thread its arena, as a decoder thread's would.
            started.emplace_back([] { std::free(std::malloc(64)); });
        } catch (const std::system_error&) {
            break;
        }
    }
    for (std::thread& thread : started) thread.join();
    return static_cast<unsigned>(started.size());
}

}  // namespace

unsigned ThreadsThatStart(unsigned wanted) {
    rlimit limit{};
    if (wanted <= 1 || ::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return wanted;
    const uint64_t mapped = MappedBytes();
    const uint64_t room = limit.rlim_cur > mapped ? limit.rlim_cur - mapped : 0;
    const auto fit = static_cast<unsigned>(std::min<uint64_t>(room / kBytesPerThread, wanted));
    if (fit <= 1) return 1;
    return std::max(1u, std::min(fit, ThreadsStarted(fit)));
}

}  // namespace toolkit::codecs
