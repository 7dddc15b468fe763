"""Spectrum arithmetic, evaluation and reductions on 2048 x 2048 maps against numpy.

Ours: the Google Benchmark program compute_bench, with its threads and on one thread. Cases
that make a result run in three modes: "existing" (back to back into a result made before,
as a repeated sequence line does), "new" (under a new name each time, as a user calls it)
and "idle" (new, after a pause in which idle threads go to sleep: a one-off call). Peer: the
same work on numpy arrays laid out as our spectra (five flat arrays, index i * ny + j), as a
competent numpy user writes it: into existing arrays (out=) for "existing", into new arrays
otherwise, after the same pause for "idle". Ours and numpy take turns, case by case.
"""
import re

import numpy as np
from benchlib import IDLE_SECONDS, alternate, gbench, median_time, row

N = 2048
CURVE = 1 << 20
REPEAT = 5
MODES = {0: "existing", 1: "new", 2: "idle"}
ARRAY = 8 * N * N  # bytes of one field

# Arrays a case reads and writes (each 8 * N * N bytes) for its floor; "new" results also
# write the mon that existing ones keep. None: bound by arithmetic, not by memory.
ARRAYS = {
    "BM_Add": 12, "BM_Subtract": 9, "BM_Multiply": 12, "BM_Divide": 9,
    "BM_ScalarAdd": 10, "BM_ScalarSubtract": 10, "BM_ScalarMultiply": 10,
    "BM_ScalarDivide": 10, "BM_SquareRoot": 10,
    "BM_Evaluate/linear": 7, "BM_Evaluate/two_maps": 9, "BM_Evaluate/functions": None,
    "BM_ProjectOnX": 2, "BM_ProjectOnY": 2, "BM_Integral2D": 3, "BM_MinMax": 1, "BM_Total": 1,
    "BM_CircularAverage": 3, "BM_SmallAngleSum": None, "BM_MaskExcludeDisc": 7,
    "BM_MaskSector": None, "BM_Fft": None,
}
KEPT_MON = {"BM_Subtract", "BM_Divide"}


def spectrum(shift):
    k = np.arange(N * N, dtype=np.float64)
    i, j = np.meshgrid(np.arange(N, dtype=np.float64), np.arange(N, dtype=np.float64),
                       indexing="ij")
    return {"x": i.ravel().copy(), "y": j.ravel().copy(), "lt": np.zeros(N * N),
            "z": 2.0 + np.sin(0.001 * k + shift), "mon": 1.0 + (np.arange(N * N) % 7)}


def peer_cases():
    """name -> function(new) running the numpy peer once; new makes new result arrays."""
    a, b = spectrum(0.0), spectrum(0.5)
    c = {f: np.empty(N * N) for f in a}
    kept = []  # the last new result, freed when the next one is made, as a rebinding does

    def result(new, **fields):
        """The result arrays: new ones, or the existing ones of c."""
        if new:
            out = {f: np.empty(N * N) for f in fields}
            kept[:] = [out]
            return out
        return c

    def coords(out, new):
        if new:
            out["x"], out["y"], out["lt"] = a["x"].copy(), a["y"].copy(), a["lt"].copy()
        else:
            np.copyto(out["x"], a["x"])
            np.copyto(out["y"], a["y"])
            np.copyto(out["lt"], a["lt"])

    def two(op, mon_op):
        def run(new):
            out = result(new, z=1, mon=1)
            op(a["z"], b["z"], out=out["z"])
            if mon_op is not None:
                mon_op(a["mon"], b["mon"], out=out["mon"])
            elif new:
                out["mon"].fill(1.0)
            coords(out, new)
        return run

    def divide(new):
        out = result(new, z=1, mon=1)
        with np.errstate(divide="ignore", invalid="ignore"):
            np.divide(a["z"], b["z"], out=out["z"])
        out["z"][(b["z"] == 0) | np.isnan(b["z"])] = 0
        if new:
            out["mon"].fill(1.0)
        coords(out, new)

    def scalar(op, mon_op):
        def run(new):
            out = result(new, z=1, mon=1)
            op(a["z"], 2.5, out=out["z"])
            if mon_op is None:
                np.copyto(out["mon"], a["mon"])
            else:
                mon_op(a["mon"], 2.5, out=out["mon"])
            coords(out, new)
        return run

    def square_root(new):
        out = result(new, z=1, mon=1)
        np.sqrt(a["z"], out=out["z"])
        np.copyto(out["mon"], a["mon"])
        coords(out, new)

    # evaluate writes z and takes x, y from the first spectrum named, lt = 0; a new result
    # also has mon = 1.
    def evaluated(compute):
        def run(new):
            out = result(new, z=1)
            compute(out["z"])
            if new:
                out["x"], out["y"], out["lt"] = a["x"].copy(), a["y"].copy(), np.zeros(N * N)
                out["mon"] = np.ones(N * N)
            else:
                np.copyto(out["x"], a["x"])
                np.copyto(out["y"], a["y"])
                out["lt"].fill(0.0)
        return run

    def linear(z):
        np.multiply(a["z"], 2, out=z)
        np.add(z, 50, out=z)

    def two_maps(z):
        np.multiply(b["z"], b["mon"], out=z)
        np.subtract(a["z"], z, out=z)

    def functions(z):
        np.abs(a["z"], out=z)
        np.sqrt(z, out=z)
        z += np.exp(-b["z"])

    x2, y2, z2 = (a[f].reshape(N, N) for f in ("x", "y", "z"))
    xs, ys = x2[:, 0], y2[0, :]  # the grid's axes

    def project_x(new):
        s = np.where((y2 >= 500) & (y2 <= 1500), z2, 0.0).sum(axis=1)
        return s, x2[:, 0].copy()

    def project_y(new):
        s = np.where((x2 >= 500) & (x2 <= 1500), z2, 0.0).sum(axis=0)
        return s, y2[0, :].copy()

    def integral_2d(new):
        x, y = a["x"], a["y"]
        return a["z"][(x >= 100) & (x <= 1800) & (y >= 200) & (y <= 1900)].sum()

    def min_max(new):
        return a["z"].min(), a["z"].max()

    def total(new):
        return a["z"].sum()

    def circular(new):
        # On a grid the distances come from the two axes (broadcast), not from x and y.
        r = np.hypot((xs - 1024)[:, None], (ys - 1024)[None, :]).ravel()
        bins = np.rint(r).astype(np.int64)
        count = np.bincount(bins)
        sums = np.bincount(bins, weights=a["z"])
        m = int(np.rint(r.max()))
        return (sums / np.maximum(count, 1))[:m], np.rint(np.arange(m, dtype=float))

    def small_angle(new):
        h = N / 2
        delta, dist, lam, nbins = 0.5, 3000.0, 6.0, 200
        ux, uz = (1024 - h) * delta, dist
        vx, vy = ((xs - h) * delta)[:, None], ((ys - 1024) * delta)[None, :]
        c_ = (ux * vx + uz * dist) / (np.sqrt(ux * ux + uz * uz) *
                                      np.sqrt(vx * vx + vy * vy + dist * dist))
        q = (12.56636 * np.sin(np.arccos(np.minimum(c_, 1.0)) / 2) / lam).ravel()
        p = nbins / q.max()
        bins = np.rint(q * p).astype(np.int64)
        count = np.bincount(bins)
        sums = np.bincount(bins, weights=a["z"])
        return sums / np.maximum(count, 1)

    def mask_disc(new):
        i = np.arange(N, dtype=np.float64)
        dist = np.hypot((i - 1024)[:, None], (i - 1024)[None, :]).ravel()
        return {"x": a["x"].copy(), "y": a["y"].copy(), "lt": np.zeros(N * N),
                "mon": np.ones(N * N), "z": np.where(dist <= 500, 0.0, 1.0)}

    sector_z = a["z"].copy()

    def mask_sector(new):
        di, dj = (xs - 1024)[:, None], (ys - 1024)[None, :]
        with np.errstate(divide="ignore", invalid="ignore"):
            dd = np.sqrt(di * di + dj * dj)
            phi = np.arccos(np.minimum(di / dd, 1.0))
            phi = np.where(-dj / dd < 0, -phi, phi)
        ang = 90 - phi * 180 / 3.14159
        ang = np.where(ang < 0, ang + 360, ang)
        inside = ((ang >= 0) & (ang <= 10)) | ((ang >= 330) & (ang <= 360))
        sector_z[(inside & (dd != 0)).ravel()] = 0

    t = np.arange(CURVE, dtype=np.float64)
    cz, cmon = np.sin(0.01 * t), np.cos(0.003 * t)

    def fft(new):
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
        "BM_Evaluate/linear": evaluated(linear),
        "BM_Evaluate/two_maps": evaluated(two_maps),
        "BM_Evaluate/functions": evaluated(functions),
        "BM_ProjectOnX": project_x,
        "BM_ProjectOnY": project_y,
        "BM_Integral2D": integral_2d,
        "BM_MinMax": min_max,
        "BM_Total": total,
        "BM_CircularAverage": circular,
        "BM_SmallAngleSum": small_angle,
        "BM_MaskExcludeDisc": mask_disc,
        "BM_MaskSector": mask_sector,
        "BM_Fft": fft,
    }


def case_name(bench, mode):
    name = "compute_" + bench.removeprefix("BM_").replace("/", "_").lower()
    return name if mode is None else f"{name}_{MODES[mode]}"


def run(build, exe=None):
    exe = exe or build / "bin" / "compute_bench"
    rows = []
    for bench, peer in peer_cases().items():
        # The modes this case has: mode:N suffixes in the program's list.
        names = [n for n in _list(exe) if n == bench or n.startswith(bench + "/mode:")]
        for name in names:
            m = re.search(r"/mode:(\d)$", name)
            mode = int(m.group(1)) if m else None
            new = mode != 0
            idle = IDLE_SECONDS if mode == 2 else 0.0
            pattern = f"^{re.escape(name)}(/|$)"
            extra = ["--benchmark_min_time=0.05"]
            repeat = 3
            times = alternate({
                "ours": lambda: _ours(exe, pattern, name, repeat, None, extra),
                "ours1": lambda: _ours(exe, pattern, name, repeat, 1, extra),
                "peer": lambda: median_time(lambda: peer(new), 3 if idle else REPEAT, idle),
            })
            arrays = ARRAYS.get(bench)
            if arrays and mode in (1, 2) and bench in KEPT_MON:
                arrays += 1
            rows.append(row(case_name(bench, mode), times["ours"], "numpy", times["peer"],
                            times["ours1"], arrays * ARRAY if arrays else None, build))
    return rows


_names = {}


def _list(exe):
    if exe not in _names:
        import subprocess
        out = subprocess.run([str(exe), "--benchmark_list_tests=true"], capture_output=True,
                             text=True, check=True).stdout
        _names[exe] = [n.removesuffix("/real_time") for n in out.split()]
    return _names[exe]


def _ours(exe, pattern, name, repeat, threads, extra):
    found = gbench(exe, pattern, repeat, threads,
                   min_time=extra[0].split("=")[1] if extra else None)
    return found[name]


if __name__ == "__main__":
    import pathlib
    import sys
    root = pathlib.Path(__file__).resolve().parents[2]
    sys.path.insert(0, str(root / "bench"))
    from benchlib import line
    build = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else root / "build"
    exe = pathlib.Path(sys.argv[2]) if len(sys.argv) > 2 else None
    for r in run(build, exe):
        print(line(*r), flush=True)
