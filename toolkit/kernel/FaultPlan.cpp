// SPDX-License-Identifier: MIT
#include "FaultPlan.h"

#include <array>
#include <atomic>
#include <mutex>

#include "StripedCounter.h"

namespace toolkit {
namespace {

struct PlanState {
    std::mutex mutex;
    std::optional<FaultPlan> plan;
    // Set while a plan is in force: without one, a call costs a count on
    // the calling thread's own stripe and no lock.
    std::atomic<bool> active{false};
    std::array<detail::StripedCounter, kFaultKindCount> calls{};
};

PlanState& ThePlan() {
    static PlanState state;
    return state;
}

size_t IndexOf(FaultKind kind) { return static_cast<size_t>(kind); }

}  // namespace

void SetFaultPlan(const FaultPlan& plan) {
    PlanState& state = ThePlan();
    std::lock_guard lock(state.mutex);
    state.plan = plan;
    state.active = true;
    detail::ResetCallCounts();
}

void ClearFaultPlan() {
    PlanState& state = ThePlan();
    std::lock_guard lock(state.mutex);
    state.plan.reset();
    state.active = false;
    detail::ResetCallCounts();
}

uint64_t CallCount(FaultKind kind) {
    size_t index = IndexOf(kind);
    return index < kFaultKindCount ? ThePlan().calls[index].load() : 0;
}

namespace detail {

bool FaultPlanActive() { return ThePlan().active.load(std::memory_order_acquire); }

bool Faults(FaultKind kind) {
    size_t index = IndexOf(kind);
    if (index >= kFaultKindCount) return false;
    PlanState& state = ThePlan();
    if (!state.active.load(std::memory_order_acquire)) {
        state.calls[index] += 1;
        return false;
    }
    // Counting and deciding under one lock keeps "the nth call" exact when
    // several threads call at once.
    std::lock_guard lock(state.mutex);
    state.calls[index] += 1;
    const uint64_t call = state.calls[index].load();
    if (!state.plan || state.plan->kind != kind) return false;
    return state.plan->fromThenOn ? call >= state.plan->nth : call == state.plan->nth;
}

void ResetCallCounts() {
    for (auto& count : ThePlan().calls) count = 0;
}

}  // namespace detail
}  // namespace toolkit
