// SPDX-License-Identifier: MIT
#include "MemoryGate.h"

#include <optional>
#include <string_view>

namespace cli {

MemoryGate::Ticket MemoryGate::Enter(uint64_t bytes) {
    std::unique_lock lock(mutex_);
    const uint64_t turn = nextTurn_++;
    // With a limit of 100 and 60 held, a request for 50 waits, and a later one for 10 waits behind
    // it although it would fit. Turns advance only here, under the lock.
    left_.wait(lock, [&] { return turn == serving_ && Fits(bytes); });
    held_ += bytes;
    ++serving_;
    lock.unlock();
    // The next in turn may fit beside this one.
    left_.notify_all();
    return Ticket(*this, bytes);
}

std::optional<MemoryGate::Ticket> MemoryGate::TryEnter(uint64_t bytes) {
    std::lock_guard lock(mutex_);
    // Equal counters mean that no Enter is waiting. No turn is taken, so a refused caller leaves
    // no gap in the queue.
    if (serving_ != nextTurn_ || !Fits(bytes)) return std::nullopt;
    held_ += bytes;
    return Ticket(*this, bytes);
}

size_t MemoryGate::waiting() const {
    std::lock_guard lock(mutex_);
    return static_cast<size_t>(nextTurn_ - serving_);
}

uint64_t MemoryGate::held() const {
    std::lock_guard lock(mutex_);
    return held_;
}

void MemoryGate::Leave(uint64_t bytes) {
    {
        std::lock_guard lock(mutex_);
        held_ -= bytes;
    }
    // Every waiter must wake, because only the one whose turn it is can go on, and a single
    // wake-up could reach another.
    left_.notify_all();
}

namespace {

// Below this the page's size alone is estimate enough: reading the file's
// box tree for its objects would cost more than it could save.
constexpr uint64_t kSmallPageBytes = uint64_t{4} << 20;

uint64_t ObjectMemory(const jpm_object& object) {
    const uint64_t pixels = uint64_t{object.width} * object.height;
    // Anything above one component counts as three. A 1000 x 1000 colour object in JPEG 2000 comes
    // to 3,000,000 samples of five bytes, 15,000,000 in all; other codings, or none named, count
    // one byte a sample.
    const uint64_t components = object.components > 1 ? 3 : 1;
    const bool jpeg2000 = object.coding && std::string_view(object.coding) == "JPEG 2000";
    return pixels * components * (jpeg2000 ? 5 : 1);
}

}  // namespace

uint64_t DepthBytes(uint32_t bitsPerPixel) { return bitsPerPixel <= 8 ? 1 : 3; }

uint64_t ExpectedPageMemory(jpm::Document& document, uint32_t page) {
    const auto info = document.Info(page);
    if (!info) return 0;
    const uint64_t pageBytes = uint64_t{info.value().width} * info.value().height *
                               DepthBytes(info.value().bitsPerPixel);
    if (pageBytes < kSmallPageBytes) return pageBytes;
    const auto layout = document.Objects(page);
    // Without the layout, the objects together are assumed to take as much as the page itself.
    if (!layout) return pageBytes * 2;
    uint64_t total = pageBytes;
    const jpm_page_layout& found = *layout.value();
    for (size_t i = 0; i < found.layout_count; ++i) {
        const jpm_layout_object& drawn = found.layout_objects[i];
        // Thumbnail layout objects are left out of the sum.
        if (drawn.thumbnail) continue;
        for (size_t k = 0; k < drawn.object_count; ++k) total += ObjectMemory(drawn.objects[k]);
    }
    return total;
}

}  // namespace cli
