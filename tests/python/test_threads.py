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
