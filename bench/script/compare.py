"""Cost of executeLine per kind of line (seconds per line); no peer."""
import json
import os
import subprocess
import tempfile


def run(build):
    exe = build / "bin" / "bench_script"
    with tempfile.TemporaryDirectory() as home:
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=home + "/.config")
        out = subprocess.run([str(exe), "--benchmark_format=json", "--benchmark_repetitions=5",
                              "--benchmark_report_aggregates_only=true"],
                             env=env, capture_output=True, text=True, check=True).stdout
    cases = []
    for b in json.loads(out)["benchmarks"]:
        if b.get("aggregate_name") != "median":
            continue
        name = b["run_name"].removeprefix("BM_")
        scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b["time_unit"]]
        cases.append((f"executeLine_{name}", b["real_time"] * scale, "none", 0.0))
    return cases
