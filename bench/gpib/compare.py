"""The GPIB layer: a 65 536-word block read through the TCP driver on loopback (its rate in
MB/s goes to stderr), the latency of a text exchange like "IELaunch", and the block read on
the built-in simulated board. No peer."""
import json
import subprocess
import sys

CASES = {
    "BM_TcpBlockRead65536Words": "gpib_tcp_block_read_65536_words",
    "BM_TcpLaunchExchange": "gpib_tcp_ielaunch_exchange",
    "BM_SimBlockRead65536Words": "gpib_sim_block_read_65536_words",
}
SCALE = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}


def run(build):
    exe = build / "bin" / "bench_gpib"
    out = subprocess.run([str(exe), "--benchmark_repetitions=7",
                          "--benchmark_report_aggregates_only=true",
                          "--benchmark_format=json"], capture_output=True, text=True,
                         check=True).stdout
    results = []
    for b in json.loads(out)["benchmarks"]:
        if b.get("aggregate_name") != "median":
            continue
        name = b["run_name"].split("/")[0]
        if name not in CASES:
            continue
        seconds = b["real_time"] * SCALE[b["time_unit"]]
        if "bytes_per_second" in b:
            print(f"{CASES[name]}: {b['bytes_per_second'] / 1e6:.0f} MB/s", file=sys.stderr)
        results.append((CASES[name], seconds, "none", 0.0))
    return results
