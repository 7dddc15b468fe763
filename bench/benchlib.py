"""Timing helpers shared by the bench/<area>/compare.py scripts.

Every comparison is measured in alternation so that all see the same load on a shared machine:
our code with its threads, our code on one thread (OMP_NUM_THREADS=1, which every loop of the
program honours, file readers included) and the peer (on one thread, and with as many threads
as ours where it has threads of its own: numexpr, pyFAI). Bandwidth-bound cases also get a
floor: the bytes the case must move divided by the bandwidth that a small streaming kernel
(bench/stream, streaming stores as the program's loops use) measures in the same run. An
area's run() returns rows made by row() below.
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


def stream_rates(build):
    """Bytes per second of the streaming kernel and of memcpy, one thread and threaded
    (BM_Triad/threads:0, BM_Triad/threads:1, BM_Memcpy/...), measured once a run."""
    if not _bandwidth:
        exe = build / "bin" / "stream_bench"
        out = subprocess.run([str(exe), "--benchmark_format=json", "--benchmark_repetitions=5",
                              "--benchmark_report_aggregates_only=true"],
                             capture_output=True, text=True, check=True).stdout
        for b in json.loads(out)["benchmarks"]:
            if b.get("aggregate_name") == "median":
                _bandwidth[_run_name(b["run_name"])] = (b["bytes_per_second"],
                                                        b["real_time"] * SCALE[b["time_unit"]])
    return _bandwidth


def bandwidth(build):
    """(one thread, threaded) bytes per second of the streaming kernel (a = b + s c with
    streaming stores), measured once a run."""
    rates = stream_rates(build)
    return rates["BM_Triad/threads:0"][0], rates["BM_Triad/threads:1"][0]


def alternate(runners, rounds=ROUNDS):
    """Calls each of runners (name -> function returning seconds) once per round, in turn,
    and returns name -> median seconds."""
    times = {name: [] for name in runners}
    for _ in range(rounds):
        for name, fn in runners.items():
            times[name].append(fn())
    return {name: statistics.median(t) for name, t in times.items()}


def row(case, ours, peer="none", peer_s=0.0, ours1=None, floor_bytes=None, build=None,
        target=None, peer1=None, floor_target=None, threads_target=None):
    """One result: ours (threaded) and ours1 (one thread) seconds against the peer (peer_s with
    as many threads as ours, peer1 on one thread when the peer has threads of its own), and for
    a bandwidth-bound case the floors from floor_bytes (needs build for the bandwidth). target
    is the ratio to the peer that the case must not exceed, floor_target the multiple of its
    floors, threads_target the multiple of our one-thread time that our threads may take."""
    extra = {}
    if ours1 is not None:
        extra["ours1_s"] = ours1
    if peer1 is not None:
        extra["peer1_s"] = peer1
    if target is not None:
        extra["target"] = target
    if floor_bytes:
        one, threaded = bandwidth(build)
        extra["floor_s"] = floor_bytes / one
        extra["floorN_s"] = floor_bytes / threaded
        if floor_target is not None:
            extra["floor_target"] = floor_target
    if threads_target is not None:
        extra["threads_target"] = threads_target
    return (case, ours, peer, peer_s, extra)


def line(case, ours, peer="none", peer_s=0.0, extra=None):
    """The BENCH line of a result: the fields other tools read first, then the one-thread times
    and their ratio, the floors with our times as multiples of them, what our threads bring
    (threads_x, ours over ours1) and the targets."""
    ratio = ours / peer_s if peer_s > 0 else 0
    text = f"BENCH {case} ours_s={ours:.6g} peer={peer} peer_s={peer_s:.6g} ratio={ratio:.3g}"
    extra = extra or {}
    if "ours1_s" in extra:
        one = extra["ours1_s"]
        peer1 = extra.get("peer1_s", peer_s)
        if "peer1_s" in extra:
            text += f" peer1_s={peer1:.6g}"
        text += f" ours1_s={one:.6g} ratio1={one / peer1 if peer1 > 0 else 0:.3g}"
    if "floor_s" in extra:
        text += (f" floor_s={extra['floor_s']:.6g} floor_x={extra.get('ours1_s', ours) / extra['floor_s']:.3g}"
                 f" floorN_s={extra['floorN_s']:.6g} floorN_x={ours / extra['floorN_s']:.3g}")
    if "ours1_s" in extra and extra["ours1_s"] > 0:
        text += f" threads_x={ours / extra['ours1_s']:.3g}"
    if "target" in extra:
        text += f" target={extra['target']:.3g}"
    if "floor_target" in extra:
        text += f" floor_target={extra['floor_target']:.3g}"
    if "threads_target" in extra:
        text += f" threads_target={extra['threads_target']:.3g}"
    return text
