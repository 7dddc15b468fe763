"""Timing helpers shared by the bench/<area>/compare.py scripts."""
import json
import statistics
import subprocess
import time


def median_time(fn, repeat=5):
    """Median wall time of fn over repeat calls, after one warm-up call."""
    fn()
    times = []
    for _ in range(repeat):
        t0 = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t0)
    return statistics.median(times)


def benchmark_median(exe, bench, repeat=5):
    """Median real time in seconds of the Google Benchmark case bench/real_time of exe."""
    out = subprocess.run([str(exe), "--benchmark_format=json",
                          f"--benchmark_filter=^{bench}/real_time$",
                          f"--benchmark_repetitions={repeat}",
                          "--benchmark_report_aggregates_only=true"],
                         capture_output=True, text=True, check=True).stdout
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
    for b in json.loads(out)["benchmarks"]:
        if b.get("aggregate_name") == "median":
            return b["real_time"] * scale[b["time_unit"]]
    raise RuntimeError(f"{exe} has no case {bench}")
