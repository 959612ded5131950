// SPDX-License-Identifier: MIT
// Pages started by memory: tickets within the limit pass together, one that
// would pass the limit waits for room, and a page larger than the limit
// runs alone rather than never.
#include <gtest/gtest.h>

#include <atomic>

#include <optional>
#include <thread>
#include <vector>

#include "MemoryGate.h"

namespace {

TEST(MemoryGate, HoldsTicketsUpToTheLimitAndGivesRoomBack) {
    cli::MemoryGate gate(100);
    auto first = gate.TryEnter(60);
    ASSERT_TRUE(first.has_value());
    auto second = gate.TryEnter(40);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(gate.held(), 100u);
    EXPECT_FALSE(gate.TryEnter(1).has_value());
    second.reset();
    EXPECT_EQ(gate.held(), 60u);
    EXPECT_FALSE(gate.TryEnter(41).has_value());
    EXPECT_TRUE(gate.TryEnter(40).has_value());
    first.reset();
    EXPECT_EQ(gate.held(), 0u);
}

TEST(MemoryGate, APageLargerThanTheLimitRunsAlone) {
    cli::MemoryGate gate(100);
    {
        auto small = gate.TryEnter(1);
        ASSERT_TRUE(small.has_value());
        EXPECT_FALSE(gate.TryEnter(500).has_value());
    }
    auto large = gate.TryEnter(500);
    ASSERT_TRUE(large.has_value());
    EXPECT_EQ(gate.held(), 500u);
    EXPECT_FALSE(gate.TryEnter(1).has_value());
}

// A large page waiting for room holds its turn: a small one asked for
// after it waits too, though it would fit, and the large one enters first.
TEST(MemoryGate, ALaterSmallTicketDoesNotOvertakeAWaitingLargeOne) {
    cli::MemoryGate gate(100);
    auto first = gate.TryEnter(60);
    ASSERT_TRUE(first.has_value());
    std::atomic<bool> largeIn{false};
    std::thread large([&] {
        const auto ticket = gate.Enter(70);
        largeIn = true;
    });
    while (gate.waiting() == 0) std::this_thread::yield();
    EXPECT_FALSE(gate.TryEnter(30).has_value());
    first.reset();
    large.join();
    EXPECT_TRUE(largeIn.load());
    EXPECT_EQ(gate.waiting(), 0u);
    EXPECT_TRUE(gate.TryEnter(30).has_value());
}

// Threads that each need most of the limit take turns: every one gets in,
// and none is in while another holds its room.
TEST(MemoryGate, WaitingThreadsAllGetTheirTurn) {
    cli::MemoryGate gate(100);
    std::atomic<int> inside{0}, mostInside{0}, finished{0};
    std::vector<std::thread> threads;
    for (int k = 0; k < 8; ++k)
        threads.emplace_back([&] {
            for (int round = 0; round < 50; ++round) {
                const auto ticket = gate.Enter(70);
                const int now = ++inside;
                int seen = mostInside.load();
                while (now > seen && !mostInside.compare_exchange_weak(seen, now)) {}
                --inside;
            }
            ++finished;
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(finished.load(), 8);
    EXPECT_EQ(mostInside.load(), 1);
    EXPECT_EQ(gate.held(), 0u);
}

}  // namespace
