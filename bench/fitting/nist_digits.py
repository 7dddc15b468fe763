#!/usr/bin/env python3
"""The correct digits of every fit of the NIST nonlinear regression problems with one
predictor (tests/fitting/nist), from both starting points: ours by every method with the
default options (the table of build/bin/nist_fitting_tests), beside scipy.optimize.curve_fit
with a tight tolerance and many evaluations. Correct digits: the fewest, among the
parameters, of -log10(|value - certified| / |certified|), from 0 to 11.

    /usr/bin/python3 bench/fitting/nist_digits.py [build folder]
"""
import math
import os
import pathlib
import subprocess
import sys
import warnings

import numpy as np
from scipy.optimize import curve_fit

ROOT = pathlib.Path(__file__).resolve().parent.parent.parent
E, PI = np.exp, np.pi

MODELS = {
    "Misra1a": lambda x, b1, b2: b1 * (1 - E(-b2 * x)),
    "Chwirut2": lambda x, b1, b2, b3: E(-b1 * x) / (b2 + b3 * x),
    "Chwirut1": lambda x, b1, b2, b3: E(-b1 * x) / (b2 + b3 * x),
    "Lanczos3": lambda x, *b: b[0] * E(-b[1] * x) + b[2] * E(-b[3] * x) + b[4] * E(-b[5] * x),
    "Gauss1": lambda x, *b: (b[0] * E(-b[1] * x) + b[2] * E(-(x - b[3]) ** 2 / b[4] ** 2)
                             + b[5] * E(-(x - b[6]) ** 2 / b[7] ** 2)),
    "DanWood": lambda x, b1, b2: b1 * x ** b2,
    "Misra1b": lambda x, b1, b2: b1 * (1 - (1 + b2 * x / 2) ** -2),
    "Kirby2": lambda x, *b: (b[0] + b[1] * x + b[2] * x ** 2) / (1 + b[3] * x + b[4] * x ** 2),
    "Hahn1": lambda x, *b: ((b[0] + b[1] * x + b[2] * x ** 2 + b[3] * x ** 3)
                            / (1 + b[4] * x + b[5] * x ** 2 + b[6] * x ** 3)),
    "MGH17": lambda x, *b: b[0] + b[1] * E(-x * b[3]) + b[2] * E(-x * b[4]),
    "Misra1c": lambda x, b1, b2: b1 * (1 - (1 + 2 * b2 * x) ** -0.5),
    "Misra1d": lambda x, b1, b2: b1 * b2 * x / (1 + b2 * x),
    "Roszman1": lambda x, *b: b[0] - b[1] * x - np.arctan(b[2] / (x - b[3])) / PI,
    "ENSO": lambda x, *b: (b[0] + b[1] * np.cos(2 * PI * x / 12) + b[2] * np.sin(2 * PI * x / 12)
                           + b[4] * np.cos(2 * PI * x / b[3]) + b[5] * np.sin(2 * PI * x / b[3])
                           + b[7] * np.cos(2 * PI * x / b[6]) + b[8] * np.sin(2 * PI * x / b[6])),
    "MGH09": lambda x, *b: b[0] * (x ** 2 + x * b[1]) / (x ** 2 + x * b[2] + b[3]),
    "BoxBOD": lambda x, b1, b2: b1 * (1 - E(-b2 * x)),
    "Rat42": lambda x, b1, b2, b3: b1 / (1 + E(b2 - b3 * x)),
    "MGH10": lambda x, b1, b2, b3: b1 * E(b2 / (x + b3)),
    "Eckerle4": lambda x, b1, b2, b3: (b1 / b2) * E(-0.5 * ((x - b3) / b2) ** 2),
    "Rat43": lambda x, *b: b[0] / (1 + E(b[1] - b[2] * x)) ** (1 / b[3]),
    "Bennett5": lambda x, b1, b2, b3: b1 * (b2 + x) ** (-1 / b3),
}
MODELS["Gauss2"] = MODELS["Gauss3"] = MODELS["Gauss1"]
MODELS["Lanczos1"] = MODELS["Lanczos2"] = MODELS["Lanczos3"]
ORDER = ["Misra1a", "Chwirut2", "Chwirut1", "Lanczos3", "Gauss1", "Gauss2", "DanWood",
         "Misra1b", "Kirby2", "Hahn1", "MGH17", "Lanczos1", "Lanczos2", "Gauss3", "Misra1c",
         "Misra1d", "Roszman1", "ENSO", "MGH09", "Thurber", "BoxBOD", "Rat42", "MGH10",
         "Eckerle4", "Rat43", "Bennett5"]
MODELS["Thurber"] = MODELS["Hahn1"]


def read(name):
    starts, certified, data, in_data = [[], []], [], [], False
    for line in open(ROOT / "tests" / "fitting" / "nist" / f"{name}.dat"):
        words = line.split()
        if in_data and len(words) == 2:
            data.append([float(w) for w in words])
        elif words[:1] and words[0].startswith("b") and len(words) == 6 and words[1] == "=":
            starts[0].append(float(words[2]))
            starts[1].append(float(words[3]))
            certified.append(float(words[4]))
        in_data = in_data or line.startswith("Data:")
    data = np.array(data)
    return starts, certified, data[:, 1], data[:, 0]


def digits(values, certified):
    worst = 11.0
    for v, c in zip(values, certified):
        if v == c:
            continue
        e = abs(v - c) / abs(c)
        worst = min(worst, max(0.0, -math.log10(e)) if e > 0 and math.isfinite(e) else 0.0)
    return worst


def scipy_digits(name, start):
    starts, certified, x, y = read(name)
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            p = curve_fit(MODELS[name], x, y, p0=starts[start], ftol=1e-15, xtol=1e-15,
                          gtol=1e-15, maxfev=100000)[0]
        return digits(p, certified)
    except (RuntimeError, ValueError, OverflowError):
        return 0.0


def ours(build):
    out = subprocess.run([str(build / "bin" / "nist_fitting_tests"),
                          "--gtest_filter=*/NistProblems.*"],
                         env=dict(os.environ, KESTREL_NIST_TABLE="1"),
                         capture_output=True, text=True).stdout
    found = {}
    for line in out.splitlines():
        w = line.split()
        if w[:1] == ["NIST"]:
            found[(w[1], int(w[3]) - 1, w[4])] = (float(w[6]), " ".join(w[9:]))
    return found


def main():
    build = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else ROOT / "build"
    mine = ours(build)
    print(f"{'problem':9} start  {'Marquardt':>9} {'BFGS':>6} {'Simplex':>7} {'curve_fit':>9}")
    counts = {m: [0, 0] for m in ("Marquardt", "BFGS", "Simplex", "curve_fit")}
    for name in ORDER:
        for start in (0, 1):
            row = {m: mine[(name, start, m)][0] for m in ("Marquardt", "BFGS", "Simplex")}
            row["curve_fit"] = scipy_digits(name, start)
            for m, d in row.items():
                counts[m][0] += d >= 4
                counts[m][1] += d >= 6
            print(f"{name:9} {start + 1}      {row['Marquardt']:9.2f} {row['BFGS']:6.2f} "
                  f"{row['Simplex']:7.2f} {row['curve_fit']:9.2f}")
    for m, (four, six) in counts.items():
        print(f"{m}: {four} of 52 with 4 digits or more, {six} with 6 or more")


if __name__ == "__main__":
    main()
