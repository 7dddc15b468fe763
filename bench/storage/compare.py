"""What spectra cost beside what their data cost: memory per point and new results.

Each figure is printed beside its target:
- storage_read_<file>: the resident bytes per point that reading a 2048 x 2048 map adds to a
  fresh process (a spectrum file ".2D", whose mon is 1 everywhere, target 8.1; an old-version
  full-points file ".spe" whose mon differs from point to point, target 16.1), as lines
  "MEASURE <case> value=<v> unit=B/point target=<t> met=<yes|no>";
- storage_seq_60_maps: the peak resident size of kestrel-seq reading 60 maps of 2048 x 2048
  from spectrum files (target 4.5 GiB), as a MEASURE line in GiB;
- storage_new_<op>_<n>: a new result made on one thread (OMP_NUM_THREADS=1), fresh pages
  included, against a user's numpy computing the same values into new arrays: add with mon
  per point (numpy adds z and mon), add with mon constant (numpy adds z) and a multiply by a
  number with mon constant (numpy's a * s on z), at 2048 x 2048 and 4096 x 4096, target
  ratio 1.0; BENCH lines ending "target=1". Each result is freed as the next one is made (a
  user rebinding a name), so ours reuses the memory of the last; the cases ending _fresh keep
  every result, so that each one is made in fresh memory on both sides.

Run as `/usr/bin/python3 bench/storage/compare.py [BUILD]` (default build/); any build whose
module and kestrel-seq it finds is measured, so an older build gives the figures before.
"""
import json
import os
import pathlib
import resource
import statistics
import subprocess
import sys
import tempfile
import time

N = 2048
SIZES = (2048, 4096)
REPEAT = 7
MAPS = 60
GIB = 1 << 30
ROOT = pathlib.Path(__file__).resolve().parents[2]


def _env(build, threads=None):
    env = dict(os.environ, PYTHONPATH=str(build / "python"))
    if threads:
        env["OMP_NUM_THREADS"] = str(threads)
    return env


def _worker(build, *args, threads=None):
    """Runs this script's worker mode in a fresh interpreter; its JSON answer."""
    out = subprocess.run([sys.executable, __file__, "--worker", *map(str, args)],
                         env=_env(build, threads), capture_output=True, text=True, check=True)
    return json.loads(out.stdout)


def _resident():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def worker_read(path, small):
    import gc

    import kestrel
    kestrel.read(small)  # what the first read of a format costs once, whatever the size
    gc.collect()
    before = _resident()
    s = kestrel.read(path)
    gc.collect()
    return {"bytes_per_point": (_resident() - before) / (s.nx * s.ny * s.nz)}


def worker_new(case, n, fresh=False):
    """Median seconds of our new result and of numpy's, taking turns; with fresh, every result
    is kept, so that each is made in memory never used before."""
    import gc

    import numpy as np

    import kestrel
    rng = np.random.default_rng(3)
    za, zb = rng.random((n, n)), rng.random((n, n))
    a, b = kestrel.Spectrum.from_arrays(za), kestrel.Spectrum.from_arrays(zb)
    ma = mb = None
    if case == "add_mon_per_point":
        ma, mb = rng.uniform(0.5, 2, (n, n)), rng.uniform(0.5, 2, (n, n))
        a.mon[:, :, 0] = ma
        b.mon[:, :, 0] = mb
        gc.collect()  # no array of the fields stays in use
        ours, peer = (lambda: a + b), (lambda: (za + zb, ma + mb))
    elif case == "add_mon_constant":
        ours, peer = (lambda: a + b), (lambda: za + zb)
    else:
        ours, peer = (lambda: a * 2.5), (lambda: za * 2.5)
    times = {"ours": [], "peer": []}
    kept = {"ours": [], "peer": []}  # the last result (freed as the next one is made) or all

    def timed(side, fn):
        if not fresh:
            kept[side].clear()
        t0 = time.perf_counter()
        result = fn()
        elapsed = time.perf_counter() - t0
        kept[side].append(result)
        return elapsed

    for side, fn in (("ours", ours), ("peer", peer)):
        timed(side, fn)  # warm-up
    for _ in range(REPEAT):
        for side, fn in (("ours", ours), ("peer", peer)):
            times[side].append(timed(side, fn))
    return {side: statistics.median(t) for side, t in times.items()}


def _maps(build, folder, n=N, stem="map"):
    """n x n map files: a spectrum file and an old-version file with mon per point."""
    code = f"""
import numpy as np, kestrel
rng = np.random.default_rng(1)
s = kestrel.Spectrum.from_arrays(rng.random(({n}, {n})) * 1000, name="M")
s.typx, s.typy = "deg", "deg"
kestrel.write(s, {str(folder / (stem + ".2D"))!r})
s.mon[...] = rng.uniform(0.5, 2, s.mon.shape)
print(kestrel.write(s, {str(folder / stem)!r}, "old"))
"""
    out = subprocess.run([sys.executable, "-c", code], env=_env(build), capture_output=True,
                         text=True, check=True).stdout
    return folder / (stem + ".2D"), pathlib.Path(out.strip().splitlines()[-1])


def _seq_resident(build, folder, path):
    """Peak resident bytes of kestrel-seq reading MAPS maps (the demonstration maps replaced)."""
    names = ["ACUP", "ACDOWN", "PROJ"] + [f"M{k}" for k in range(MAPS - 3)]
    seq = folder / "maps.seq"
    seq.write_text("".join(f'openspectre[2,"{path}","{name}"];\n' for name in names))
    home = folder / "home"
    home.mkdir(exist_ok=True)
    env = dict(os.environ, HOME=str(home), XDG_CONFIG_HOME=str(home / ".config"))
    p = subprocess.Popen([str(build / "bin" / "kestrel-seq"), "--experiment-dir",
                          str(folder / "exp"), str(seq)], env=env, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE)
    _, status, usage = os.wait4(p.pid, 0)
    if status != 0:
        raise RuntimeError(f"kestrel-seq failed: {p.stderr.read().decode()}")
    return usage.ru_maxrss * 1024


def measure(case, value, unit, target):
    met = "yes" if value <= target else "no"
    return f"MEASURE {case} value={value:.4g} unit={unit} target={target:g} met={met}"


def run(build):
    """Prints the MEASURE lines; returns the BENCH rows of the new results."""
    sys.path.insert(0, str(ROOT / "bench"))
    from benchlib import row
    rows = []
    with tempfile.TemporaryDirectory() as tmp:
        folder = pathlib.Path(tmp)
        two_d, spe = _maps(build, folder)
        small = _maps(build, folder, 16, "small")
        for name, path, warm, target in (("2d", two_d, small[0], 8.1),
                                         ("spe", spe, small[1], 16.1)):
            figures = [_worker(build, "read", path, warm)["bytes_per_point"] for _ in range(5)]
            print(measure(f"storage_read_{name}_{N}", statistics.median(figures), "B/point",
                          target), flush=True)
        print(measure(f"storage_seq_{MAPS}_maps", _seq_resident(build, folder, two_d) / GIB,
                      "GiB", 4.5), flush=True)
    for case in ("add_mon_per_point", "add_mon_constant", "scalar_multiply_mon_constant"):
        for n in SIZES:
            for fresh in (False, True):
                t = _worker(build, "new", case, n, int(fresh), threads=1)
                name = f"storage_new_{case}_{n}" + ("_fresh" if fresh else "")
                rows.append(row(name, t["ours"], "numpy", t["peer"], t["ours"], target=1.0))
    return rows


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--worker":
        kind, args = sys.argv[2], sys.argv[3:]
        answer = (worker_read(args[0], args[1]) if kind == "read" else
                  worker_new(args[0], int(args[1]), bool(int(args[2]))))
        print(json.dumps(answer))
        return
    sys.path.insert(0, str(ROOT / "bench"))
    from benchlib import line
    build = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else ROOT / "build"
    for r in run(build):
        print(line(*r), flush=True)


if __name__ == "__main__":
    main()
