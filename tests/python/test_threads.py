# SPDX-License-Identifier: MIT
"""Pages rendered in several threads are the pages rendered in one; the first renders may come from threads.

How much two threads gain over one (the GIL let go while rendering) is a
speed figure, measured by bench/python-threads rather than asserted here.
"""

import threading

import numpy as np

import jpm


def test_pages_rendered_side_by_side_are_the_pages_rendered_in_turn(fixtures):
    jpm.configure(decoder_threads=1)
    doc = jpm.open(fixtures / "heavy.jpm")
    pages = [doc[i % len(doc)] for i in range(6)]
    expected = [page.render() for page in pages]
    results = [None] * len(pages)

    def work(index):
        results[index] = pages[index].render()

    threads = [threading.Thread(target=work, args=(i,)) for i in range(len(pages))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    for result, wanted in zip(results, expected):
        np.testing.assert_array_equal(result, wanted)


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
