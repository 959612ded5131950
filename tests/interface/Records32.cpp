// SPDX-License-Identifier: MIT
// Compiled with -m32 by ctest: HostRecords.h checks the 32-bit offsets itself.
#include "HostRecords.h"

static_assert(sizeof(void*) == 4, "this check is meant for a 32-bit target");
