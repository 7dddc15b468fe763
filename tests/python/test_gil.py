"""The module releases the GIL inside its operations and fits, so that other threads keep
running while one of them computes.

Each test runs a long call in a thread while this thread keeps running Python code, which needs
the GIL. Held by the call, it would leave one gap as long as the call; released, the gaps stay
short, unless the machine is so busy that it stops this thread for a quarter of the call: one
round of a few without such a stop is enough. Nothing here depends on how fast the machine is.
"""
import threading
import time

import numpy as np

import kestrel

ROUNDS = 6


def longest_gap(work):
    """Runs work(span) in a thread, ticking here meanwhile; the longest stretch without a tick
    inside the call, as a share of the call's time (span receives its start and end)."""
    span, ticks = [], []
    t = threading.Thread(target=work, args=(span,))
    t.start()
    while t.is_alive():
        ticks.append(time.perf_counter())
    t.join()
    start, end = span
    inside = [start] + [tick for tick in ticks if start < tick < end] + [end]
    return max(b - a for a, b in zip(inside, inside[1:])) / (end - start)


def keeps_running_beside(work):
    worst = []
    for _ in range(ROUNDS):
        worst.append(longest_gap(work))
        if worst[-1] < 0.25:
            return
    raise AssertionError("this thread stood still for "
                         + ", ".join(f"{w:.0%}" for w in worst) + " of the call")


# An addition of two 4096 x 4096 maps: a tenth of a second or more in C++.
N = 4096


def test_an_addition_in_a_thread_leaves_other_threads_running():
    a = kestrel.Spectrum.from_arrays(np.random.default_rng(0).random((N, N)))
    b = a.copy()

    def addition(span):
        t0 = time.perf_counter()
        a + b
        span.extend([t0, time.perf_counter()])

    keeps_running_beside(addition)


# A simplex on 200000 points: about half a second of model evaluations in C++.
FIT_POINTS = 200000
FIT_ITERATIONS = 60


def test_a_fit_in_a_thread_leaves_other_threads_running():
    x = np.linspace(-1, 1, FIT_POINTS)
    s = kestrel.Spectrum.from_arrays(np.exp(-x * x / 0.1) + 0.01 * np.sin(50 * x), x=x)

    def long_fit(span):
        t0 = time.perf_counter()
        kestrel.fit(s, "A*exp(-sqr(X-B)/C)", {"A": 0.5, "B": 0.3, "C": 0.3}, "simplex",
                    tolerance=1e-300, max_iterations=FIT_ITERATIONS)
        span.extend([t0, time.perf_counter()])

    keeps_running_beside(long_fit)
