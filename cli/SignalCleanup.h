// SPDX-License-Identifier: MIT
// Temporary files that a terminating signal (interrupt, hang-up, terminate)
// must not leave behind: the handler removes every one still listed, then
// lets the signal end the process as it would have.
#pragma once

namespace cli {

// Installs the handlers; GuardTemporary does it too. Called at start-up so
// that the toolkit's temporary files (the stamp's copy) are covered before
// any output exists.
void InstallCleanupHandlers();

// Lists `path` (which must stay valid until Forget) and returns its slot,
// or -1 when every slot is taken; the file then goes unguarded.
int GuardTemporary(const char* path);
void ForgetTemporary(int slot);

// While a batch runs, a first interrupt, hang-up or terminate only asks it to
// stop: no output begins after it, those begun are finished and the run ends
// with its summary. A second such signal ends the process at once.
void DeferTermination(bool deferred);
// The signal that asked the run to stop, or 0.
int TerminationRequested();

}  // namespace cli
