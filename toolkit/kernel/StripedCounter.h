// SPDX-License-Identifier: MIT
// A count that many threads add to at once without sharing a cache line:
// each thread adds to a stripe of its own (threads beyond the stripes share
// them), and the count is the sum of the stripes. Exact whenever the adding
// threads are done; a load while they add sees some of what they added.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace toolkit::detail {

class StripedCounter {
public:
    StripedCounter& operator+=(uint64_t amount) {
        stripes_[Stripe()].value.fetch_add(amount, std::memory_order_relaxed);
        return *this;
    }
    StripedCounter& operator++() { return *this += 1; }
    // Sets the count to `value` (0 in practice) while no thread adds.
    StripedCounter& operator=(uint64_t value) {
        for (auto& stripe : stripes_) stripe.value.store(0, std::memory_order_relaxed);
        stripes_[0].value.store(value, std::memory_order_relaxed);
        return *this;
    }
    uint64_t load() const {
        uint64_t sum = 0;
        for (const auto& stripe : stripes_) sum += stripe.value.load(std::memory_order_relaxed);
        return sum;
    }

private:
    static constexpr size_t kStripes = 32;
    struct alignas(64) Padded {
        std::atomic<uint64_t> value{0};
    };
    static size_t Stripe() {
        static std::atomic<size_t> next{0};
        thread_local const size_t mine = next.fetch_add(1, std::memory_order_relaxed) % kStripes;
        return mine;
    }
    std::array<Padded, kStripes> stripes_{};
};

}  // namespace toolkit::detail
