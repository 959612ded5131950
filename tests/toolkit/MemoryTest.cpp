// SPDX-License-Identifier: MIT
#include <algorithm>
#include <thread>

#include "ToolkitTest.h"

namespace {

using MemoryTest = ToolkitTest;

struct RefusedRequest {
    const char* name;
    int64_t count;
    int64_t size;
};

class RefusedAllocationTest : public ToolkitTest,
                              public ::testing::WithParamInterface<RefusedRequest> {};

TEST_P(RefusedAllocationTest, GivesNullAndHoldsNothing) {
    const RefusedRequest& request = GetParam();
    EXPECT_EQ(HostMemAlloc(request.count, request.size, 1, u"Test"), nullptr);
    // A refused request must not stay charged against the budget.
    EXPECT_EQ(toolkit::GetStatistics().currentBytes, 0u);
}

// BothNegative multiplies to a harmless-looking 16, so the signs have to be checked before the
// product. 2^32 * 2^32 is 2^64, which wraps to 0 in 64 bits, and (INT64_MAX / 2 + 1) * 2 is 2^63,
// one more than INT64_MAX. BeyondBudget is one byte over 2 GiB and is refused although this test
// sets no limits of its own.
INSTANTIATE_TEST_SUITE_P(
    Requests, RefusedAllocationTest,
    ::testing::Values(RefusedRequest{"NegativeCount", -1, 16}, RefusedRequest{"NegativeSize", 16, -8},
                      RefusedRequest{"BothNegative", -4, -4},
                      RefusedRequest{"ProductOverflows", int64_t{1} << 32, int64_t{1} << 32},
                      RefusedRequest{"ProductJustOverflows", INT64_MAX / 2 + 1, 2},
                      RefusedRequest{"BeyondBudget", (int64_t{2} << 30) + 1, 1}),
    [](const auto& tested) { return tested.param.name; });

TEST_F(MemoryTest, BudgetCountsOutstandingBlocksAndBitmaps) {
    toolkit::SetLimits({.maxMemory = 4096});
    void* first = HostMemAlloc(1024, 2, 10, u"A");
    ASSERT_NE(first, nullptr);
    // The first block took 1024 * 2 = 2048 of the 4096 bytes, so 2049 is one byte too many.
    EXPECT_EQ(HostMemAlloc(2049, 1, 11, u"A"), nullptr);
    HostBitmap bitmap{};
    ASSERT_EQ(HostBitmapInit(&bitmap, kHostBitmapSize, 64, 32, 8), toolkit::kSuccess);
    EXPECT_EQ(HostBitmapAllocate(&bitmap, 1), toolkit::kSuccess);  // 2048 bytes: exactly the rest
    EXPECT_EQ(HostMemAlloc(1, 1, 12, u"A"), nullptr);
    HostBitmapFree(&bitmap);
    HostMemFree(first, 13, u"A");
    // The whole budget fits in one block only if both the bitmap and the first block gave back
    // their full size.
    void* whole = HostMemAlloc(4096, 1, 14, u"A");
    EXPECT_NE(whole, nullptr);
    HostMemFree(whole, 15, u"A");
    // The refused requests leave no trace in the peak; otherwise it would exceed 4096.
    EXPECT_EQ(toolkit::GetStatistics().peakBytes, 4096u);
}

TEST_F(MemoryTest, ZeroBytesGivesAFreeableBlock) {
    void* block = HostMemAlloc(0, 16, 3, u"Zero");
    // A null pointer means failure, so a request for 0 * 16 bytes needs a real pointer, which is
    // recorded as held until it is freed.
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(toolkit::HeldBlocks().size(), 1u);
    HostMemFree(block, 4, u"Zero");
}

TEST_F(MemoryTest, HeldBlocksReportTagLineAndSize) {
    void* a = HostMemAlloc(3, 5, 176, u"Common\\JPM");
    void* b = HostMemAlloc(216, 1, 150, u"Common\\Read");
    std::vector<toolkit::HeldBlock> held = toolkit::HeldBlocks();
    std::sort(held.begin(), held.end(), [](auto& x, auto& y) { return x.line < y.line; });
    ASSERT_EQ(held.size(), 2u);
    EXPECT_EQ(held[0].tag, u"Common\\Read");
    EXPECT_EQ(held[0].line, 150);
    EXPECT_EQ(held[0].bytes, 216u);
    EXPECT_EQ(held[1].tag, u"Common\\JPM");
    EXPECT_EQ(held[1].line, 176);
    // The size recorded is count times size, 3 * 5.
    EXPECT_EQ(held[1].bytes, 15u);
    std::string description = toolkit::DescribeHeld();
    EXPECT_NE(description.find("Common\\JPM line 176: 15 bytes"), std::string::npos) << description;
    HostMemFree(a, 1, u"Common\\JPM");
    HostMemFree(b, 2, u"Common\\Read");
}

TEST_F(MemoryTest, FreeIgnoresNullAndForeignPointers) {
    int local = 0;
    HostMemFree(nullptr, 1, u"T");
    // The address of a local variable was not handed out by HostMemAlloc; passing it on to a real
    // free would corrupt the process.
    HostMemFree(&local, 1, u"T");
    void* block = HostMemAlloc(8, 1, 1, u"T");
    HostMemFree(block, 2, u"T");
    HostMemFree(block, 3, u"T");  // a second free of the same block is ignored
    EXPECT_TRUE(toolkit::HeldBlocks().empty());
}

TEST_F(MemoryTest, MemSetStaysInsideTheBlock) {
    auto* pair = static_cast<uint8_t*>(HostMemAlloc(16, 1, 1, u"Pair"));
    ASSERT_NE(pair, nullptr);
    std::memset(pair, 0xAA, 16);
    HostMemFree(pair, 2, u"Pair");
    auto* block = static_cast<uint8_t*>(HostMemAlloc(8, 1, 3, u"Small"));
    ASSERT_NE(block, nullptr);
    HostMemSet(block, 0x5A, 1 << 20);  // far beyond the block: bounded to its 8 bytes
    EXPECT_EQ(std::count(block, block + 8, 0x5A), 8);
    // A negative length must write nothing, so the 0x5A from the fill above is still there.
    HostMemSet(block, 0, -5);
    EXPECT_EQ(block[0], 0x5A);
    HostMemFree(block, 4, u"Small");
}

struct PlanCase {
    const char* name;
    uint64_t nth;
    bool fromThenOn;
    // Its length also sets how many allocations the test makes.
    std::vector<bool> expectedFailures;  // for calls 1, 2, ...
};

class AllocationPlanTest : public ToolkitTest, public ::testing::WithParamInterface<PlanCase> {};

TEST_P(AllocationPlanTest, FailsTheCallsThePlanNames) {
    const PlanCase& plan = GetParam();
    toolkit::SetFaultPlan({toolkit::FaultKind::Allocation, plan.nth, plan.fromThenOn});
    std::vector<void*> blocks;
    for (size_t i = 0; i < plan.expectedFailures.size(); ++i) {
        void* block = HostMemAlloc(4, 4, static_cast<int32_t>(i), u"Plan");
        EXPECT_EQ(block == nullptr, plan.expectedFailures[i]) << "call " << i + 1;
        blocks.push_back(block);
    }
    // Failed calls count too: OnlyFirst makes three calls and gets two blocks, and the count is 3.
    EXPECT_EQ(toolkit::CallCount(toolkit::FaultKind::Allocation), plan.expectedFailures.size());
    // The failed calls left null pointers in the list, which HostMemFree ignores.
    for (void* block : blocks) HostMemFree(block, 0, u"Plan");
}

// With nth 2 and fromThenOn set, call 1 succeeds and calls 2, 3 and 4 fail. With nth 9 and only
// two calls, the plan is not reached and both succeed.
INSTANTIATE_TEST_SUITE_P(Modes, AllocationPlanTest,
                         ::testing::Values(PlanCase{"OnlyFirst", 1, false, {true, false, false}},
                                           PlanCase{"OnlyThird", 3, false, {false, false, true, false}},
                                           PlanCase{"FromSecondOn", 2, true, {false, true, true, true}},
                                           PlanCase{"BeyondTheCalls", 9, false, {false, false}}),
                         [](const auto& tested) { return tested.param.name; });

TEST_F(MemoryTest, PlanOfAnotherKindLeavesAllocationsAlone) {
    // This plan fails reads from the first one on, but an allocation is a different kind and must
    // go through.
    toolkit::SetFaultPlan({toolkit::FaultKind::Read, 1, true});
    void* block = HostMemAlloc(1, 1, 1, u"Other");
    EXPECT_NE(block, nullptr);
    HostMemFree(block, 2, u"Other");
    toolkit::ClearFaultPlan();
    EXPECT_EQ(toolkit::CallCount(toolkit::FaultKind::Allocation), 0u);
}

TEST_F(MemoryTest, ConcurrentUseKeepsTheRecordsExact) {
    constexpr int kThreads = 8, kRounds = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value, because the loop changes t while the threads
        // run.
        threads.emplace_back([t] {
            std::vector<void*> mine;
            for (int i = 0; i < kRounds; ++i) {
                // Sizes run from 3 to 192 bytes. Every third block is freed at once and the others
                // at the end, so allocations and frees from different threads overlap.
                mine.push_back(HostMemAlloc(i % 64 + 1, 3, t, u"Thread"));
                if (i % 3 == 0) {
                    HostMemFree(mine.back(), t, u"Thread");
                    mine.pop_back();
                }
            }
            for (void* block : mine) HostMemFree(block, t, u"Thread");
        });
    }
    // The totals are final only once all threads have ended: 8 * 2000 = 16000 allocations and no
    // bytes held.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(toolkit::GetStatistics().allocations, uint64_t{kThreads} * kRounds);
    EXPECT_EQ(toolkit::GetStatistics().currentBytes, 0u);
}

TEST(StatusTextTest, NamesToolkitStatusesOnly) {
    for (int32_t status : {toolkit::kSuccess, toolkit::kNoMemory, toolkit::kBadArgument,
                           toolkit::kNoStorage, toolkit::kFaultInjected, toolkit::kNotImplemented})
        EXPECT_NE(toolkit::StatusText(status), nullptr) << status;
    EXPECT_EQ(toolkit::StatusText(-7), nullptr);
    // Zero has no text while kSuccess does, so kSuccess is not 0 and a plain test for zero would
    // misjudge a result.
    EXPECT_EQ(toolkit::StatusText(0), nullptr);
}

}  // namespace
