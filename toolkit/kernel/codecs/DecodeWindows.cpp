// SPDX-License-Identifier: MIT
#include "DecodeWindows.h"

#include <atomic>
#include <cstring>
#include <utility>
#include <vector>

#include "toolkit/Toolkit.h"

namespace toolkit::codecs {
namespace {

// Keeps the windows of one thread's render and copies the matching one into a decode request, so
// setting, applying and clearing must run on the same thread, while the decode counter is shared
// by all threads.
thread_local std::vector<DecodeWindow> windows;
std::atomic<uint64_t> windowedDecodes{0};

}  // namespace

void ApplyDecodeWindow(DecodeRequest& request) {
    if (request.raw || windows.empty()) return;
    for (const DecodeWindow& window : windows) {
        // The first window with the same data wins; without a match the request stays as it came.
        if (!SameData(window.data, request.data)) continue;
        request.expected.windowed = true;
        request.expected.x0 = window.x0;
        request.expected.y0 = window.y0;
        request.expected.x1 = window.x1;
        request.expected.y1 = window.y1;
        request.expected.drawnOnce = window.objects == 1;
        return;
    }
}

void CountWindowedDecode() { windowedDecodes.fetch_add(1, std::memory_order_relaxed); }

}  // namespace toolkit::codecs

void toolkit::SetDecodeWindows(std::vector<DecodeWindow> windows) { codecs::windows = std::move(windows); }

// Swapping gives up the storage too, which clear() would keep.
void toolkit::ClearDecodeWindows() { std::vector<DecodeWindow>().swap(codecs::windows); }

uint64_t toolkit::WindowedDecodes() { return codecs::windowedDecodes.load(std::memory_order_relaxed); }
