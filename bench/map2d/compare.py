"""The map window's image build on a 2400 x 2400 image against numpy, and the window's
whole refresh and cursor click on that image (offscreen, no peer).

Ours: the Google Benchmark program map2d_bench (median of several repetitions). Peer: the
same mapping in numpy on an array laid out as our spectra (index i * ny + j), written as the
image shows it (transposed: row j, column i), with the clamp and round-half-to-even rule.
"""
import json
import subprocess

import numpy as np
from benchlib import median_time

N = 2400
REPEAT = 5


def peer_cases():
    i, j = np.meshgrid(np.arange(N, dtype=np.float64), np.arange(N, dtype=np.float64),
                       indexing="ij")
    k = np.arange(N * N).reshape(N, N)
    z = 1000.0 * np.exp(-((i - 1200.0) ** 2 + (j - 900.0) ** 2) / 400000.0) + (k % 17)
    out = np.empty((N, N), dtype=np.uint8)
    palette = np.arange(256, dtype=np.uint32) | 0xFF000000
    argb = np.empty((N, N), dtype=np.uint32)

    def linear():
        q = (z - 0.0) / 1000.0
        np.copyto(out, np.rint(np.clip(q, 0.0, 1.0) * 255.0).astype(np.uint8).T)

    def logarithmic():
        with np.errstate(divide="ignore", invalid="ignore"):
            q = (np.log10(z) - 0.0) / 3.0
        q[z <= 0] = 0
        np.copyto(out, np.rint(np.clip(q, 0.0, 1.0) * 255.0).astype(np.uint8).T)

    def mapping():
        np.take(palette, out, out=argb)

    return {"BM_ByteImageLinear": linear, "BM_ByteImageLog": logarithmic,
            "BM_PaletteMapping": mapping}


def medians(exe):
    out = subprocess.run([str(exe), "--benchmark_format=json", "--benchmark_repetitions=5",
                          "--benchmark_report_aggregates_only=true"],
                         capture_output=True, text=True, check=True).stdout
    found = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("aggregate_name") == "median":
            unit = {"ms": 1e-3, "us": 1e-6, "ns": 1e-9}[b["time_unit"]]
            found[b["run_name"].split("/")[0]] = b["real_time"] * unit
    return found


def run(build):
    ours = medians(build / "bin" / "map2d_bench")
    window = build / "bin" / "map2d_window_bench"
    if window.exists():  # built with the windows only
        ours.update(medians(window))
    peers = peer_cases()
    rows = []
    for name, seconds in ours.items():
        if name in peers:
            rows.append((name, seconds, "numpy", median_time(peers[name], REPEAT)))
        else:
            rows.append((name, seconds, "none", 0.0))
    return rows
