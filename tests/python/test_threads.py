# SPDX-License-Identifier: MIT
"""Rendering releases the GIL: two pages in two threads take less wall time than in turn."""

import threading
import time

import numpy as np

import jpm


def test_two_threads_render_two_pages_faster_than_one(fixtures):
    # One decoder thread per page, so the gain can only come from the two
    # Python threads running at once.
    jpm.configure(decoder_threads=1)
    doc = jpm.open(fixtures / "heavy.jpm")
    pages = [doc[0], doc[1]]
    expected = [page.render() for page in pages]  # also warms the file cache

    def in_turn():
        return [page.render() for page in pages]

    def side_by_side():
        results = [None, None]

        def work(index):
            results[index] = pages[index].render()

        threads = [threading.Thread(target=work, args=(i,)) for i in range(2)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        return results

    def timed(run):
        start = time.perf_counter()
        results = run()
        elapsed = time.perf_counter() - start
        for result, wanted in zip(results, expected):
            np.testing.assert_array_equal(result, wanted)
        return elapsed

    # Rounds of one of each, interleaved, and the best of each kept: a busy
    # moment of the machine slows either kind, never only the one it favours.
    sequential, parallel = [], []
    for _ in range(4):
        sequential.append(timed(in_turn))
        parallel.append(timed(side_by_side))
    assert min(parallel) < 0.8 * min(sequential), (sequential, parallel)


# The module's first numpy call comes from whichever thread renders first; a
# second thread holding the interpreter lock must not wait on it forever. Run
# in a fresh interpreter whose script never imports numpy itself; the bound is
# for a hang, far above what the renders take.
FIRST_RENDERS_IN_THREADS = r"""
import sys, threading
import jpm
doc = jpm.open(sys.argv[1])
shapes = [None] * 8
def work(index):
    page = doc[index % len(doc)]
    shapes[index] = page.render().shape
threads = [threading.Thread(target=work, args=(i,)) for i in range(8)]
for thread in threads:
    thread.start()
for thread in threads:
    thread.join()
print(shapes)
"""


def test_first_renders_in_threads_before_numpy_is_imported(fixtures):
    import os
    import subprocess
    import sys

    doc = jpm.open(fixtures / "heavy.jpm")
    pages = [doc[i % len(doc)] for i in range(8)]
    wanted = [(page.height, page.width) + ((3,) if page.depth == 24 else ()) for page in pages]
    for _ in range(5):
        run = subprocess.run([sys.executable, "-c", FIRST_RENDERS_IN_THREADS, str(fixtures / "heavy.jpm")],
                             capture_output=True, text=True, timeout=60, env=os.environ)
        assert run.returncode == 0, run.stderr
        assert run.stdout.strip() == repr(wanted)
