"""The fitting window's deviation of its default model against numpy, and the three fits of
a 512-point curve (no peer).

Ours: the Google Benchmark program fitting_bench (median of several repetitions). Peer: the
same deviation on numpy arrays laid out as our spectra (flat x, y, z, index i * n + j).
"""
import statistics

import numpy as np
from benchlib import benchmark_median, median_time

REPEAT = 5


def numpy_cost(n):
    i, j = np.meshgrid(np.arange(n, dtype=np.float64), np.arange(n, dtype=np.float64),
                       indexing="ij")
    x, y = i.ravel().copy(), j.ravel().copy()
    z = 100 * np.exp(-(x - 60) ** 2 / 9000) * np.exp(-(y - 70) ** 2 / 11000)

    def run():
        m = 100 * np.exp(-np.square(x - 64) / 10000) * np.exp(-np.square(y - 64) / 10000)
        d = z - m
        return float(np.dot(d, d))
    return run


def ours(build, bench):
    return benchmark_median(build / "bin" / "fitting_bench", bench, REPEAT)


def run(build):
    rows = []
    # Ours and numpy in alternation, three rounds, so both see the same load.
    for n in (128, 2048):
        mine, peer = [], []
        fn = numpy_cost(n)
        for _ in range(3):
            mine.append(ours(build, f"BM_DefaultModelCost/{n}"))
            peer.append(median_time(fn, REPEAT))
        rows.append((f"fitting_default_model_cost_{n}", statistics.median(mine), "numpy",
                     statistics.median(peer)))
    for arg, name in ((0, "simplex"), (1, "bfgs"), (2, "marquardt")):
        rows.append((f"fitting_fit512_{name}", ours(build, f"BM_Fit512/{arg}"), "none", 0.0))
    return rows
