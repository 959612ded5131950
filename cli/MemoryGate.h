// SPDX-License-Identifier: MIT
// Pages started by memory as well as by cores: a job takes a ticket for
// the memory its page is expected to need, and waits while the tickets out
// would then pass the limit. Tickets are given in the order they are asked
// for: a large page waiting for room is not overtaken by the small pages
// asked for after it (which would keep it waiting until the batch's end).
// A page needing more than the limit runs when no other page holds a
// ticket, so every page gets its turn.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstddef>
#include <mutex>
#include <optional>

#include <jpm/jpm.hpp>

namespace cli {

class MemoryGate {
public:
    explicit MemoryGate(uint64_t limitBytes) : limit_(limitBytes) {}
    MemoryGate(const MemoryGate&) = delete;
    MemoryGate& operator=(const MemoryGate&) = delete;

    class Ticket {
    public:
        Ticket(MemoryGate& gate, uint64_t bytes) : gate_(&gate), bytes_(bytes) {}
        Ticket(Ticket&& other) noexcept : gate_(other.gate_), bytes_(other.bytes_) { other.gate_ = nullptr; }
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;
        Ticket& operator=(Ticket&&) = delete;
        ~Ticket() {
            if (gate_) gate_->Leave(bytes_);
        }

    private:
        MemoryGate* gate_;
        uint64_t bytes_;
    };

    // Waits for its turn and room for `bytes`, then holds it until the
    // ticket goes.
    Ticket Enter(uint64_t bytes);
    // A ticket at once when none waits and there is room, else none.
    std::optional<Ticket> TryEnter(uint64_t bytes);
    uint64_t held() const;
    size_t waiting() const;

private:
    bool Fits(uint64_t bytes) const { return held_ == 0 || held_ + bytes <= limit_; }
    void Leave(uint64_t bytes);

    const uint64_t limit_;
    mutable std::mutex mutex_;
    std::condition_variable left_;
    uint64_t held_ = 0;
    uint64_t nextTurn_ = 0;  // the turn the next Enter takes
    uint64_t serving_ = 0;   // the turn that enters next
};

// The bytes a pixel of a page bitmap of bitsPerPixel takes: one up to 8 bits, else three.
uint64_t DepthBytes(uint32_t bitsPerPixel);

// The memory a render of the page at its own size is expected to take at
// its peak: the page, and each object as decoded (JPEG 2000 samples are
// four bytes each while the decoder holds them, beside the object's own
// copy). From the page's size alone when its objects cannot be read.
uint64_t ExpectedPageMemory(jpm::Document& document, uint32_t page);

}  // namespace cli
