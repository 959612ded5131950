// SPDX-License-Identifier: MIT
// How many cores this process may run on.
#pragma once

namespace toolkit::detail {

// The cores in the process's affinity mask (taskset, cgroups' cpusets), which
// can be far fewer than the machine has; at least 1.
unsigned UsableCores();

}  // namespace toolkit::detail
