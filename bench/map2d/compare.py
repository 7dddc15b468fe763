"""The map window's image build on a 2400 x 2400 image against numpy, and the window's
refresh, cursor click and repaint on 2048 x 2048 and 2400 x 2400 images (offscreen).

Ours: the Google Benchmark programs map2d_bench and map2d_window_bench. The image build runs
with its threads and on one thread; its peer is the same mapping in numpy on an array laid
out as our spectra (index i * ny + j), the bytes kept in that order, with the clamp and
round-half-to-even rule, and palette mapping as palette[bytes.T], laid out as the image shows
it (row j, column i); ours and numpy take turns. The window cases run on one core (one CPU of this
process's affinity, OpenMP on one thread), painting included; their peer is one frame at
60 Hz (16 ms), so the ratio is our time over a frame; on the 2400 x 2400 image a refresh of
unchanged data has a target of 2 ms and a click of 10 ms (printed as ratios to the frame). The memory the stretch-10 cases gained
is printed to stderr.
"""
import json
import os
import subprocess
import sys

import numpy as np
from benchlib import alternate, gbench, median_time, row

N = 2400
REPEAT = 5
# Bytes each case must move: the z field read and the byte image written; the palette
# mapping reads the bytes and writes 4 bytes a point; the map scans read x, y and z and
# write the bytes.
FLOOR_BYTES = {"BM_ByteImageLinear": 9 * N * N, "BM_ByteImageLog": 9 * N * N,
               "BM_PaletteMapping": 5 * N * N, "BM_MapScanRefresh": 25 * N * N,
               "BM_MapScanClick": 25 * N * N, "BM_MapScanClickSeparately": 25 * N * N}


def peer_cases():
    i, j = np.meshgrid(np.arange(N, dtype=np.float64), np.arange(N, dtype=np.float64),
                       indexing="ij")
    k = np.arange(N * N).reshape(N, N)
    z = 1000.0 * np.exp(-((i - 1200.0) ** 2 + (j - 900.0) ** 2) / 400000.0) + (k % 17)
    out = np.empty((N, N), dtype=np.uint8)
    palette = np.arange(256, dtype=np.uint32) | 0xFF000000

    def linear():
        q = (z - 0.0) / 1000.0
        np.copyto(out, np.rint(np.clip(q, 0.0, 1.0) * 255.0).astype(np.uint8))

    def logarithmic():
        with np.errstate(divide="ignore", invalid="ignore"):
            q = (np.log10(z) - 0.0) / 3.0
        q[z <= 0] = 0
        np.copyto(out, np.rint(np.clip(q, 0.0, 1.0) * 255.0).astype(np.uint8))

    def mapping():
        return palette[out.T]

    return {"BM_ByteImageLinear": linear, "BM_ByteImageLog": logarithmic,
            "BM_PaletteMapping": mapping}


FRAME_S = 0.016
# Targets of the window cases on the 2400 x 2400 image, in seconds: a refresh of a map that
# did not change, and a click until every view is redrawn.
WINDOW_TARGETS_S = {"BM_MapRefreshUnchanged/2400": 0.002, "BM_MapClick/2400": 0.010}


def window_target(name):
    """The case's target as a ratio to the frame, or None."""
    for prefix, seconds in WINDOW_TARGETS_S.items():
        if name.startswith(prefix + "_"):
            return seconds / FRAME_S
    return None


def medians(exe, one_core=False):
    """Median real time in seconds of every case of exe, by case name, and its counters."""
    env = dict(os.environ)
    preexec = None
    if one_core:
        env["OMP_NUM_THREADS"] = "1"
        cpu = max(os.sched_getaffinity(0))
        preexec = lambda: os.sched_setaffinity(0, {cpu})  # noqa: E731
    out = subprocess.run([str(exe), "--benchmark_format=json", "--benchmark_repetitions=5",
                          "--benchmark_report_aggregates_only=true"],
                         capture_output=True, text=True, check=True, env=env,
                         preexec_fn=preexec).stdout
    found, counters = {}, {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("aggregate_name") == "median":
            unit = {"ms": 1e-3, "us": 1e-6, "ns": 1e-9}[b["time_unit"]]
            name = b["run_name"].removesuffix("/real_time")
            found[name] = b["real_time"] * unit
            counters[name] = {k: b[k] for k in ("rss_growth_mb", "view_image_mb") if k in b}
    return found, counters


def run(build):
    exe = build / "bin" / "map2d_bench"
    peers = peer_cases()
    rows = []
    for name in sorted(gbench(exe, None, 1, min_time=0.01)):
        pattern = f"^{name}(/|$)"
        runners = {"ours": lambda: gbench(exe, pattern, 3)[name],
                   "ours1": lambda: gbench(exe, pattern, 3, threads=1)[name]}
        if name in peers:
            runners["peer"] = lambda: median_time(peers[name], REPEAT)
        t = alternate(runners)
        rows.append(row(name, t["ours"], "numpy" if name in peers else "none",
                        t.get("peer", 0.0), t["ours1"], FLOOR_BYTES.get(name), build))
    window = build / "bin" / "map2d_window_bench"
    if window.exists():  # built with the windows only
        frames, counters = medians(window, one_core=True)
        for name, seconds in frames.items():
            rows.append(row(name, seconds, "frame60Hz", FRAME_S, seconds,
                            target=window_target(name)))
            if counters.get(name):
                print(f"map2d: {name}: memory gained "
                      f"{counters[name]['rss_growth_mb']:.1f} MB, view image "
                      f"{counters[name]['view_image_mb']:.1f} MB", file=sys.stderr)
    return rows
