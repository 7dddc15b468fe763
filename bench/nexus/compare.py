"""NeXus files: a 2048 x 2048 map written and read by the program (HDF5 and HDF4) beside
h5py writing and reading the same array with the same compression, in the same run; and a
curve read out of a group of 3000 members beside h5py looking at the same members (target:
at most 2x); and a 64 x 64 read while the program holds 4 GiB beside the same read holding
nothing (target: at most 1.2x)."""
import json
import os
import statistics
import subprocess
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
PYTHON = "/usr/bin/python3"  # Debian's, which has h5py
RUNS = 3    # per round
ROUNDS = 3  # ours and the peer take turns, so both see the same load on a shared machine


def ours(build, scratch, times):
    env = dict(os.environ, KESTREL_BENCH_DIR=scratch)
    out = subprocess.run([str(build / "bin" / "bench_nexus"), "--benchmark_format=json",
                          f"--benchmark_repetitions={RUNS}", "--benchmark_min_time=0.3"],
                         env=env, capture_output=True, text=True, check=True).stdout
    for b in json.loads(out)["benchmarks"]:
        if b.get("run_type", "iteration") != "iteration":
            continue
        name = b["run_name"].split("/")[0]
        times.setdefault(name, []).append(b["real_time"] / 1000.0)  # ms -> s


def peer(scratch, times):
    out = subprocess.run([PYTHON, str(HERE / "peer_h5py.py"), os.path.join(scratch, "peer.h5"),
                          str(RUNS)], capture_output=True, text=True, check=True).stdout
    for name, seconds in json.loads(out).items():
        times.setdefault(name, []).append(seconds)


def run(build):
    ours_times, peer_times = {}, {}
    with tempfile.TemporaryDirectory() as scratch:
        for _ in range(ROUNDS):
            ours(Path(build), scratch, ours_times)
            peer(scratch, peer_times)
    o = {k: statistics.median(v) for k, v in ours_times.items()}
    p = {k: statistics.median(v) for k, v in peer_times.items()}
    # HDF5 files of the NeXus library shuffle the bytes before deflate; HDF4 files deflate only.
    shuffle, deflate = "h5py_shuffle_deflate6", "h5py_deflate6"
    return [
        ("nexus_write_2048_hdf5", o["BM_WriteHdf5"], shuffle, p["shuffle_write"]),
        ("nexus_read_2048_hdf5_new_spectrum", o["BM_ReadHdf5"], shuffle, p["shuffle_read"]),
        ("nexus_read_2048_hdf5_same_size", o["BM_ReadHdf5Existing"], shuffle, p["shuffle_read"]),
        ("nexus_write_2048_hdf4", o["BM_WriteHdf4"], deflate, p["deflate_write"]),
        ("nexus_read_2048_hdf4_new_spectrum", o["BM_ReadHdf4"], deflate, p["deflate_read"]),
        ("nexus_read_2048_hdf4_same_size", o["BM_ReadHdf4Existing"], deflate, p["deflate_read"]),
        ("nexus_read_3000_members_hdf5", o["BM_ReadManyMembersHdf5"], "h5py_members_marks",
         p["many_read"]),
        # Target 1.2: the helper is started, not forked, so the memory held does not count.
        ("nexus_read_64_holding_4gib", o["BM_Read64Holding4GiB"], "same_read_holding_nothing",
         o["BM_Read64"]),
    ]
