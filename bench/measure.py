# SPDX-License-Identifier: MIT
"""Whole-process measurement for the benchmarks: commands run in turn (A B A B
...), each run's wall time from a monotonic clock, its peak resident
memory from the children's rusage (os.wait4: the largest single process the
command waited for) and their CPU time (user and system, summed)."""

import glob
import os
import statistics
import subprocess
import sys
import time


class Command:
    """A measured command: one or more steps run one after another; each step
    is an argv, or a callable run in this process (timed the same way).
    `fresh` names outputs removed before each run, untimed: every command then
    creates its files instead of replacing them (replacing a file costs a
    flush of the new one's data on some file systems)."""

    def __init__(self, label, *steps, cleanup=None, fresh=()):
        self.label, self.steps, self.cleanup, self.fresh = label, steps, cleanup, fresh
        self.seconds, self.peak_kib, self.cpu_seconds = [], [], []


def run_step(step, cpus):
    """The step's peak resident KiB and CPU seconds (none for a callable)."""
    if callable(step):
        step()
        return 0, 0.0
    argv = (["taskset", "-c", cpus] if cpus else []) + step
    child = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    stderr = child.stderr.read()
    _, status, usage = os.wait4(child.pid, 0)
    child.stderr.close()
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        sys.exit("bench: failed (%d): %s\n%s" % (code, " ".join(argv),
                 stderr.decode(errors="replace")[-2000:]))
    return usage.ru_maxrss, usage.ru_utime + usage.ru_stime


def run_once(cmd, cpus):
    for pattern in cmd.fresh:
        for path in glob.glob(pattern):
            os.unlink(path)
    start = time.perf_counter()
    usages = [run_step(step, cpus) for step in cmd.steps]
    cmd.seconds.append(time.perf_counter() - start)
    cmd.peak_kib.append(max(peak for peak, _ in usages))
    cmd.cpu_seconds.append(sum(cpu for _, cpu in usages))
    if cmd.cleanup:
        cmd.cleanup()


def interleave(a, b, runs, cpus):
    run_once(a, cpus)  # warm the page cache and the loader; not counted
    run_once(b, cpus)
    for c in (a, b):
        c.seconds.clear()
        c.peak_kib.clear()
        c.cpu_seconds.clear()
    for _ in range(runs):
        run_once(a, cpus)
        run_once(b, cpus)


def median(values):
    return statistics.median(values)
