"""The peers of the compute cases, as a user writes them, served to compare.py one case at a
time: a worker process reads requests "<case> <size> <mode>" on stdin and answers each with the
median seconds of one call on stdout. compare.py starts one worker on one thread and one with
as many threads as ours (OMP_NUM_THREADS, numexpr's threads), so that peers with threads of
their own are measured both ways.

The user's data: z as a 2D array (i, j), the axes as 1D arrays (x = i, y = j), a monitor array
only where the operation needs one (the monitor of a sum or a product is the sum or product
of the monitors; the others leave it alone). numpy for the arithmetic and reductions, numexpr
for evaluate, pyFAI's integrate1d (no pixel splitting, the same bins) for the circular
average, numpy's bincount over bins of q computed once for the small-angle sum (ours keeps its
bins too).
"""
import os
import statistics
import sys
import time

import numpy as np

IDLE_SECONDS = 0.3
REPEAT = 5
SAMPLE_SECONDS = 0.004  # small cases: enough calls in each timed sample
CURVE = 1 << 20
THREADS = int(os.environ.get("OMP_NUM_THREADS", "1"))


def median_time(fn, idle):
    """Median seconds of one call of fn: after a warm-up call, REPEAT samples of as many calls
    as fill SAMPLE_SECONDS; with idle, single calls each after a pause."""
    fn()
    if idle:
        times = []
        for _ in range(3):
            time.sleep(IDLE_SECONDS)
            t0 = time.perf_counter()
            fn()
            times.append(time.perf_counter() - t0)
        return statistics.median(times)
    t0 = time.perf_counter()
    fn()
    once = max(time.perf_counter() - t0, 1e-7)
    calls = max(1, int(SAMPLE_SECONDS / once))
    times = []
    for _ in range(REPEAT):
        t0 = time.perf_counter()
        for _ in range(calls):
            fn()
        times.append((time.perf_counter() - t0) / calls)
    return statistics.median(times)


class Maps:
    """The two maps of one size, as compute_bench builds them, and what the peers keep."""

    def __init__(self, n):
        self.n = n
        k = np.arange(n * n, dtype=np.float64).reshape(n, n)
        self.za = 2.0 + np.sin(0.001 * k)
        self.zb = 2.0 + np.sin(0.001 * k + 0.5)
        self.ma = 1.0 + (np.arange(n * n) % 7).reshape(n, n).astype(np.float64)
        self.mb = self.ma.copy()
        self.xs = np.arange(n, dtype=np.float64)
        self.ys = np.arange(n, dtype=np.float64)
        self.out = {"z": np.empty((n, n)), "mon": np.empty((n, n))}
        self.kept = []  # the last new result, freed as the next is made (a rebinding)
        self._integrator = None
        self._qbins = None

    def result(self, new, *fields):
        if not new:
            return self.out
        out = {f: np.empty((self.n, self.n)) for f in fields}
        self.kept[:] = [out]
        return out

    def integrator(self):
        """pyFAI's integrator for rings of one pixel around the map's centre: pixels of 1 mm,
        the point of normal incidence on pixel (n/2, n/2), distances in mm."""
        if self._integrator is None:
            from pyFAI.azimuthalIntegrator import AzimuthalIntegrator
            c = self.n // 2
            self._integrator = AzimuthalIntegrator(dist=1.0, poni1=(c + 0.5) * 1e-3,
                                                   poni2=(c + 0.5) * 1e-3, pixel1=1e-3,
                                                   pixel2=1e-3)
        return self._integrator

    def qbins(self):
        """The bins of q of every pixel (200 bins up to the corners' largest q), once."""
        if self._qbins is None:
            n, h = self.n, self.n / 2
            delta, dist, lam, nbins = 0.5, 3000.0, 6.0, 200
            ux, uz = (n / 2 - h) * delta, dist
            vx, vy = ((self.xs - h) * delta)[:, None], ((self.ys - n / 2) * delta)[None, :]
            c = (ux * vx + uz * dist) / (np.sqrt(ux * ux + uz * uz) *
                                        np.sqrt(vx * vx + vy * vy + dist * dist))
            q = 12.56636 * np.sin(np.arccos(np.minimum(c, 1.0)) / 2) / lam
            p = nbins / q.max()
            bins = np.rint(q * p).astype(np.intp).ravel()
            self._qbins = bins, np.bincount(bins)
        return self._qbins


def cases(m):
    """case -> function(new) running the peer once on the maps m."""
    za, zb, ma, mb, xs, ys, n = m.za, m.zb, m.ma, m.mb, m.xs, m.ys, m.n

    def two(op, mon_op=None):
        def run(new):
            out = m.result(new, "z", "mon")
            op(za, zb, out=out["z"])
            if mon_op is not None:
                mon_op(ma, mb, out=out["mon"])
        return run

    def divide(new):
        out = m.result(new, "z")
        with np.errstate(divide="ignore", invalid="ignore"):
            np.divide(za, zb, out=out["z"])
        out["z"][(zb == 0) | np.isnan(zb)] = 0

    def scalar(op, with_mon):
        def run(new):
            out = m.result(new, "z", "mon")
            op(za, 2.5, out=out["z"])
            if with_mon:
                op(ma, 2.5, out=out["mon"])
        return run

    def square_root(new):
        np.sqrt(za, out=m.result(new, "z")["z"])

    import numexpr as ne
    ne.set_num_threads(THREADS)

    def evaluated(text, **names):
        def run(new):
            if new:
                m.kept[:] = [ne.evaluate(text, local_dict=names)]
            else:
                ne.evaluate(text, local_dict=names, out=m.out["z"])
        return run

    c = n // 2

    def index_range(axis, lo, hi):
        return np.searchsorted(axis, lo, "left"), np.searchsorted(axis, hi, "right")

    def project_x(new):
        j0, j1 = index_range(ys, n // 4, n * 3 // 4)
        return za[:, j0:j1].sum(axis=1), xs.copy()

    def project_y(new):
        i0, i1 = index_range(xs, n // 4, n * 3 // 4)
        return za[i0:i1, :].sum(axis=0), ys.copy()

    def integral_2d(new):
        i0, i1 = index_range(xs, n // 20, n - n // 8)
        j0, j1 = index_range(ys, n // 10, n - n // 16)
        return za[i0:i1, j0:j1].sum()

    radius = np.hypot(xs[0] - c, ys[0] - c)  # the farthest corner
    rings = int(np.rint(radius))

    def circular(new):
        return m.integrator().integrate1d(za, rings, unit="r_mm", radial_range=(-0.5, rings - 0.5),
                                          method=("no", "histogram", "cython"),
                                          correctSolidAngle=False, polarization_factor=None)

    def circular_first(new):
        # A geometry seen for the first time: the distances from the axes (broadcast).
        r = np.hypot((xs - c)[:, None], (ys - c)[None, :]).ravel()
        bins = np.rint(r).astype(np.intp)
        count = np.bincount(bins)
        sums = np.bincount(bins, weights=za.ravel())
        top = int(bins.max())
        return (sums / np.maximum(count, 1))[:top]

    def small_angle(new):
        bins, count = m.qbins()
        return np.bincount(bins, weights=za.ravel(), minlength=count.size) / np.maximum(count, 1)

    def mask_disc(new):
        dist = np.hypot((xs - c)[:, None], (ys - c)[None, :])
        return np.where(dist <= n // 4, 0.0, 1.0)

    sector_z = za.copy()

    def mask_sector(new):
        di, dj = (xs - c)[:, None], (ys - c)[None, :]
        with np.errstate(divide="ignore", invalid="ignore"):
            dd = np.sqrt(di * di + dj * dj)
            phi = np.arccos(np.minimum(di / dd, 1.0))
            phi = np.where(-dj / dd < 0, -phi, phi)
        ang = 90 - phi * 180 / 3.14159
        ang = np.where(ang < 0, ang + 360, ang)
        inside = ((ang >= 0) & (ang <= 10)) | ((ang >= 330) & (ang <= 360))
        sector_z[inside & (dd != 0)] = 0

    def fft(new):
        t = np.arange(CURVE, dtype=np.float64)
        if not hasattr(fft, "data"):
            fft.data = np.sin(0.01 * t) + 1j * np.cos(0.003 * t)
        out = np.fft.fft(fft.data)
        return t, out.real.copy(), out.imag.copy()

    return {
        "BM_Add": ("numpy", two(np.add, np.add)),
        "BM_Subtract": ("numpy", two(np.subtract)),
        "BM_Multiply": ("numpy", two(np.multiply, np.multiply)),
        "BM_Divide": ("numpy", divide),
        "BM_ScalarAdd": ("numpy", scalar(np.add, False)),
        "BM_ScalarSubtract": ("numpy", scalar(np.subtract, False)),
        "BM_ScalarMultiply": ("numpy", scalar(np.multiply, True)),
        "BM_ScalarDivide": ("numpy", scalar(np.divide, True)),
        "BM_SquareRoot": ("numpy", square_root),
        "BM_Evaluate/linear": ("numexpr", evaluated("2*a+50", a=za)),
        "BM_Evaluate/two_maps": ("numexpr", evaluated("a-b*bmon", a=za, b=zb, bmon=mb)),
        "BM_Evaluate/functions": ("numexpr", evaluated("sqrt(abs(a))+exp(-b)", a=za, b=zb)),
        "BM_ProjectOnX": ("numpy", project_x),
        "BM_ProjectOnY": ("numpy", project_y),
        "BM_Integral2D": ("numpy", integral_2d),
        "BM_MinMax": ("numpy", lambda new: (za.min(), za.max())),
        "BM_Total": ("numpy", lambda new: za.sum()),
        "BM_CircularAverage": ("pyFAI", circular),
        "BM_CircularAverageFirst": ("numpy", circular_first),
        "BM_SmallAngleSum": ("numpy", small_angle),
        "BM_MaskExcludeDisc": ("numpy", mask_disc),
        "BM_MaskSector": ("numpy", mask_sector),
        "BM_Fft": ("numpy", fft),
    }


def peer_names():
    """case -> the peer's name, without building any map."""
    return {case: peer for case, (peer, _) in cases(Maps(2)).items()}


def main():
    maps, table = {}, {}
    for request in sys.stdin:
        case, size, mode = request.split()
        size, mode = int(size), int(mode)
        if size not in maps:
            maps[size] = Maps(size)
            table[size] = cases(maps[size])
        fn = table[size][case][1]
        seconds = median_time(lambda: fn(mode != 0), mode == 2)
        print(f"{seconds!r}", flush=True)


if __name__ == "__main__":
    main()
