#!/usr/bin/python3
"""Small-angle scattering reduction of every run file of a folder, spread over a Dask cluster.

    examples/batch_reduce.py FOLDER --out OUT [--scheduler ADDRESS] [--workers N] [options]

Each run file of FOLDER (any format that kestrel.read reads, chosen by its extension) goes
through the steps of examples/reduction.seq: read the image, normalise it to --monitor
monitor counts, mask a sector around the beam-stop holder and average it over rings of
momentum transfer q (the small-angle sum). Each run gives OUT/<run stem>.txt, the curve I(q)
as the program's column text; once every run is done, OUT/summary.nxs holds all curves, one
NXdata group per run inside the NXentry "summary". The files this script writes are never
taken as runs, also when OUT is FOLDER, and a run is never overwritten by its result.

The runs are sent to the workers in chunks of several files, chosen from the files' sizes so
that each task is long enough for the scheduling to cost little beside it, with a few tasks
per worker so that the work stays balanced; a progress bar on stderr follows them (--quiet
hides it).

Without --scheduler the tasks run on a local cluster of single-threaded worker processes,
by default one per CPU this process may use (os.sched_getaffinity), or --workers of them.
With --scheduler ADDRESS (for example tcp://10.0.0.5:8786) the same tasks run on an existing
Dask cluster, whose workers must be able to import kestrel (installed with pip or
`cmake --install`, or PYTHONPATH=build/python) and must see FOLDER and OUT at the same paths;
a worker that cannot import kestrel is named on stderr and gets no runs.

The reduction parameters are options; their defaults are the values of examples/reduction.seq.
Exit status: 0 when every run was reduced, 1 when some could not be (each is named on stderr,
the others are written all the same) or no worker can import kestrel, 2 for bad usage.
"""
import argparse
import contextlib
import os
import pathlib
import shutil
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent

try:
    import kestrel
except ImportError:  # run from a source tree: the module built into build/python
    sys.path.insert(0, str(ROOT / "build" / "python"))
    import kestrel

# The steps and values of examples/reduction.seq.
DEFAULTS = {
    "monitor": 1e6,       # NormMoniSpectre2D[1000000, ...]
    "x0": 31.5,           # direct beam: column ...
    "y0": 30.0,           # ... and row
    "sector_angle": 0.0,  # MasqueSecteur[MASK, x0, y0, 0, 30]: the beam-stop holder
    "sector_width": 30.0,
    "nbins": 40,          # SommeDNPA[NORM, "IQ", MASK, x0, y0, 40, 6, 0.5, 200]
    "wavelength": 6.0,    # angstrom
    "delta": 0.5,         # pixel size, cm
    "distance": 200.0,    # sample to detector, cm
}


def comment_of(path, monitor):
    """The comment line of a run's I(q) file."""
    return f"I(q) of {pathlib.Path(path).name} per {monitor:g} monitor"


def reduce_run(path, out, params):
    """Reduces one run file, writes OUT/<stem>.txt and returns (stem, q, I, conditions), or
    (stem, None, message) when the run cannot be reduced."""
    import kestrel  # on the worker

    path = pathlib.Path(path)
    try:
        run = kestrel.read(path)
        if run.monitor == 0:
            raise ValueError(f"{path}: the monitor is 0, the run cannot be normalised")
        norm = run * (params["monitor"] / run.monitor)
        norm.monitor = params["monitor"]
        norm.name = "NORM"
        # The mask holds 1 where pixels count (reduction.seq builds it as NORM * 0 + 1).
        mask = kestrel.Spectrum(norm.nx, norm.ny, name="MASK")
        mask.z[...] = 1.0
        kestrel.mask_sector(mask, params["x0"], params["y0"], params["sector_angle"],
                            params["sector_width"])
        iq = kestrel.small_angle_sum(norm, mask, params["x0"], params["y0"], params["nbins"],
                                     params["wavelength"], params["delta"], params["distance"],
                                     name=path.stem)
        iq.comment = comment_of(path, params["monitor"])
        kestrel.write(iq, result_path(path, out), "ascii")
        return path.stem, iq.x.ravel().copy(), iq.z.ravel().copy(), iq.conditions
    except (OSError, ValueError) as e:
        return path.stem, None, str(e)


def reduce_chunk(paths, out, params):
    """One task: reduce_run of each file of the chunk, in order. On a worker that cannot
    import kestrel every run of the chunk fails with a message naming the worker."""
    try:
        import kestrel  # noqa: F401
    except ImportError as e:
        where = worker_name()
        return [(pathlib.Path(p).stem, None, f"worker {where} cannot import kestrel: {e}")
                for p in paths]
    return [reduce_run(p, out, params) for p in paths]


def worker_name():
    """The name and address of the Dask worker running the caller ("?" outside a worker)."""
    try:
        from distributed import get_worker
        w = get_worker()
        return f"{w.name} ({w.address})" if str(w.name) != w.address else w.address
    except (ImportError, ValueError):
        return "?"


def kestrel_on_worker():
    """Run on each worker: None when it can import kestrel, else why not."""
    try:
        import kestrel  # noqa: F401
        return None
    except ImportError as e:
        return str(e)


def result_path(run, out):
    return pathlib.Path(out) / f"{pathlib.Path(run).stem}.txt"


SUMMARY = "summary.nxs"


def run_files(folder, out=None):
    """The files of folder that kestrel.read reads by their extension, sorted by name, less
    what this script writes into out: the summary, and the result of a run that is there
    too (run7.txt beside run7.2D)."""
    extensions = {e for _, exts, readable, _, _ in kestrel.formats() if readable for e in exts}
    files = sorted(p for p in pathlib.Path(folder).iterdir()
                   if p.is_file() and p.suffix[1:].lower() in extensions)
    if out is None or not same_folder(folder, out):
        return files
    # The result of another run (run7.txt of run7.2D); a lone run7.txt stays a run, and
    # reduce_folder refuses to write its result over it.
    results = {}
    for f in files:
        results.setdefault(result_path(f, out).resolve(), set()).add(f.resolve())
    summary = (pathlib.Path(out) / SUMMARY).resolve()
    return [f for f in files
            if f.resolve() != summary and not results.get(f.resolve(), set()) - {f.resolve()}]


def same_folder(a, b):
    a, b = pathlib.Path(a), pathlib.Path(b)
    return a.exists() and b.exists() and os.path.samefile(a, b)


def chunks(files, workers, tasks_per_worker=4):
    """The files in consecutive chunks of about equal size in bytes: tasks_per_worker chunks
    per worker (fewer when there are fewer files), so that a slow or late worker delays the
    batch by little while each task holds many small files."""
    if not files:
        return []
    count = min(len(files), workers * tasks_per_worker)
    if count == len(files):
        return [[f] for f in files]
    sizes = [max(f.stat().st_size, 1) for f in files]
    target = sum(sizes) / count
    out, current, held = [], [], 0
    for f, size in zip(files, sizes):
        current.append(f)
        held += size
        # Cut where the bytes so far reach the next multiple of the target.
        if held >= target * (len(out) + 1) and len(out) < count - 1:
            out.append(current)
            current = []
    if current:
        out.append(current)
    return out


class SummaryWriter:
    """Every curve into one NeXus (HDF5) file, written as the curves arrive and replacing
    path only once it is complete."""

    def __init__(self, path, params):
        import h5py

        self.path = pathlib.Path(path)
        self.part = self.path.with_name(self.path.name + ".part")
        self.file = h5py.File(self.part, "w")
        self.entry = self.file.create_group("summary")
        self.entry.attrs["NX_class"] = "NXentry"
        self.entry["title"] = "I(q) of every run, per %g monitor" % params["monitor"]

    def add(self, stem, q, intensity, conditions):
        data = self.entry.create_group(stem)
        data.attrs.update({"NX_class": "NXdata", "signal": "I", "axes": "q"})
        data.create_dataset("q", data=q).attrs["units"] = "1/angstrom"
        signal = data.create_dataset("I", data=intensity)
        for name, value in conditions:
            signal.attrs[name] = value

    def finish(self, first_stem):
        if first_stem is not None:
            self.entry.attrs["default"] = first_stem
        self.file.attrs["default"] = "summary"
        self.file.close()
        os.replace(self.part, self.path)

    def abandon(self):
        self.file.close()
        self.part.unlink(missing_ok=True)


def usable_workers(client):
    """The addresses of the workers that can import kestrel; the others are named on stderr."""
    usable = []
    names = {address: info.get("name", address)
             for address, info in client.scheduler_info()["workers"].items()}
    for address, problem in sorted(client.run(kestrel_on_worker).items()):
        if problem is None:
            usable.append(address)
        else:
            name = names.get(address, address)
            label = f"{name} ({address})" if str(name) != address else address
            print(f"batch_reduce: worker {label} cannot import kestrel ({problem}); it gets "
                  "no runs", file=sys.stderr)
    return usable


def reduce_folder(client, files, out, params, progress=False):
    """Reduces the files on the Dask client's workers that can import kestrel, in chunks;
    returns (results, failures) sorted by stem, results as (stem, q, I, conditions) and
    failures as (stem, message). Writes OUT/summary.nxs."""
    failures = []
    for f in files:
        if result_path(f, out).resolve() == f.resolve():
            failures.append((f.stem, f"{f}: its result would replace the run; give --out "
                                     "another folder"))
    files = [f for f in files if result_path(f, out).resolve() != f.resolve()]
    workers = usable_workers(client)
    if not workers:
        raise RuntimeError("no worker of the cluster can import kestrel")
    futures = client.map(reduce_chunk, [[str(f) for f in c] for c in chunks(files, len(workers))],
                         out=str(out), params=params, workers=workers, pure=False)
    if progress and futures:
        from distributed import progress as progress_bar
        with contextlib.redirect_stdout(sys.stderr):  # the bar on stderr, the summary on stdout
            progress_bar(futures)
        print(file=sys.stderr)
    from distributed import as_completed

    # The summary is written here while the workers go on with the other chunks.
    writer = SummaryWriter(pathlib.Path(out) / SUMMARY, params)
    results = []
    try:
        for future in as_completed(futures):
            for outcome in future.result():
                if outcome[1] is None:
                    failures.append((outcome[0], outcome[2]))
                else:
                    writer.add(*outcome)
                    results.append(outcome)
    except BaseException:
        writer.abandon()
        raise
    results.sort(key=lambda r: r[0])
    writer.finish(results[0][0] if results else None)
    return results, sorted(failures)


def parse_arguments(argv):
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("folder", type=pathlib.Path, help="folder of the run files")
    p.add_argument("--out", type=pathlib.Path, required=True, help="folder of the results")
    p.add_argument("--scheduler", help="address of an existing Dask scheduler")
    p.add_argument("--workers", type=int, default=len(os.sched_getaffinity(0)),
                   help="worker processes of the local cluster (default: the CPUs this "
                        "process may use, %(default)d)")
    p.add_argument("--quiet", action="store_true", help="no progress bar")
    p.add_argument("--monitor", type=float, default=DEFAULTS["monitor"],
                   help="monitor counts the runs are normalised to (default %(default)g)")
    p.add_argument("--x0", type=float, default=DEFAULTS["x0"],
                   help="column of the direct beam (default %(default)g)")
    p.add_argument("--y0", type=float, default=DEFAULTS["y0"],
                   help="row of the direct beam (default %(default)g)")
    p.add_argument("--sector-angle", type=float, default=DEFAULTS["sector_angle"],
                   help="centre angle of the masked sector, degrees (default %(default)g)")
    p.add_argument("--sector-width", type=float, default=DEFAULTS["sector_width"],
                   help="width of the masked sector, degrees (default %(default)g)")
    p.add_argument("--nbins", type=int, default=DEFAULTS["nbins"],
                   help="bins of q (default %(default)d)")
    p.add_argument("--wavelength", type=float, default=DEFAULTS["wavelength"],
                   help="wavelength, angstrom (default %(default)g)")
    p.add_argument("--delta", type=float, default=DEFAULTS["delta"],
                   help="pixel size (default %(default)g)")
    p.add_argument("--distance", type=float, default=DEFAULTS["distance"],
                   help="sample-to-detector distance, unit of the pixel size (default %(default)g)")
    args = p.parse_args(argv)
    if args.workers < 1:
        p.error("--workers must be at least 1")
    if not args.folder.is_dir():
        p.error(f"{args.folder} is not a folder")
    params = {k: getattr(args, k) for k in DEFAULTS}
    return args, params


def main(argv=None):
    args, params = parse_arguments(argv)
    files = run_files(args.folder, args.out)
    stems = {}
    for f in files:
        stems.setdefault(f.stem, []).append(f.name)
    clashes = [names for names in stems.values() if len(names) > 1]
    if clashes:
        print("batch_reduce: runs that would write the same result file: " +
              "; ".join(", ".join(n) for n in clashes), file=sys.stderr)
        return 2
    args.out.mkdir(parents=True, exist_ok=True)

    from dask.distributed import Client, LocalCluster

    progress = not args.quiet
    try:
        if args.scheduler:
            with Client(args.scheduler) as client:
                results, failures = reduce_folder(client, files, args.out, params, progress)
        else:
            scratch = tempfile.mkdtemp(prefix="batch_reduce-")
            try:
                with LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                                  dashboard_address=None, local_directory=scratch) as cluster, \
                        Client(cluster) as client:
                    results, failures = reduce_folder(client, files, args.out, params, progress)
            finally:
                shutil.rmtree(scratch, ignore_errors=True)
    except RuntimeError as e:
        print(f"batch_reduce: {e}", file=sys.stderr)
        return 1

    for stem, message in failures:
        print(f"batch_reduce: {stem}: {message}", file=sys.stderr)
    print(f"{len(results)} runs reduced into {args.out}"
          + (f", {len(failures)} could not be" if failures else ""))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
