"""File readers against numpy on the same bytes, in the same run.

Cases: an image-plate file of 2300 x 2300 read at sampling 4 (575 x 575 points) and one
of 2400 x 2400 at sampling 1; a 2048 x 2048 spectrum file saved and read back. The raw
peer is numpy.fromfile of the bytes the reader needs; the "+fields" peer also builds the
five point arrays (mon, x, y, lt, z) in numpy as our readers must. Saving is compared with
numpy tofile followed by fsync, as our writer flushes the file to disk before renaming it
into place.
"""
import json
import os
import statistics
import subprocess
import tempfile

import numpy as np
from benchlib import median_time, row

REPEATS = 9


def write_image(path, n):
    pixels = (np.arange(n * (n + 1), dtype=np.uint64) * 7).astype(np.uint16)
    pixels.tofile(path)


def mzo_raw(path, n):
    return lambda: np.fromfile(path, dtype="<u2", count=n * (n + 1))


def mzo_fields(path, n, a):
    def run():
        img = np.fromfile(path, dtype="<u2", count=n * (n + 1))[: n * n].reshape(n, n)
        m = n // a
        z = img[a - 1 :: a, a - 1 :: a][:m, :m][:, ::-1].astype(np.float64).ravel()
        x = np.repeat(a * np.arange(m, dtype=np.float64) + 1, m)
        y = np.tile((a * np.arange(m, dtype=np.float64) + 1)[::-1], m)
        mon = np.ones(m * m)
        lt = np.zeros(m * m)
        return mon, x, y, lt, z
    return run


def spectre_raw(path):
    return lambda: np.fromfile(path, dtype=np.uint8)


def spectre_fields(path):
    def run():
        head = np.fromfile(path, dtype=np.uint8, count=328)
        nx, ny, nz, nb = head[288:304].view("<i4")
        d = 8 * (62 + int(np.round(nb * 3.7)))
        data = np.fromfile(path, dtype="<f8", offset=d)
        ax, ay, alt = data[:nx], data[nx : nx + ny], data[nx + ny : nx + ny + nz]
        z = data[nx + ny + nz :].copy()
        shape = (nx, ny, nz)
        x = np.broadcast_to(ax[:, None, None], shape).ravel()
        y = np.broadcast_to(ay[None, :, None], shape).ravel()
        lt = np.broadcast_to(alt[None, None, :], shape).ravel()
        mon = np.zeros(z.size)
        return mon, x, y, lt, z
    return run


def spectre_save(source, target):
    data = np.fromfile(source, dtype=np.uint8)
    def run():
        with open(target, "wb") as f:
            data.tofile(f)
            f.flush()
            os.fsync(f.fileno())
    return run


def _ours(exe, env, threads=None):
    run_env = dict(env)
    if threads:
        run_env["OMP_NUM_THREADS"] = str(threads)
    out = subprocess.run(
        [str(exe), "--benchmark_format=json", f"--benchmark_repetitions={REPEATS}",
         "--benchmark_report_aggregates_only=true"],
        env=run_env, capture_output=True, text=True, check=True).stdout
    found = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("aggregate_name") == "median":
            name = b["run_name"].removeprefix("BM_").removesuffix("/real_time")
            found[name] = b["real_time"] / 1e3  # ms -> s
    return found


def run(build):
    exe = build / "bin" / "files_bench"
    with tempfile.TemporaryDirectory(dir=os.environ.get("TMPDIR")) as folder:
        for n in (2300, 2400):
            write_image(os.path.join(folder, f"plate{n}.image"), n)
        env = dict(os.environ, KESTREL_BENCH_DATA=folder)
        # One program run measures every case; ours (threaded, one thread) and the peers take
        # turns round by round.
        _ours(exe, env)  # also makes big.2D, which the peers read
        big = os.path.join(folder, "big.2D")
        p2300 = os.path.join(folder, "plate2300.image")
        p2400 = os.path.join(folder, "plate2400.image")
        peers = [
            ("mzo_2300_sampling4", "numpy.fromfile", mzo_raw(p2300, 2300)),
            ("mzo_2300_sampling4", "numpy.fromfile+fields", mzo_fields(p2300, 2300, 4)),
            ("mzo_2400_sampling1", "numpy.fromfile", mzo_raw(p2400, 2400)),
            ("mzo_2400_sampling1", "numpy.fromfile+fields", mzo_fields(p2400, 2400, 1)),
            ("spectre_read_2048", "numpy.fromfile", spectre_raw(big)),
            ("spectre_read_2048", "numpy.fromfile+fields", spectre_fields(big)),
            ("spectre_save_2048", "numpy.tofile+fsync",
             spectre_save(big, os.path.join(folder, "numpy.2D"))),
        ]
        ours, ours1, peer_times = [], [], {i: [] for i in range(len(peers))}
        for _ in range(3):
            ours.append(_ours(exe, env))
            ours1.append(_ours(exe, env, threads=1))
            for i, (_, _, fn) in enumerate(peers):
                peer_times[i].append(median_time(fn, REPEATS))
        def med(runs, case):
            return statistics.median(r[case] for r in runs)
        return [row(case, med(ours, case), peer, statistics.median(peer_times[i]),
                    med(ours1, case))
                for i, (case, peer, _) in enumerate(peers)]
