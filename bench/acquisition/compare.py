"""The program's input latency while a sequence reads the detector in a loop (IEGetArray2D of
256 x 256 words from the simulated board, then delay[0.1]) with the map window following
the map read and a 1D window its cuts, offscreen: a thread posts a time-stamped event every
5 ms and the GUI thread notes how long each waited. The peer is the target, 50 ms. The reads
made and the map's redraws are printed to stderr.
"""
import json
import statistics
import subprocess
import sys

RUNS = 3
TARGET_S = 0.050


def run(build):
    exe = build / "bin" / "acquisition_latency_bench"
    if not exe.exists():  # built with the windows only
        return []
    results = []
    for _ in range(RUNS):
        out = subprocess.run([str(exe), "4"], capture_output=True, text=True, check=True,
                             env={"QT_QPA_PLATFORM": "offscreen", "PATH": "/usr/bin:/bin"})
        results.append(json.loads(out.stdout.strip().splitlines()[-1]))
    median = {k: statistics.median(r[k] for r in results) for k in results[0]}
    print(f"acquisition: {median['reads']:.0f} reads, {median['redraws']:.0f} map redraws, "
          f"{median['events']:.0f} input events in 4 s", file=sys.stderr)
    return [("acquisition_input_latency_p50", median["p50"], "target50ms", TARGET_S),
            ("acquisition_input_latency_p99", median["p99"], "target50ms", TARGET_S),
            ("acquisition_input_latency_max", median["max"], "target50ms", TARGET_S)]
