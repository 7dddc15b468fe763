"""Smoothing and Q remapping of detector maps, against the same computation in numpy."""
import json
import math
import subprocess
import timeit

import numpy as np
from numpy.lib.stride_tricks import sliding_window_view


def ours(build):
    out = subprocess.run([str(build / "bin" / "reshape_bench"), "--benchmark_format=json",
                          "--benchmark_repetitions=5", "--benchmark_report_aggregates_only=true"],
                         capture_output=True, text=True, check=True).stdout
    medians = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("aggregate_name") == "median":
            medians[b["run_name"]] = b["real_time"] / 1e3  # milliseconds
    return medians


def grid(n):
    i, j = np.meshgrid(np.arange(n), np.arange(n), indexing="ij")
    z = np.sin(np.arange(n * n, dtype=float)).reshape(n, n)
    return 0.1 + 0.01 * i, 0.1 + 0.01 * j, z


def smooth2d(z, w=5):
    h = round((w - 1) / 2)
    rows = sliding_window_view(z, 2 * h + 1, axis=1).sum(axis=-1)
    box = sliding_window_view(rows, 2 * h + 1, axis=0).sum(axis=-1)
    out = z.copy()
    out[h:-h, h:-h] = box / (w * w)
    return out


def remap(x, y, z, lam=5.0, qx0=0.0, dqx=0.001, qx1=0.5, qz0=-0.1, dqz=0.001, qz1=0.1):
    nqx, nqz = round((qx1 - qx0) / dqx), round((qz1 - qz0) / dqz)
    w = 4 * math.pi / lam
    a, b = np.radians(x), np.radians(y)
    d1, d2 = abs(x[1, 0] - x[0, 0]), abs(y[0, 1] - y[0, 0])
    s, d = (a + b) / 2, (a - b) / 2
    u, v = w * np.sin(s) * np.cos(d), w * np.sin(s) * np.sin(d)
    area = np.abs((w / 2) * (d1 * np.cos(a) + d2 * np.cos(b)) *
                  (w / 2) * (d1 * np.sin(a) - d2 * np.sin(b)))
    p, q = np.rint((u - qx0) / dqx).astype(np.int64), np.rint((v - qz0) / dqz).astype(np.int64)
    keep = (p >= 0) & (p < nqx) & (q >= 0) & (q < nqz)
    return np.bincount(p[keep] * nqz + q[keep], weights=(z / area)[keep], minlength=nqx * nqz)


def median_of(f, repeat=5):
    return sorted(timeit.repeat(f, number=1, repeat=repeat))[repeat // 2]


def run(build):
    mine = ours(build)
    _, _, z2400 = grid(2400)
    x, y, z = grid(1024)
    return [
        ("smooth2d_2400_w5", mine["Smooth2D/2400/min_time:1.000"], "numpy",
         median_of(lambda: smooth2d(z2400))),
        ("remap_q_1024", mine["RemapToQ/1024/min_time:1.000"], "numpy",
         median_of(lambda: remap(x, y, z))),
    ]
