// SPDX-License-Identifier: MIT
#include "GrokLibrary.h"

#include <grok.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "Cores.h"
#include "StartingThreads.h"
#include "toolkit/Toolkit.h"

namespace toolkit {
namespace {

std::atomic<int> requestedThreads{0};

void Discard(const char*, void*) {}

}  // namespace

void SetDecoderThreads(int threads) { requestedThreads = std::max(threads, 0); }

namespace codecs {

void EnsureGrok() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The library prints to the console otherwise; its results tell us enough.
        grk_set_msg_handlers(Discard, nullptr, Discard, nullptr, Discard, nullptr);
        unsigned threads = static_cast<unsigned>(requestedThreads.load());
        // One per core the process may use: under taskset or a cpuset, a pool
        // sized to the whole machine only spins and yields.
        if (threads == 0) threads = detail::UsableCores();
        threads = ThreadsThatStart(threads);
        // The result only says whether an accelerator plug-in was found.
        grk_initialize(nullptr, threads);
    });
}

}  // namespace codecs
}  // namespace toolkit
