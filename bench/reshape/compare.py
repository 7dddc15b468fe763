"""Smoothing and Q remapping of detector maps, against the same computation in numpy and
scipy, as a competent user writes it (scipy.ndimage.uniform_filter for the box average).
Ours with its threads and on one thread; ours and the peer take turns."""
import math
import timeit

import numpy as np
from benchlib import alternate, gbench, row
from scipy.ndimage import uniform_filter


def grid(n):
    i, j = np.meshgrid(np.arange(n), np.arange(n), indexing="ij")
    z = np.sin(np.arange(n * n, dtype=float)).reshape(n, n)
    return 0.1 + 0.01 * i, 0.1 + 0.01 * j, z


def smooth2d(z, w=5):
    # The box average inside; the points within h of the edge keep their values.
    h = round((w - 1) / 2)
    box = uniform_filter(z, size=2 * h + 1, mode="nearest")
    out = z.copy()
    out[h:-h, h:-h] = box[h:-h, h:-h]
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
    exe = build / "bin" / "reshape_bench"
    _, _, z2400 = grid(2400)
    x, y, z = grid(1024)
    rows = []
    for case, name, peer, fn in [
            ("smooth2d_2400_w5", "Smooth2D/2400", "scipy.uniform_filter",
             lambda: smooth2d(z2400)),
            ("remap_q_1024", "RemapToQ/1024", "numpy", lambda: remap(x, y, z))]:
        pattern = f"^{name}(/|$)"
        t = alternate({"ours": lambda: gbench(exe, pattern, 3)[name],
                       "ours1": lambda: gbench(exe, pattern, 3, threads=1)[name],
                       "peer": lambda: median_of(fn)})
        rows.append(row(case, t["ours"], peer, t["peer"], t["ours1"]))
    return rows
