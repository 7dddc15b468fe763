#!/usr/bin/python3
"""Writes sample.2D: a 64 x 64 small-angle scattering image in the program's spectrum file
layout, for the example reduction sequence (reduction.seq).

The image is an isotropic Lorentzian I(q) = 400 / (1 + (q * 60)^2) + 2 counts around the
direct beam at pixel (31.5, 30), with Poisson noise (fixed seed), a beam stop of radius 3
pixels and its holder along decreasing j. Monitor 250000; conditions lambda and distance.
"""
import math
import struct
import sys

import numpy as np

NX = NY = 64
X0, Y0 = 31.5, 30.0
LAMBDA, DELTA, DIST = 6.0, 0.5, 200.0  # angstrom, cm per pixel, cm


def short_string(text, capacity):
    raw = text.encode("cp1252")[:capacity]
    return bytes([len(raw)]) + raw + b"\0" * (capacity - len(raw))


def image():
    rng = np.random.default_rng(42)
    i, j = np.meshgrid(np.arange(NX), np.arange(NY), indexing="ij")
    r = np.hypot((i - X0) * DELTA, (j - Y0) * DELTA)
    q = 4 * math.pi * np.sin(np.arctan2(r, DIST) / 2) / LAMBDA
    counts = rng.poisson(400 / (1 + (q * 60) ** 2) + 2).astype(float)
    stop = (np.hypot(i - X0, j - Y0) <= 3) | ((np.abs(i - X0) <= 1) & (j < Y0))
    counts[stop] = rng.poisson(0.5, size=stop.sum())
    return counts


def spectrum_file(z):
    conditions = [("lambda", LAMBDA), ("dist Ech/detect", DIST)]
    header = bytearray(448)
    header[0:21] = short_string("sample", 20)
    header[21:277] = short_string("sample run 42, 64 x 64 detector", 255)
    struct.pack_into("<d4i", header, 280, 250000.0, NX, NY, 1, len(conditions))
    header[304:311] = short_string("raw", 6)
    header[311:318] = short_string("raw", 6)
    header[318:325] = short_string("", 6)
    for name, value in conditions:
        header += short_string(name, 20) + b"\0" * 3 + struct.pack("<d", value)
    offset = 8 * (62 + round(3.7 * len(conditions)))
    data = bytearray(header) + b"\0" * (offset - len(header))
    data += struct.pack(f"<{NX}d", *range(NX))
    data += struct.pack(f"<{NY}d", *range(NY))
    data += struct.pack("<d", 0.0)
    data += struct.pack(f"<{NX * NY}d", *z.ravel())  # i outermost, j innermost
    return bytes(data)


if __name__ == "__main__":
    out = sys.argv[1] if len(sys.argv) > 1 else "sample.2D"
    with open(out, "wb") as f:
        f.write(spectrum_file(image()))
