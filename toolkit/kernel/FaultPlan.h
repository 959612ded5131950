// SPDX-License-Identifier: MIT
// The fault plan as the toolkit's services consult it.
#pragma once

#include "toolkit/Toolkit.h"

namespace toolkit::detail {

// Counts one call of this kind and says whether the plan fails it.
bool Faults(FaultKind kind);
// True while a plan is set.
bool FaultPlanActive();
// Resets the per-kind call counters.
void ResetCallCounts();

}  // namespace toolkit::detail
