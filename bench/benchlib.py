"""Timing helpers shared by the bench/<area>/compare.py scripts.

Every comparison is measured three ways, in alternation so that all see the same load on a
shared machine: our code with its threads, our code on one thread (OMP_NUM_THREADS=1, which
every loop of the program honours, file readers included) and the peer (numpy and friends
are single-threaded). Bandwidth-bound cases also get a floor: the bytes the case must move
divided by the bandwidth that a small streaming kernel (bench/stream) measures in the same
run. An area's run() returns rows made by row() below.
"""
import json
import os
import statistics
import subprocess
import time

SCALE = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
ROUNDS = 3
# The pause before a one-off call: long enough for idle OpenMP workers to go to sleep.
IDLE_SECONDS = 0.3


def median_time(fn, repeat=5, idle=0.0):
    """Median wall time of fn over repeat calls, after one warm-up call; with idle, each timed
    call follows a pause of that many seconds."""
    fn()
    times = []
    for _ in range(repeat):
        if idle:
            time.sleep(idle)
        t0 = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t0)
    return statistics.median(times)


def _run_name(name):
    parts = [p for p in name.split("/")
             if p != "real_time" and not p.startswith(("min_time:", "iterations:", "repeats:"))]
    return "/".join(parts)


def gbench(exe, filter=None, repeat=3, threads=None, env=None, min_time=None):
    """Median real time in seconds of every Google Benchmark case of exe (matching the regular
    expression filter), by case name without the /real_time, /min_time: and /iterations:
    parts. threads=1 runs it on one thread."""
    args = [str(exe), "--benchmark_format=json", f"--benchmark_repetitions={repeat}",
            "--benchmark_report_aggregates_only=true"]
    if filter:
        args.append(f"--benchmark_filter={filter}")
    if min_time:
        args.append(f"--benchmark_min_time={min_time}")
    run_env = dict(os.environ, **(env or {}))
    if threads:
        run_env["OMP_NUM_THREADS"] = str(threads)
    out = subprocess.run(args, env=run_env, capture_output=True, text=True, check=True).stdout
    found = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("aggregate_name") == "median" or (repeat == 1 and b.get("run_type") == "iteration"):
            found[_run_name(b["run_name"])] = b["real_time"] * SCALE[b["time_unit"]]
    return found


def benchmark_median(exe, bench, repeat=5, threads=None, env=None):
    """Median real time in seconds of the one Google Benchmark case bench of exe."""
    import re
    found = gbench(exe, f"^{re.escape(bench)}(/|$)", repeat, threads, env)
    if bench not in found:
        raise RuntimeError(f"{exe} has no case {bench}")
    return found[bench]


_bandwidth = {}


def bandwidth(build):
    """(one thread, threaded) bytes per second of the streaming kernel, measured once a run."""
    if "one" not in _bandwidth:
        exe = build / "bin" / "stream_bench"
        out = subprocess.run([str(exe), "--benchmark_format=json", "--benchmark_repetitions=5",
                              "--benchmark_report_aggregates_only=true"],
                             capture_output=True, text=True, check=True).stdout
        rates = {}
        for b in json.loads(out)["benchmarks"]:
            if b.get("aggregate_name") == "median":
                rates[_run_name(b["run_name"])] = b["bytes_per_second"]
        _bandwidth["one"] = rates["BM_Triad/threads:0"]
        _bandwidth["threaded"] = rates["BM_Triad/threads:1"]
    return _bandwidth["one"], _bandwidth["threaded"]


def alternate(runners, rounds=ROUNDS):
    """Calls each of runners (name -> function returning seconds) once per round, in turn,
    and returns name -> median seconds."""
    times = {name: [] for name in runners}
    for _ in range(rounds):
        for name, fn in runners.items():
            times[name].append(fn())
    return {name: statistics.median(t) for name, t in times.items()}


def row(case, ours, peer="none", peer_s=0.0, ours1=None, floor_bytes=None, build=None,
        target=None):
    """One result: ours (threaded) and ours1 (one thread) seconds against the peer, and for a
    bandwidth-bound case the floors from floor_bytes (needs build for the bandwidth). target
    is the ratio to the peer that the case must not exceed, printed with it."""
    extra = {}
    if ours1 is not None:
        extra["ours1_s"] = ours1
    if target is not None:
        extra["target"] = target
    if floor_bytes:
        one, threaded = bandwidth(build)
        extra["floor_s"] = floor_bytes / one
        extra["floorN_s"] = floor_bytes / threaded
    return (case, ours, peer, peer_s, extra)


def line(case, ours, peer="none", peer_s=0.0, extra=None):
    """The BENCH line of a result: the fields other tools read first, then the one-thread time
    and its ratio, the floors with our times as multiples of them, and the target ratio."""
    ratio = ours / peer_s if peer_s > 0 else 0
    text = f"BENCH {case} ours_s={ours:.6g} peer={peer} peer_s={peer_s:.6g} ratio={ratio:.3g}"
    extra = extra or {}
    if "ours1_s" in extra:
        one = extra["ours1_s"]
        text += f" ours1_s={one:.6g} ratio1={one / peer_s if peer_s > 0 else 0:.3g}"
    if "floor_s" in extra:
        text += (f" floor_s={extra['floor_s']:.6g} floor_x={extra.get('ours1_s', ours) / extra['floor_s']:.3g}"
                 f" floorN_s={extra['floorN_s']:.6g} floorN_x={ours / extra['floorN_s']:.3g}")
    if "target" in extra:
        text += f" target={extra['target']:.3g}"
    return text
