"""The 3D view's height-field mesh from a 2400 x 2400 map against the same mesh in numpy.

Ours: surface_bench (census, layout, pooled vertex grid, positions, colours, normals and
triangle indices), pooled to at most 256 vertices a side plus the last one (each vertex the
largest value of the points nearest to it), as the window draws it, and at full resolution
without a peer. Peer: numpy building the same pooled arrays from the map (maximum.reduceat
over the blocks, the colour ramp over the pooled heights, clamped colours, normals from
neighbour differences, index grid).
"""
import statistics

import numpy as np
from benchlib import benchmark_median, median_time

SIDE = 2400
MAX_SIDE = 256
REPEAT = 5


def detector_map():
    i, j = np.meshgrid(np.arange(SIDE, dtype=np.float64), np.arange(SIDE, dtype=np.float64),
                       indexing="ij")
    return 1000 * np.exp(-((i - 1200.0) ** 2 + (j - 900.0) ** 2) / 2e5)


def numpy_mesh(z):
    stride = -(-SIDE // MAX_SIDE)
    picks = np.arange(0, SIDE, stride)
    if picks[-1] != SIDE - 1:
        picks = np.append(picks, SIDE - 1)
    # Each vertex pools the points up to halfway to its neighbours.
    starts = np.concatenate([[0], (picks[:-1] + picks[1:]) // 2 + 1])
    pooled = np.maximum.reduceat(np.maximum.reduceat(z, starts, axis=0), starts, axis=1)
    h = pooled.T - 500  # rows along Y
    xs = (picks - SIDE / 2) / SIDE
    px, py = np.meshgrid(xs, xs)
    pz = h / (z.max() - z.min())
    positions = np.stack([px, py, pz], axis=-1).astype(np.float32)
    t = (h - h.min()) / (h.max() - h.min())
    colours = np.clip(np.stack([t, np.zeros_like(t), 1 - t, np.ones_like(t)], axis=-1), 0, 1)
    colours = colours.astype(np.float32)
    dzdx = np.gradient(pz, xs, axis=1)
    dzdy = np.gradient(pz, xs, axis=0)
    n = np.stack([-dzdx, -dzdy, np.ones_like(pz)], axis=-1)
    n /= np.linalg.norm(n, axis=-1, keepdims=True)
    normals = n.astype(np.float32)
    cols = len(picks)
    v = np.arange(cols * cols, dtype=np.uint32).reshape(cols, cols)
    v00, v10, v01, v11 = v[:-1, :-1], v[:-1, 1:], v[1:, :-1], v[1:, 1:]
    indices = np.stack([v00, v10, v11, v00, v11, v01], axis=-1).ravel()
    return positions, colours, normals, indices


def ours(build, bench):
    return benchmark_median(build / "bin" / "surface_bench", bench, REPEAT)


def run(build):
    z = detector_map()
    mine, peer = [], []
    for _ in range(3):
        mine.append(ours(build, "BM_SurfaceMesh2400"))
        peer.append(median_time(lambda: numpy_mesh(z), REPEAT))
    return [("surface_mesh_2400", statistics.median(mine), "numpy", statistics.median(peer)),
            ("surface_mesh_2400_full", ours(build, "BM_SurfaceMesh2400Full"), "none", 0.0)]
