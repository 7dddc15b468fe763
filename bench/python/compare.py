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

Small calls at 64 x 64 (python_small_<op>), each against what a user's numpy holds and
computes: z as a 2D array, 1D axes, mon only where the operation changes it (targets: evaluate
at most 2x numpy doing the same operation, the other operations at most 1.5x). Each is the
median per-call time of many calls in a row, ours and numpy alternating.

Stopping a run (python_stop_<case>): the seconds from SIGINT (Ctrl+C) to KeyboardInterrupt
for run_sequence during "delay[600]" and during a jump loop "LA:goto LA;", against
time.sleep(600) interrupted the same way; python_stop_timeout: how far past its timeout=0.2
a jump loop stops (TimeoutError), against the same overshoot of a plain Python loop that
looks at the clock. Medians of five.

Then examples/batch_reduce.py's reduction on 200 runs of 256 x 256: python_batch_loop is the
plain loop (reduce_run over the files in this process, then the same summary file), python_batch_<n>workers the same files
on a local cluster of n single-threaded workers once it runs (its start-up excluded), with the
plain loop as peer (target: 4 workers at least 2.5x faster, ratio <= 0.4). Time per run file.
"""
import os
import pathlib
import signal
import statistics
import sys
import tempfile
import threading
import time

import numpy as np
from benchlib import median_time

N = 2048
SMALL = 64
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


def per_call(fn, calls):
    t0 = time.perf_counter()
    for _ in range(calls):
        fn()
    return (time.perf_counter() - t0) / calls


def small_side_by_side(case, ours, peer, target, calls=2000, rounds=7):
    """Median per-call seconds of ours and of the user's numpy peer, alternating."""
    ours(), peer()
    mine, theirs = [], []
    for _ in range(rounds):
        mine.append(per_call(ours, calls))
        theirs.append(per_call(peer, calls))
    return (case, statistics.median(mine), "users_numpy", statistics.median(theirs),
            {"target": target})


def small_cases(kestrel):
    rng = np.random.default_rng(4)
    x, y = np.arange(SMALL, dtype=float), 0.5 * np.arange(SMALL)
    za, zb = rng.random((SMALL, SMALL)) + 1, rng.random((SMALL, SMALL)) + 1
    ma, mb = rng.uniform(0.5, 2, (SMALL, SMALL)), rng.uniform(0.5, 2, (SMALL, SMALL))
    a = kestrel.Spectrum.from_arrays(za, x=x, y=y, name="A")
    b = kestrel.Spectrum.from_arrays(zb, x=x, y=y, name="B")
    a.mon[:, :, 0], b.mon[:, :, 0] = ma, mb
    ym = (y >= 5) & (y <= 20)
    xm = (x >= 10) & (x <= 40)
    cx, cy = SMALL / 2, SMALL / 4  # inside the map: x runs 0..63, y 0..31.5

    def rings():
        r = np.hypot(x[:, None] - cx, y[None, :] - cy).ravel()
        bins = np.rint(r).astype(np.int64)
        m = int(np.rint(r.max()))
        return (np.bincount(bins, weights=za.ravel()) / np.maximum(np.bincount(bins), 1))[:m]

    return [
        small_side_by_side("python_small_evaluate", lambda: kestrel.evaluate("D=2*A+50", A=a),
                           lambda: 2 * za + 50, 2.0),
        small_side_by_side("python_small_add", lambda: a + b, lambda: (za + zb, ma + mb), 1.5),
        small_side_by_side("python_small_scalar_add", lambda: a + 2.0, lambda: za + 2.0, 1.5),
        small_side_by_side("python_small_scalar_multiply", lambda: a * 2.0,
                           lambda: (za * 2.0, ma * 2.0), 1.5),
        small_side_by_side("python_small_divide", lambda: a / b,
                           lambda: np.where(zb != 0, za / zb, 0.0), 1.5),
        small_side_by_side("python_small_sqrt", lambda: kestrel.sqrt(a), lambda: np.sqrt(za), 1.5),
        small_side_by_side("python_small_project_x", lambda: kestrel.project_x(a, 5, 20),
                           lambda: za[:, ym].sum(axis=1), 1.5),
        small_side_by_side("python_small_integral", lambda: kestrel.integral(a, (10, 5, 40, 20)),
                           lambda: za[np.ix_(xm, ym)].sum(), 1.5),
        small_side_by_side("python_small_circular_sum",
                           lambda: kestrel.circular_sum(a, cx, cy, 1), rings, 1.5, calls=500),
    ]


def interrupted_after(call, delay=0.2):
    """Seconds from a SIGINT sent delay seconds after call started to KeyboardInterrupt."""
    sent = []

    def send():
        sent.append(time.perf_counter())
        os.kill(os.getpid(), signal.SIGINT)

    timer = threading.Timer(delay, send)
    timer.start()
    try:
        call()
    except KeyboardInterrupt:
        return time.perf_counter() - sent[0]
    finally:
        timer.join()
    raise AssertionError("the call ended before the signal")


def past_timeout(call, timeout=0.2):
    t0 = time.perf_counter()
    try:
        call()
    except TimeoutError:
        return time.perf_counter() - t0 - timeout
    raise AssertionError("the call did not time out")


def stop_cases(kestrel, folder):
    def run(text, **options):
        return lambda: kestrel.run_sequence(text, experiment_dir=folder, **options)

    def loop_with_clock(timeout=0.2):
        start = time.perf_counter()
        while True:
            if time.perf_counter() - start > timeout:
                raise TimeoutError

    def median(measure, *args):
        return statistics.median(measure(*args) for _ in range(5))

    sleep = median(interrupted_after, lambda: time.sleep(600))
    return [("python_stop_delay", median(interrupted_after, run("delay[600];\n")),
             "time.sleep", sleep),
            ("python_stop_goto", median(interrupted_after, run("LA:goto LA;\n")),
             "time.sleep", sleep),
            ("python_stop_timeout", median(past_timeout, run("LA:goto LA;\n", timeout=0.2)),
             "python_loop", median(past_timeout, loop_with_clock))]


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
    loop_out = pathlib.Path(folder) / "loop"
    loop_out.mkdir()

    # The same outputs as the batch: every run's curve and the summary of them all.
    def plain_loop():
        t0 = time.perf_counter()
        summary = batch_reduce.SummaryWriter(loop_out / batch_reduce.SUMMARY, params)
        for f in files:
            summary.add(*batch_reduce.reduce_run(f, loop_out, params))
        summary.finish(files[0].stem)
        return (time.perf_counter() - t0) / len(files)

    plain_loop()  # warm-up
    loop = statistics.median(plain_loop() for _ in range(3))
    print(f"python_batch_loop: {loop * 1e3:.2f} ms per run", file=sys.stderr, flush=True)
    rows = [("python_batch_loop", loop, "none", 0.0)]
    for workers in WORKERS:
        out = pathlib.Path(folder) / f"out{workers}"
        out.mkdir()
        t0 = time.perf_counter()
        with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                          dashboard_address=None, local_directory=folder) as cluster, \
                Client(cluster) as client:
            started = time.perf_counter() - t0
            batch_reduce.reduce_folder(client, files[:2 * workers], out, params)  # warm-up
            times = []
            for _ in range(3):
                t0 = time.perf_counter()
                results, failures = batch_reduce.reduce_folder(client, files, out, params)
                times.append((time.perf_counter() - t0) / len(files))
            per_file = statistics.median(times)
        assert len(results) == len(files) and not failures, failures
        print(f"python_batch_{workers}workers: {per_file * 1e3:.2f} ms per run, "
              f"{loop / per_file:.2f}x faster than the plain loop (cluster started in "
              f"{started:.1f} s, not counted)", file=sys.stderr, flush=True)
        extra = {"target": 0.4} if workers == 4 else {}
        rows.append((f"python_batch_{workers}workers", per_file, "plain_loop", loop, extra))
    return rows


def run(build):
    sys.path.insert(0, str(build / "python"))
    import kestrel

    rows = small_cases(kestrel)
    a, b = spectra(kestrel)
    rows += [side_by_side("python_add", lambda: a + b, "numpy", numpy_add(a, b)),
            side_by_side("python_circular_sum", lambda: kestrel.circular_sum(a, 1024, 1024, 1),
                         "numpy", numpy_circular(a))]
    with tempfile.TemporaryDirectory(dir=os.environ.get("TMPDIR")) as folder:
        path = os.path.join(folder, "big.2D")
        kestrel.write(a, path)
        rows.append(side_by_side("python_read_2048", lambda: kestrel.read(path),
                                 "numpy.fromfile+fields", numpy_read(path)))
        del a, b
        rows += stop_cases(kestrel, folder)
        rows += batch_cases(kestrel, folder)
    return rows


if __name__ == "__main__":
    root = pathlib.Path(__file__).resolve().parents[2]
    sys.path.insert(0, str(root / "bench"))
    build = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else root / "build"
    from benchlib import line
    for case in run(build):
        print(line(*case), flush=True)
