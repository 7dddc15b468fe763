"""Fits by every method beside scipy on the same data, in the same run; and the deviation of
the fitting window's default model beside numpy.

Cases: a Gaussian of 201 points on a momentum-transfer scale (x from 0.03 by 0.0002, height
1e5, width 0.002, counting noise), a sum of three Gaussians on a background over 2048 points
(10 parameters) and a 2D Gaussian on a 256 x 256 map (5 parameters), each started near but
not at its answer. Ours: the Google Benchmark program fitting_bench (median of several
repetitions of the whole fit: point selection, minimisation and statistics). Peers:
scipy.optimize.curve_fit (Levenberg-Marquardt, with its covariance) for every method, and
scipy.optimize.least_squares (trust-region reflective) beside Marquardt. The ratio of the
final chi2, ours / curve_fit's, is printed to stderr for every case.
"""
import json
import os
import subprocess
import sys
import tempfile

import numpy as np
from benchlib import median_time
from scipy.optimize import curve_fit, least_squares

REPEAT = 5
METHODS = ("simplex", "bfgs", "marquardt")


def gauss201():
    rng = np.random.default_rng(201)
    x = 0.03 + 0.0002 * np.arange(201)
    m = 1e5 * np.exp(-((x - 0.05) ** 2) / (2 * 0.002**2)) + 100
    z = m + np.sqrt(m) * rng.normal(size=x.size)

    def f(x, a, b, c, d):
        return a * np.exp(-((x - b) ** 2) / (2 * c * c)) + d

    return dict(dimension=1, x=x, y=None, z=z, f=f,
                model="A*exp(-sqr(X-B)/(2*sqr(C)))+D", names="A B C D",
                start=[9e4, 0.0505, 0.0022, 50])


def peaks2048():
    rng = np.random.default_rng(2048)
    x = np.arange(2048, dtype=np.float64)
    truth = [100, 500, 30, 200, 1000, 20, 150, 1500, 40, 10]

    def f(x, a1, c1, w1, a2, c2, w2, a3, c3, w3, bg):
        return (a1 * np.exp(-((x - c1) ** 2) / (2 * w1 * w1))
                + a2 * np.exp(-((x - c2) ** 2) / (2 * w2 * w2))
                + a3 * np.exp(-((x - c3) ** 2) / (2 * w3 * w3)) + bg)

    z = f(x, *truth) + rng.normal(0, 2, size=x.size)
    peak = "A{k}*exp(-sqr(X-C{k})/(2*sqr(W{k})))"
    return dict(dimension=1, x=x, y=None, z=z, f=f,
                model="+".join(peak.format(k=k) for k in (1, 2, 3)) + "+BG",
                names="A1 C1 W1 A2 C2 W2 A3 C3 W3 BG",
                start=[90, 505, 33, 180, 995, 22, 160, 1490, 36, 8])


def gauss2d256():
    rng = np.random.default_rng(256)
    i, j = np.meshgrid(np.arange(256.0), np.arange(256.0), indexing="ij")
    x, y = i.ravel().copy(), j.ravel().copy()  # the spectrum's order: i outermost

    def f(xy, a, b, c, d, e):
        return a * np.exp(-((xy[0] - b) ** 2 + (xy[1] - c) ** 2) / (2 * d * d)) + e

    z = f((x, y), 500, 120, 135, 20, 5) + rng.normal(0, 1, size=x.size)
    return dict(dimension=2, x=x, y=y, z=z, f=f,
                model="A*exp(-(sqr(X-B)+sqr(Y-C))/(2*sqr(D)))+E", names="A B C D E",
                start=[450, 125, 130, 22, 4])


CASES = {"gauss201": gauss201, "peaks2048": peaks2048, "gauss2d256": gauss2d256}


def write_case(folder, name, c):
    with open(os.path.join(folder, name + ".txt"), "w") as out:
        out.write(f"dimension {c['dimension']}\nnx {c['x'].size if c['y'] is None else 256}\n"
                  f"ny {1 if c['y'] is None else 256}\nmodel {c['model']}\n"
                  f"names {c['names']}\nstart {' '.join(repr(v) for v in c['start'])}\n")
    for field in ("x", "y", "z"):
        if c[field] is not None:
            c[field].astype("<f8").tofile(os.path.join(folder, f"{name}.{field}"))


def xdata(c):
    return c["x"] if c["y"] is None else np.vstack([c["x"], c["y"]])


def chi2_of(c, p):
    r = c["z"] - c["f"](xdata(c), *p)
    return float(np.dot(r, r))


def curve_fit_run(c):
    xd = xdata(c)
    return lambda: curve_fit(c["f"], xd, c["z"], p0=c["start"])[0]


def least_squares_run(c):
    xd = xdata(c)
    return lambda: least_squares(lambda p: c["f"](xd, *p) - c["z"], c["start"]).x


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


def ours(build, folder):
    """Median seconds and final chi2 of each BM_ case of fitting_bench."""
    out = subprocess.run([str(build / "bin" / "fitting_bench"), "--benchmark_format=json",
                          f"--benchmark_repetitions={REPEAT}",
                          "--benchmark_report_aggregates_only=true"],
                         env=dict(os.environ, KESTREL_BENCH_DATA=folder),
                         capture_output=True, text=True, check=True).stdout
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
    found = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("aggregate_name") == "median":
            name = b["run_name"].removeprefix("BM_").removesuffix("/real_time")
            found[name] = (b["real_time"] * scale[b["time_unit"]], b.get("chi2"),
                           b.get("converged"))
    return found


def run(build):
    rows = []
    with tempfile.TemporaryDirectory(dir=os.environ.get("TMPDIR")) as folder:
        cases = {name: make() for name, make in CASES.items()}
        for name, c in cases.items():
            write_case(folder, name, c)
        mine = ours(build, folder)
        for name, c in cases.items():
            fit = curve_fit_run(c)
            peer_s = median_time(fit, REPEAT)
            peer_chi2 = chi2_of(c, fit())
            for method in METHODS:
                ours_s, chi2, converged = mine[f"Fit/{name}/{method}"]
                case = f"fitting_{name}_{method}"
                rows.append((case, ours_s, "scipy.curve_fit", peer_s))
                print(f"CHI2 {case} ours={chi2:.12g} peer={peer_chi2:.12g} "
                      f"ratio={chi2 / peer_chi2:.12g} converged={int(converged)}",
                      file=sys.stderr, flush=True)
            rows.append((f"fitting_{name}_marquardt", mine[f"Fit/{name}/marquardt"][0],
                         "scipy.least_squares", median_time(least_squares_run(c), REPEAT)))
    for n in (128, 2048):
        rows.append((f"fitting_default_model_cost_{n}", mine[f"DefaultModelCost/{n}"][0],
                     "numpy", median_time(numpy_cost(n), REPEAT)))
    return rows
