"""The module releases the GIL inside its operations and fits, so that threads run them in
parallel.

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


# A simplex on 200000 points: about half a second of model evaluations in C++.
FIT_POINTS = 200000
FIT_ITERATIONS = 60


def long_fit(s, span):
    t0 = time.perf_counter()
    kestrel.fit(s, "A*exp(-sqr(X-B)/C)", {"A": 0.5, "B": 0.3, "C": 0.3}, "simplex",
                tolerance=1e-300, max_iterations=FIT_ITERATIONS)
    span.extend([t0, time.perf_counter()])


def test_a_fit_in_a_thread_leaves_other_threads_running():
    # While a fit runs in a thread, this thread keeps running Python code, which needs the
    # GIL. Held by the fit, it would leave one gap as long as the fit; released, the gaps
    # stay short, unless the machine is so busy that it stops this thread for a quarter of
    # the fit: one round of a few without such a stop is enough.
    x = np.linspace(-1, 1, FIT_POINTS)
    s = kestrel.Spectrum.from_arrays(np.exp(-x * x / 0.1) + 0.01 * np.sin(50 * x), x=x)
    worst = []
    for _ in range(ROUNDS):
        span, ticks = [], []
        t = threading.Thread(target=long_fit, args=(s, span))
        t.start()
        while t.is_alive():
            ticks.append(time.perf_counter())
        t.join()
        start, end = span
        inside = [start] + [tick for tick in ticks if start < tick < end] + [end]
        gap = max(b - a for a, b in zip(inside, inside[1:]))
        worst.append(gap / (end - start))
        if gap < 0.25 * (end - start):
            return
    raise AssertionError("this thread stood still for "
                         + ", ".join(f"{w:.0%}" for w in worst) + " of the fit")
