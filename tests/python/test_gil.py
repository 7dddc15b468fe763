"""The module releases the GIL inside its operations, so that threads run them in parallel.

Run with OMP_NUM_THREADS=1 (ctest does): each addition then uses one core, and two threads
can only finish in about the time of one if neither holds the GIL while it computes. Held,
the GIL makes them take twice that time; the bound 1.5 lies between. A busy machine can slow
any round, so a few rounds are tried and one within the bound is enough.
"""
import threading
import time

import numpy as np

import kestrel

N = 2048
ROUNDS = 6
ADDITIONS = 2


def additions(a, b):
    for _ in range(ADDITIONS):
        a + b


def elapsed(fn):
    t0 = time.perf_counter()
    fn()
    return time.perf_counter() - t0


def in_two_threads(pairs):
    threads = [threading.Thread(target=additions, args=pair) for pair in pairs]
    for t in threads:
        t.start()
    for t in threads:
        t.join()


def test_two_threads_add_in_about_the_time_of_one():
    a = kestrel.Spectrum.from_arrays(np.random.default_rng(0).random((N, N)))
    pairs = [(a, a.copy()), (a.copy(), a.copy())]
    additions(*pairs[0])  # warm-up
    ratios = []
    for _ in range(ROUNDS):
        one = elapsed(lambda: additions(*pairs[0]))
        two = elapsed(lambda: in_two_threads(pairs))
        ratios.append(two / one)
        if two <= 1.5 * one:
            return
    raise AssertionError(f"two threads took {', '.join(f'{r:.2f}' for r in ratios)} times one")
