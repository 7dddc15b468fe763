"""Spectrum arithmetic, evaluation and reductions on 2048 x 2048 maps against numpy.

Ours: the Google Benchmark program compute_bench (median of several repetitions; large loops
use up to 4 threads, fewer on a busy machine). Peer: the
same work on numpy arrays laid out as our spectra (five flat arrays, index i * ny + j),
writing into arrays that already exist where our operation overwrites an existing spectrum.
"""
import statistics

import numpy as np
from benchlib import benchmark_median, median_time

N = 2048
CURVE = 1 << 20
REPEAT = 5


def spectrum(shift):
    k = np.arange(N * N, dtype=np.float64)
    i, j = np.meshgrid(np.arange(N, dtype=np.float64), np.arange(N, dtype=np.float64),
                       indexing="ij")
    return {"x": i.ravel().copy(), "y": j.ravel().copy(), "lt": np.zeros(N * N),
            "z": 2.0 + np.sin(0.001 * k + shift), "mon": 1.0 + (np.arange(N * N) % 7)}


def peer_cases():
    a, b = spectrum(0.0), spectrum(0.5)
    c = {f: np.empty(N * N) for f in a}
    d = np.empty(N * N)

    def coords():
        np.copyto(c["x"], a["x"])
        np.copyto(c["y"], a["y"])
        np.copyto(c["lt"], a["lt"])

    def two(op, mon_op):
        def run():
            op(a["z"], b["z"], out=c["z"])
            if mon_op is not None:
                mon_op(a["mon"], b["mon"], out=c["mon"])
            coords()
        return run

    def divide():
        with np.errstate(divide="ignore", invalid="ignore"):
            np.divide(a["z"], b["z"], out=c["z"])
        c["z"][(b["z"] == 0) | np.isnan(b["z"])] = 0
        coords()

    def scalar(op, mon_op):
        def run():
            op(a["z"], 2.5, out=c["z"])
            if mon_op is None:
                np.copyto(c["mon"], a["mon"])
            else:
                mon_op(a["mon"], 2.5, out=c["mon"])
            coords()
        return run

    def square_root():
        np.sqrt(a["z"], out=c["z"])
        np.copyto(c["mon"], a["mon"])
        coords()

    def eval_linear():
        np.multiply(a["z"], 2, out=d)
        np.add(d, 50, out=d)

    def eval_two_maps():
        np.multiply(b["z"], b["mon"], out=d)
        np.subtract(a["z"], d, out=d)

    def eval_functions():
        np.copyto(d, np.sqrt(np.abs(a["z"])) + np.exp(-b["z"]))

    x2, y2, z2 = (a[f].reshape(N, N) for f in ("x", "y", "z"))

    def project_x():
        s = np.where((y2 >= 500) & (y2 <= 1500), z2, 0.0).sum(axis=1)
        return s, x2[:, 0].copy()

    def project_y():
        s = np.where((x2 >= 500) & (x2 <= 1500), z2, 0.0).sum(axis=0)
        return s, y2[0, :].copy()

    def integral_2d():
        x, y = a["x"], a["y"]
        return a["z"][(x >= 100) & (x <= 1800) & (y >= 200) & (y <= 1900)].sum()

    def circular():
        r = np.sqrt((a["x"] - 1024) ** 2 + (a["y"] - 1024) ** 2)
        bins = np.rint(r).astype(np.int64)
        count = np.bincount(bins)
        sums = np.bincount(bins, weights=a["z"])
        m = int(np.rint(r.max()))
        return (sums / np.maximum(count, 1))[:m], np.rint(np.arange(m, dtype=float))

    def small_angle():
        h = N / 2
        delta, dist, lam, nbins = 0.5, 3000.0, 6.0, 200
        ux, uz = (1024 - h) * delta, dist
        vx, vy = (a["x"] - h) * delta, (a["y"] - 1024) * delta
        c_ = (ux * vx + uz * dist) / (np.sqrt(ux * ux + uz * uz) *
                                      np.sqrt(vx * vx + vy * vy + dist * dist))
        q = 12.56636 * np.sin(np.arccos(np.minimum(c_, 1.0)) / 2) / lam
        p = nbins / q.max()
        bins = np.rint(q * p).astype(np.int64)
        count = np.bincount(bins)
        sums = np.bincount(bins, weights=a["z"])
        return sums / np.maximum(count, 1)

    def mask_disc():
        dist = np.sqrt((a["x"] - 1024) ** 2 + (a["y"] - 1024) ** 2)
        return {"x": a["x"].copy(), "y": a["y"].copy(), "lt": np.zeros(N * N),
                "mon": np.ones(N * N), "z": np.where(dist <= 500, 0.0, 1.0)}

    sector_z = a["z"].copy()

    def mask_sector():
        di, dj = a["x"] - 1024, a["y"] - 1024
        with np.errstate(divide="ignore", invalid="ignore"):
            dd = np.sqrt(di * di + dj * dj)
            phi = np.arccos(np.minimum(di / dd, 1.0))
            phi = np.where(-dj / dd < 0, -phi, phi)
        ang = 90 - phi * 180 / 3.14159
        ang = np.where(ang < 0, ang + 360, ang)
        inside = ((ang >= 0) & (ang <= 10)) | ((ang >= 330) & (ang <= 360))
        sector_z[inside & (dd != 0)] = 0

    t = np.arange(CURVE, dtype=np.float64)
    cz, cmon = np.sin(0.01 * t), np.cos(0.003 * t)

    def fft():
        out = np.fft.fft(cz + 1j * cmon)
        return t.copy(), out.real.copy(), out.imag.copy()

    return {
        "BM_Add": two(np.add, np.add),
        "BM_Subtract": two(np.subtract, None),
        "BM_Multiply": two(np.multiply, np.multiply),
        "BM_Divide": divide,
        "BM_ScalarAdd": scalar(np.add, None),
        "BM_ScalarSubtract": scalar(np.subtract, None),
        "BM_ScalarMultiply": scalar(np.multiply, np.multiply),
        "BM_ScalarDivide": scalar(np.divide, np.divide),
        "BM_SquareRoot": square_root,
        "BM_Evaluate/linear": eval_linear,
        "BM_Evaluate/two_maps": eval_two_maps,
        "BM_Evaluate/functions": eval_functions,
        "BM_ProjectOnX": project_x,
        "BM_ProjectOnY": project_y,
        "BM_Integral2D": integral_2d,
        "BM_CircularAverage": circular,
        "BM_SmallAngleSum": small_angle,
        "BM_MaskExcludeDisc": mask_disc,
        "BM_MaskSector": mask_sector,
        "BM_Fft": fft,
    }


def ours(build, bench):
    return benchmark_median(build / "bin" / "compute_bench", bench, REPEAT)


def case_name(bench):
    return "compute_" + bench.removeprefix("BM_").replace("/", "_").lower()


def run(build):
    # Each case is measured for us and for numpy in alternation, three rounds, so that both
    # see the same load on a shared machine; each side keeps its median.
    rows = []
    for bench, fn in peer_cases().items():
        mine, peer = [], []
        for _ in range(3):
            mine.append(ours(build, bench))
            peer.append(median_time(fn, REPEAT))
        rows.append((case_name(bench), statistics.median(mine), "numpy", statistics.median(peer)))
    return rows


if __name__ == "__main__":
    import pathlib
    import sys
    root = pathlib.Path(__file__).resolve().parents[2]
    build = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else root / "build"
    for case, o, peer, p in run(build):
        print(f"BENCH {case} ours_s={o:.6g} peer={peer} peer_s={p:.6g} ratio={o / p:.3g}")
