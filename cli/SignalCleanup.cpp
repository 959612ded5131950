// SPDX-License-Identifier: MIT
#include "SignalCleanup.h"

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <mutex>

#include "jpm/jpm.h"

namespace cli {
namespace {

constexpr int kSlots = 512;  // above the most jobs the command runs at once
// The slots hold the callers' pointers, not copies, so a path must stay alive and unchanged until
// ForgetTemporary clears its slot.
std::atomic<const char*> guarded[kSlots];
// An abort (a library's std::terminate) cleans up as well.
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGABRT};
std::atomic<bool> deferring{false};
std::atomic<int> requested{0};

// Only async-signal-safe calls here.
extern "C" void RemoveTemporaries(int signal) {
    int none = 0;
    // While deferring, the first signal is only recorded. A second finds `requested` already set,
    // so it cleans up and ends the process; SIGABRT is never deferred.
    if (signal != SIGABRT && deferring.load() && requested.compare_exchange_strong(none, signal)) return;
    for (auto& slot : guarded)
        if (const char* path = slot.load()) ::unlink(path);
    jpm_remove_temporary_files();
    // Restoring the default action before raising again lets the process end by the signal itself,
    // so its parent sees the true cause.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

}  // namespace

void InstallCleanupHandlers() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        for (const int signal : kSignals) {
            struct sigaction action {};
            action.sa_handler = RemoveTemporaries;
            sigemptyset(&action.sa_mask);
            for (const int other : kSignals) sigaddset(&action.sa_mask, other);
            sigaction(signal, &action, nullptr);
        }
    });
}

int GuardTemporary(const char* path) {
    InstallCleanupHandlers();
    for (int slot = 0; slot < kSlots; ++slot) {
        const char* empty = nullptr;
        // The exchange claims a slot in one step, so two threads cannot take the same one.
        if (guarded[slot].compare_exchange_strong(empty, path)) return slot;
    }
    // With the table full the path goes unguarded; ForgetTemporary ignores -1.
    return -1;
}

void DeferTermination(bool deferred) {
    InstallCleanupHandlers();
    // Ending deferral neither acts on nor clears a recorded signal; callers must ask
    // TerminationRequested.
    deferring.store(deferred);
}

int TerminationRequested() { return requested.load(); }

void ForgetTemporary(int slot) {
    if (slot >= 0 && slot < kSlots) guarded[slot].store(nullptr);
}

}  // namespace cli
