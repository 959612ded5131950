// SPDX-License-Identifier: MIT
// Fault sweeps: for every fixture, operation, kind of host call and mode,
// count the calls of a clean run, then fail call k (or every call from k on)
// for k = 1 .. count. Each run must end with nothing held and no temporary
// file; the run past the last call must match the clean run exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <tuple>

#include "Fixtures.h"
#include "TestHost.h"
#include "toolkit/Toolkit.h"

namespace robust {
namespace {

using toolkit::FaultKind;

enum class Operation { Render, RenderFitted, Stamp };

const Target kTarget{64, 48, 24};
// The whole page composed at a size of its own, objects resized once.
const Target kFitted{40, 56, 24, kScalePageToTarget};

const Target& TargetOf(Operation operation) {
    return operation == Operation::RenderFitted ? kFitted : kTarget;
}

// What a run gives the host, compared between runs.
struct Outcome {
    StatusCode first = 0, second = 0;
    int32_t width = 0, height = 0;
    std::vector<uint8_t> rows;
    bool operator==(const Outcome&) const = default;
};

// One run; `reached` gets the number of calls of `kind` it made. The fault
// plan is cleared before the stamp's pixels are read back.
Outcome RunOnce(Operation operation, const Fixture& fixture, FaultKind kind, uint64_t& reached) {
    if (operation != Operation::Stamp) {
        const Target& target = TargetOf(operation);
        Rendered r = RenderPage(fixture.path, 1, target);
        reached = toolkit::CallCount(kind);
        toolkit::ClearFaultPlan();
        return {r.info, r.load, target.width, target.height, std::move(r.rows)};
    }
    Stamped s = StampPage(fixture.path, 1);
    reached = toolkit::CallCount(kind);
    toolkit::ClearFaultPlan();
    CollectAndFree(s);
    return {s.status, 1, s.width, s.height, std::move(s.rows)};
}

// A run that reports success has delivered a whole image.
void ExpectWholeOnSuccess(Operation operation, const Outcome& outcome) {
    if (operation != Operation::Stamp && outcome.second == 1) {
        const Target& target = TargetOf(operation);
        const size_t stride = (static_cast<size_t>(target.width) * target.bitsPerPixel + 31) / 32 * 4;
        EXPECT_EQ(outcome.rows.size(), stride * target.height) << "success with a partial page";
    }
    if (operation == Operation::Stamp && outcome.first == 1) {
        EXPECT_GT(outcome.width, 0);
        EXPECT_FALSE(outcome.rows.empty()) << "stamp success without pixels";
    }
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
constexpr bool kSanitized = __has_feature(address_sanitizer);
#else
constexpr bool kSanitized = false;
#endif

// Under the sanitizers a render of the large sample is some thirty times
// slower, so there its calls are sampled: at most this many evenly spread
// values of k, always with the first and the last call. Every other run
// sweeps each k.
constexpr uint64_t kSampledRuns = 24;
constexpr uintmax_t kLargeFixture = 64 * 1024;

uint64_t StepFor(const Fixture& fixture, uint64_t count) {
    if (!kSanitized || std::filesystem::file_size(fixture.path) < kLargeFixture) return 1;
    return std::max<uint64_t>(1, count / kSampledRuns);
}

// The next k to fail: by `step` up to the last call, then one past it.
uint64_t NextCall(uint64_t k, uint64_t count, uint64_t step) {
    return k >= count ? k + 1 : std::min(k + step, count);
}

using SweepParam = std::tuple<Operation, FaultKind, bool>;

class FaultSweep : public testing::TestWithParam<SweepParam> {};

TEST_P(FaultSweep, EveryFailingCallReleasesEverything) {
    const auto [operation, kind, fromThenOn] = GetParam();
    for (const Fixture& fixture : Fixtures()) {
        SCOPED_TRACE(fixture.name);
        toolkit::ClearFaultPlan();
        uint64_t count = 0;
        const Outcome baseline = RunOnce(operation, fixture, kind, count);
        ASSERT_EQ(Leftovers(), "") << "the clean run left something held";
        const uint64_t step = StepFor(fixture, count);
        for (uint64_t k = 1; k <= count + 1; k = NextCall(k, count, step)) {
            SCOPED_TRACE("failing call " + std::to_string(k) + " of " + std::to_string(count));
            toolkit::SetFaultPlan({kind, k, fromThenOn});
            uint64_t reached = 0;
            const Outcome outcome = RunOnce(operation, fixture, kind, reached);
            ASSERT_EQ(Leftovers(), "");
            if (k > count) {
                EXPECT_TRUE(outcome == baseline) << "a run without a fault differs from the clean run";
            } else {
                EXPECT_GE(reached, k) << "the failing call was never made";
                ExpectWholeOnSuccess(operation, outcome);
            }
        }
    }
}

const char* KindName(FaultKind kind) {
    switch (kind) {
    case FaultKind::Allocation: return "Allocation";
    case FaultKind::Read: return "Read";
    case FaultKind::Write: return "Write";
    case FaultKind::Seek: return "Seek";
    case FaultKind::Open: return "Open";
    case FaultKind::BitmapOp: return "BitmapOp";
    case FaultKind::Decode: return "Decode";
    case FaultKind::Load: return "Load";
    }
    return "Unknown";
}

std::string SweepName(const testing::TestParamInfo<SweepParam>& param) {
    const auto [operation, kind, fromThenOn] = param.param;
    const char* name = operation == Operation::Render         ? "Render"
                       : operation == Operation::RenderFitted ? "RenderFitted"
                                                              : "Stamp";
    return std::string(name) + KindName(kind) +
           (fromThenOn ? "FromThenOn" : "Once");
}

INSTANTIATE_TEST_SUITE_P(
    AllKinds, FaultSweep,
    testing::Combine(testing::Values(Operation::Render, Operation::RenderFitted, Operation::Stamp),
                     testing::Values(FaultKind::Allocation, FaultKind::Read, FaultKind::Write,
                                     FaultKind::Seek, FaultKind::Open, FaultKind::BitmapOp,
                                     FaultKind::Decode, FaultKind::Load),
                     testing::Bool()),
    SweepName);

}  // namespace
}  // namespace robust
