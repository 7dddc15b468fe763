"""The sequence command Fit beside scipy.optimize.curve_fit on the same noisy Gaussian.

A Gaussian on a momentum-transfer scale (201 points from x = 0.03 by 0.0002, height 1e5,
width 0.002, background 100, counting noise) is written as a spectrum file, fitted by each
method through kestrel-seq and by curve_fit from the same start. The values must agree
within 1e-6 (relative) and the standard errors within 1 %.

usage: test_curvefit.py KESTREL_SEQ
"""
import os
import re
import struct
import subprocess
import sys
import tempfile

import numpy as np
from scipy.optimize import curve_fit

START = {"A": 9e4, "B": 0.0505, "C": 0.0022, "D": 50}
MODEL = "A*exp(-sqr(X-B)/(2*sqr(C)))+D"
# Method, tolerance, iteration limit: the simplex and BFGS are asked for more digits than
# their default tolerance promises, to compare at 1e-6.
RUNS = [("marquardt", "", ""), ("bfgs", "1E-12", "1000"), ("simplex", "1E-13", "20000")]


def gaussian(x, a, b, c, d):
    return a * np.exp(-((x - b) ** 2) / (2 * c * c)) + d


def short_string(text, capacity):
    raw = text.encode("cp1252")[:capacity]
    return bytes([len(raw)]) + raw + b"\0" * (capacity - len(raw))


def spectrum_file(name, x, z):
    """A 1D spectrum in the program's spectrum file layout (no conditions)."""
    header = bytearray(448)
    header[0:21] = short_string(name, 20)
    header[21:277] = short_string("noisy Gaussian", 255)
    struct.pack_into("<d4i", header, 280, 1.0, x.size, 1, 1, 0)
    header[304:311] = short_string("q", 6)
    header[311:318] = short_string("", 6)
    header[318:325] = short_string("", 6)
    data = bytearray(header) + b"\0" * (8 * 62 - len(header))
    data += x.astype("<f8").tobytes() + struct.pack("<d", 0.0) + struct.pack("<d", 0.0)
    data += z.astype("<f8").tobytes()
    return bytes(data)


def main():
    exe = sys.argv[1]
    rng = np.random.default_rng(20261231)
    x = 0.03 + 0.0002 * np.arange(201)
    m = gaussian(x, 1e5, 0.05, 0.002, 100)
    z = m + np.sqrt(m) * rng.normal(size=x.size)
    values, cov = curve_fit(gaussian, x, z, p0=list(START.values()))
    errors = np.sqrt(np.diag(cov))
    failures = []
    with tempfile.TemporaryDirectory() as home:
        path = os.path.join(home, "gauss.1D")
        with open(path, "wb") as f:
            f.write(spectrum_file("gauss", x, z))
        lines = [f'openspectre[1,"{path}","G"];']
        for method, tolerance, iterations in RUNS:
            lines += [f"{k}={v!r};" for k, v in START.items()]
            extra = f",{tolerance},{iterations}" if tolerance else ""
            lines.append(f'Fit[G,"{MODEL}","{method}","GM"{extra}];')
        seq = os.path.join(home, "fit.seq")
        with open(seq, "w", encoding="cp1252") as f:
            f.write("\n".join(lines) + "\n")
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=home + "/.config", LC_ALL="C.UTF-8")
        run = subprocess.run([exe, "--experiment-dir", home + "/boite", "--log", "fit", seq],
                             env=env, capture_output=True, encoding="utf-8", errors="replace")
    if run.returncode != 0:
        print("FAIL kestrel-seq exit", run.returncode, run.stderr)
        return 1
    found = re.findall(r"^([A-D]) = (\S+) \+- (\S+)$", run.stdout, re.M)
    if len(found) != 4 * len(RUNS):
        print("FAIL unexpected log:\n" + run.stdout)
        return 1
    for n, (method, _, _) in enumerate(RUNS):
        for k, (name, value, error) in enumerate(found[4 * n: 4 * n + 4]):
            value, error = float(value), float(error)
            if abs(value - values[k]) > 1e-6 * abs(values[k]):
                failures.append(f"{method} {name} = {value!r}, curve_fit {values[k]!r}")
            if abs(error - errors[k]) > 0.01 * errors[k]:
                failures.append(f"{method} error of {name} = {error!r}, curve_fit {errors[k]!r}")
    for f in failures:
        print("FAIL", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
