"""The Python module against numpy doing the same work in the same run, and the batch example
on Dask.

Cases (2048 x 2048 spectra):
- python_add: a + b, a new spectrum (z and mon summed, x, y, lt copied), against the same five
  new numpy arrays;
- python_circular_sum: kestrel.circular_sum around the centre with step 1, against numpy's
  rings (bincount) over the same points;
- python_read_2048: kestrel.read of a spectrum file, against numpy.fromfile building the five
  point arrays.
Each case alternates ours and numpy over three rounds, each side keeping its median.

Then examples/batch_reduce.py's reduction on 200 runs of 256 x 256 on a local cluster of 1, 2,
4 and 8 workers (one thread each): python_batch_<n>workers gives the time per run file of the
whole batch once the cluster runs (peer none); the speed-up over one worker goes to stderr.
"""
import os
import pathlib
import statistics
import sys
import tempfile
import time

import numpy as np
from benchlib import median_time

N = 2048
REPEAT = 5
BATCH_RUNS = 200
BATCH_SIDE = 256
WORKERS = (1, 2, 4, 8)
ROOT = pathlib.Path(__file__).resolve().parents[2]


def spectra(kestrel):
    rng = np.random.default_rng(1)
    i, j = np.meshgrid(np.arange(N, dtype=float), np.arange(N, dtype=float), indexing="ij")
    a = kestrel.Spectrum.from_arrays(2.0 + np.sin(0.001 * (i * N + j)))
    a.mon[...] = rng.uniform(0.5, 2, a.mon.shape)
    b = kestrel.Spectrum.from_arrays(rng.random((N, N)))
    return a, b


def numpy_add(a, b):
    az, bz, am, bm, ax, ay, alt = a.z, b.z, a.mon, b.mon, a.x, a.y, a.lt
    return lambda: (az + bz, am + bm, ax.copy(), ay.copy(), alt.copy())


def numpy_circular(a):
    x, y, z = a.x.ravel(), a.y.ravel(), a.z.ravel()

    def run():
        r = np.sqrt((x - 1024) ** 2 + (y - 1024) ** 2)
        bins = np.rint(r).astype(np.int64)
        count = np.bincount(bins)
        sums = np.bincount(bins, weights=z)
        m = int(np.rint(r.max()))
        return (sums / np.maximum(count, 1))[:m], np.rint(np.arange(m, dtype=float))
    return run


def numpy_read(path):
    def run():
        head = np.fromfile(path, dtype=np.uint8, count=328)
        nx, ny, nz, nb = head[288:304].view("<i4")
        d = 8 * (62 + int(np.round(nb * 3.7)))
        data = np.fromfile(path, dtype="<f8", offset=d)
        ax, ay, alt = data[:nx], data[nx:nx + ny], data[nx + ny:nx + ny + nz]
        shape = (nx, ny, nz)
        z = data[nx + ny + nz:].reshape(shape).copy()
        x = np.broadcast_to(ax[:, None, None], shape).copy()
        y = np.broadcast_to(ay[None, :, None], shape).copy()
        lt = np.broadcast_to(alt[None, None, :], shape).copy()
        return np.ones(shape), x, y, lt, z
    return run


def side_by_side(case, ours, peer_name, peer):
    mine, theirs = [], []
    for _ in range(3):
        mine.append(median_time(ours, REPEAT))
        theirs.append(median_time(peer, REPEAT))
    return case, statistics.median(mine), peer_name, statistics.median(theirs)


def make_runs(kestrel, folder):
    rng = np.random.default_rng(2)
    c = BATCH_SIDE / 2 - 0.5
    i, j = np.meshgrid(np.arange(BATCH_SIDE), np.arange(BATCH_SIDE), indexing="ij")
    image = 300 / (1 + (np.hypot(i - c, j - c) / 6) ** 2) + 2
    files = []
    for n in range(BATCH_RUNS):
        s = kestrel.Spectrum.from_arrays(rng.poisson(image).astype(float))
        s.typx = s.typy = "raw"
        s.monitor = 1e5 + n
        files.append(pathlib.Path(folder) / f"run{n:03d}.2D")
        kestrel.write(s, files[-1])
    return files


def batch_cases(kestrel, folder):
    sys.path.insert(0, str(ROOT / "examples"))  # the workers import the example's functions
    import batch_reduce
    from dask.distributed import Client, LocalCluster

    files = make_runs(kestrel, folder)
    params = dict(batch_reduce.DEFAULTS, x0=BATCH_SIDE / 2 - 0.5, y0=BATCH_SIDE / 2 - 0.5,
                  nbins=100)
    rows, first = [], None
    for workers in WORKERS:
        out = pathlib.Path(folder) / f"out{workers}"
        out.mkdir()
        t0 = time.perf_counter()
        with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                          dashboard_address=None, local_directory=folder) as cluster, \
                Client(cluster) as client:
            started = time.perf_counter() - t0
            batch_reduce.reduce_folder(client, files[:2 * workers], out, params)  # warm-up
            t0 = time.perf_counter()
            results, failures = batch_reduce.reduce_folder(client, files, out, params)
            per_file = (time.perf_counter() - t0) / len(files)
        assert len(results) == len(files) and not failures, failures
        first = first or per_file
        print(f"python_batch_{workers}workers: {per_file * 1e3:.2f} ms per run, speed-up "
              f"{first / per_file:.2f} over 1 worker (cluster started in {started:.1f} s)",
              file=sys.stderr, flush=True)
        rows.append((f"python_batch_{workers}workers", per_file, "none", 0.0))
    return rows


def run(build):
    sys.path.insert(0, str(build / "python"))
    import kestrel

    a, b = spectra(kestrel)
    rows = [side_by_side("python_add", lambda: a + b, "numpy", numpy_add(a, b)),
            side_by_side("python_circular_sum", lambda: kestrel.circular_sum(a, 1024, 1024, 1),
                         "numpy", numpy_circular(a))]
    with tempfile.TemporaryDirectory(dir=os.environ.get("TMPDIR")) as folder:
        path = os.path.join(folder, "big.2D")
        kestrel.write(a, path)
        rows.append(side_by_side("python_read_2048", lambda: kestrel.read(path),
                                 "numpy.fromfile+fields", numpy_read(path)))
        del a, b
        rows += batch_cases(kestrel, folder)
    return rows


if __name__ == "__main__":
    root = pathlib.Path(__file__).resolve().parents[2]
    sys.path.insert(0, str(root / "bench"))
    build = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else root / "build"
    for case, o, peer, p in run(build):
        ratio = o / p if p > 0 else 0
        print(f"BENCH {case} ours_s={o:.6g} peer={peer} peer_s={p:.6g} ratio={ratio:.3g}")
