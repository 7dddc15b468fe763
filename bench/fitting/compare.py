"""Fits by every method beside the scipy peer a user would pick for it, on the same data from
the same start, in the same run; and the deviation of the fitting window's default model
beside numpy.

Cases: a Gaussian of 201 points on a momentum-transfer scale (x from 0.03 by 0.0002, height
1e5, width 0.002, counting noise), a sum of three Gaussians on a background over 2048 points
(10 parameters) and a 2D Gaussian on a 256 x 256 map (5 parameters), each started near but
not at its answer. Ours: the Google Benchmark program fitting_bench with the default options
(median of several repetitions of the whole fit: point selection, minimisation and
statistics), with its threads and on one thread. Peers, called as users call them, on the
sum of squares of the same model: Marquardt beside scipy.optimize.curve_fit (target: 0.7 of
its time) and scipy.optimize.least_squares, BFGS beside scipy.optimize.minimize(method=
"BFGS") and the simplex beside minimize(method="Nelder-Mead") (target: 1.0). One CHI2 line
per fit on stderr gives the final chi2 of ours and of the peer, and the ratio, so that the
times are read at the same chi2.
"""
import json
import os
import subprocess
import sys
import tempfile

import numpy as np
from benchlib import gbench, median_time, row
from scipy.optimize import curve_fit, least_squares, minimize

REPEAT = 5
METHODS = ("simplex", "bfgs", "marquardt")
# The peer of each method and the ratio to it ours must not exceed.
TARGETS = {"marquardt": 0.7, "bfgs": 1.0, "simplex": 1.0}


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


def minimize_run(c, method):
    xd = xdata(c)

    def cost(p):
        r = c["z"] - c["f"](xd, *p)
        return r @ r
    return lambda: minimize(cost, c["start"], method=method).x


PEERS = {"marquardt": ("scipy.curve_fit", curve_fit_run),
         "bfgs": ("scipy.minimize.BFGS", lambda c: minimize_run(c, "BFGS")),
         "simplex": ("scipy.minimize.Nelder-Mead", lambda c: minimize_run(c, "Nelder-Mead"))}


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


def counters(build, folder):
    """The final chi2 and whether the fit converged, per BM_Fit case of fitting_bench."""
    out = subprocess.run([str(build / "bin" / "fitting_bench"), "--benchmark_format=json",
                          "--benchmark_filter=^BM_Fit/", "--benchmark_min_time=0.01"],
                         env=dict(os.environ, KESTREL_BENCH_DATA=folder),
                         capture_output=True, text=True, check=True).stdout
    found = {}
    for b in json.loads(out)["benchmarks"]:
        name = b["run_name"].removeprefix("BM_").removesuffix("/real_time")
        found[name] = (b.get("chi2"), b.get("converged"))
    return found


def run(build):
    rows = []
    exe = build / "bin" / "fitting_bench"
    with tempfile.TemporaryDirectory(dir=os.environ.get("TMPDIR")) as folder:
        cases = {name: make() for name, make in CASES.items()}
        for name, c in cases.items():
            write_case(folder, name, c)
        env = {"KESTREL_BENCH_DATA": folder}
        threaded = gbench(exe, repeat=REPEAT, env=env)
        one = gbench(exe, repeat=REPEAT, threads=1, env=env)
        final = counters(build, folder)
        for name, c in cases.items():
            for method in METHODS:
                peer, make = PEERS[method]
                fit = make(c)
                peer_s = median_time(fit, REPEAT)
                peer_chi2 = chi2_of(c, fit())
                key = f"Fit/{name}/{method}"
                chi2, converged = final[key]
                case = f"fitting_{name}_{method}"
                rows.append(row(case, threaded["BM_" + key], peer, peer_s, ours1=one["BM_" + key],
                                target=TARGETS[method]))
                print(f"CHI2 {case} ours={chi2:.12g} peer={peer_chi2:.12g} "
                      f"ratio={chi2 / peer_chi2:.12g} converged={int(converged)}",
                      file=sys.stderr, flush=True)
            key = f"BM_Fit/{name}/marquardt"
            rows.append(row(f"fitting_{name}_marquardt", threaded[key], "scipy.least_squares",
                            median_time(least_squares_run(c), REPEAT), ours1=one[key]))
    for n in (128, 2048):
        key = f"BM_DefaultModelCost/{n}"
        rows.append(row(f"fitting_default_model_cost_{n}", threaded[key], "numpy",
                        median_time(numpy_cost(n), REPEAT), ours1=one[key]))
    return rows
