// SPDX-License-Identifier: MIT
// How many decoder threads the process can really start.
#pragma once

namespace toolkit::codecs {

// Under an address-space limit (ulimit -v) every thread costs its stack and
// a malloc arena, and a thread pool that cannot start all of its threads
// waits for them forever. Starts the threads here first, where a failure is
// only an exception, and answers how many to ask for (at least 1). Without
// a limit it answers `wanted`.
unsigned ThreadsThatStart(unsigned wanted);

}  // namespace toolkit::codecs
