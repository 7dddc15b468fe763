"""examples/batch_reduce.py on 40 generated runs with a two-worker local Dask cluster, checked
against the same reduction run by kestrel-seq on the same files."""
import importlib.util
import os
import subprocess
import sys

import h5py
import numpy as np
import pytest

import kestrel
from conftest import ROOT, run_seq

SCRIPT = ROOT / "examples" / "batch_reduce.py"
RUNS = 40


def load_script():
    spec = importlib.util.spec_from_file_location("batch_reduce", SCRIPT)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def make_run(path, seed):
    """A 64 x 64 detector image around the beam at (31.5, 30), of its own monitor."""
    rng = np.random.default_rng(seed)
    i, j = np.meshgrid(np.arange(64), np.arange(64), indexing="ij")
    r = np.hypot(i - 31.5, j - 30.0)
    s = kestrel.Spectrum.from_arrays(rng.poisson(300 / (1 + (r / (4 + seed % 7)) ** 2) + 2)
                                     .astype(float))
    s.typx = s.typy = "raw"
    s.monitor = 100000.0 + 5000 * seed
    kestrel.write(s, path)


def reference_sequence(files, params, comment_of):
    p = params
    lines = []
    for f in files:
        lines += [f'openspectre[2,"{f}","RUN"];',
                  f'NormMoniSpectre2D[{p["monitor"]:.0f},RUN,"NORM"];',
                  'scalMult2D[0,NORM,"MASK"];', 'scalAdd2D[1,MASK,"MASK"];',
                  f'MasqueSecteur[MASK,{p["x0"]},{p["y0"]},{p["sector_angle"]},'
                  f'{p["sector_width"]}];',
                  f'SommeDNPA[NORM,"IQ",MASK,{p["x0"]},{p["y0"]},{p["nbins"]},'
                  f'{p["wavelength"]},{p["delta"]},{p["distance"]}];',
                  f'saveToASCII1D[IQ,"ref/{f.stem}.txt","{comment_of(f, p["monitor"])}"];']
    return "\n".join(lines) + "\n"


def curve(path):
    """x and z of a column text file written by the ascii writer."""
    rows = [line.split("\t") for line in path.read_text().splitlines()[4:]]
    return np.array([float(r[0]) for r in rows]), np.array([float(r[3]) for r in rows])


def test_batch_gives_what_kestrel_seq_gives(tmp_path):
    runs = tmp_path / "runs"
    runs.mkdir()
    files = [runs / f"run{n:02d}.2D" for n in range(RUNS)]
    for n, f in enumerate(files):
        make_run(f, n)
    script = load_script()
    (tmp_path / "ref").mkdir()
    run_seq(reference_sequence(files, script.DEFAULTS, script.comment_of), tmp_path)

    out = tmp_path / "out"
    done = subprocess.run([sys.executable, str(SCRIPT), str(runs), "--out", str(out),
                           "--workers", "2"], capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    assert f"{RUNS} runs reduced" in done.stdout
    assert "100% Completed" in done.stderr  # the progress bar
    for f in files:
        assert (out / f"{f.stem}.txt").read_bytes() == (tmp_path / "ref" / f"{f.stem}.txt") \
            .read_bytes(), f.stem

    with h5py.File(out / "summary.nxs") as summary:
        entry = summary["summary"]
        assert entry.attrs["NX_class"] == "NXentry"
        assert sorted(entry) == sorted([f.stem for f in files] + ["title"])
        for f in files:
            data = entry[f.stem]
            assert (data.attrs["NX_class"], data.attrs["signal"], data.attrs["axes"]) == (
                "NXdata", "I", "q")
            q, intensity = curve(tmp_path / "ref" / f"{f.stem}.txt")
            np.testing.assert_allclose(data["q"][()], q, rtol=1e-14)
            np.testing.assert_allclose(data["I"][()], intensity, rtol=1e-14)
            assert data["I"].attrs["lambda"] == 6.0
    assert not (out / "summary.nxs.part").exists()


def test_a_run_that_cannot_be_reduced_is_reported(tmp_path):
    script = load_script()
    s = kestrel.Spectrum(64, 64)
    s.typx = "raw"
    kestrel.write(s, tmp_path / "nomonitor.2D")
    stem, result, message = script.reduce_run(tmp_path / "nomonitor.2D", tmp_path,
                                              script.DEFAULTS)
    assert (stem, result) == ("nomonitor", None) and "monitor is 0" in message
    stem, result, message = script.reduce_run(tmp_path / "absent.2D", tmp_path, script.DEFAULTS)
    assert result is None and "absent.2D" in message


def test_results_written_into_the_runs_folder_are_not_taken_as_runs(tmp_path):
    for n in range(3):
        make_run(tmp_path / f"run{n}.2D", n)
    args = [sys.executable, str(SCRIPT), str(tmp_path), "--out", str(tmp_path), "--workers", "1",
            "--quiet"]
    first = subprocess.run(args, capture_output=True, text=True, timeout=300)
    assert first.returncode == 0, first.stderr
    results = {f.name: f.read_bytes() for f in tmp_path.iterdir()}
    assert "summary.nxs" in results and "run2.txt" in results
    again = subprocess.run(args, capture_output=True, text=True, timeout=300)
    assert again.returncode == 0, again.stderr
    assert "3 runs reduced" in again.stdout and "Completed" not in again.stderr
    for name, content in results.items():
        if name != "summary.nxs":  # HDF5 files hold their creation time
            assert (tmp_path / name).read_bytes() == content, name
    with h5py.File(tmp_path / "summary.nxs") as summary:
        assert sorted(summary["summary"]) == ["run0", "run1", "run2", "title"]


def test_a_run_is_never_replaced_by_its_result(tmp_path):
    script = load_script()
    # Column text is a run format: with OUT the runs' folder, curve.txt would be its own result.
    kestrel.write(kestrel.Spectrum.from_arrays(np.arange(4.0)), tmp_path / "curve.txt", "ascii")
    before = (tmp_path / "curve.txt").read_bytes()
    files = [tmp_path / "curve.txt"]
    if script.run_files(tmp_path, tmp_path) != files:
        pytest.skip("column text is not a run format")
    from dask.distributed import Client, LocalCluster
    with LocalCluster(n_workers=1, threads_per_worker=1, processes=False,
                      dashboard_address=None) as cluster, Client(cluster) as client:
        results, failures = script.reduce_folder(client, files, tmp_path, script.DEFAULTS)
    assert results == [] and failures[0][0] == "curve"
    assert "would replace the run" in failures[0][1]
    assert (tmp_path / "curve.txt").read_bytes() == before


def test_chunks_hold_every_file_once_in_order_and_about_equal_bytes(tmp_path):
    script = load_script()
    rng = np.random.default_rng(3)
    files = []
    for n, size in enumerate(rng.integers(1000, 50000, 103)):
        files.append(tmp_path / f"f{n:03d}")
        files[-1].write_bytes(b"\0" * int(size))
    for workers in (1, 3, 8, 200):
        parts = script.chunks(files, workers)
        assert [f for c in parts for f in c] == files
        assert len(parts) <= min(len(files), 4 * workers)
        if len(parts) < len(files):
            assert len(parts) >= 4 * workers - 1
            sizes = [sum(f.stat().st_size for f in c) for c in parts]
            assert max(sizes) < 2.2 * sum(sizes) / len(parts), workers
    assert script.chunks([], 4) == []


def test_workers_default_to_the_cpus_the_process_may_use(tmp_path):
    done = subprocess.run(["taskset", "-c", "0", sys.executable, str(SCRIPT), "--help"],
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert "the CPUs this process may use, 1)" in " ".join(done.stdout.split())


@pytest.mark.filterwarnings("ignore::DeprecationWarning")  # tornado's, in distributed
def test_a_worker_without_kestrel_is_named_and_gets_no_runs(tmp_path):
    from dask.distributed import LocalCluster

    # A worker whose "kestrel" fails to import, as on a node where it is not installed.
    fake = tmp_path / "fake"
    (fake / "kestrel").mkdir(parents=True)
    (fake / "kestrel" / "__init__.py").write_text('raise ImportError("no kestrel here")\n')
    runs, out = tmp_path / "runs", tmp_path / "out"
    runs.mkdir()
    for n in range(4):
        make_run(runs / f"run{n}.2D", n)
    env = dict(os.environ, PYTHONPATH=str(fake))
    with LocalCluster(n_workers=1, threads_per_worker=1, dashboard_address=None,
                      local_directory=str(tmp_path)) as cluster:
        worker = subprocess.Popen([sys.executable, "-m", "distributed.cli.dask_worker",
                                   cluster.scheduler_address, "--name", "bare-node",
                                   "--nthreads", "1", "--no-dashboard"], env=env,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            from dask.distributed import Client
            with Client(cluster.scheduler_address) as client:
                client.wait_for_workers(2, timeout=60)
            done = subprocess.run([sys.executable, str(SCRIPT), str(runs), "--out", str(out),
                                   "--scheduler", cluster.scheduler_address, "--quiet"],
                                  capture_output=True, text=True, timeout=300)
        finally:
            worker.terminate()
            worker.wait(timeout=60)
    assert done.returncode == 0, done.stderr
    assert "worker bare-node (tcp://" in done.stderr and "no kestrel here" in done.stderr
    assert "Traceback" not in done.stderr
    assert "4 runs reduced" in done.stdout


def test_only_readable_files_are_runs_and_their_stems_must_differ(tmp_path):
    script = load_script()
    for name in ("a.2D", "b.NXS", "notes.log", "c.seq", "d.uxd", "e.csv"):
        (tmp_path / name).write_text("")
    assert [f.name for f in script.run_files(tmp_path)] == ["a.2D", "b.NXS", "d.uxd"]
    (tmp_path / "a.nxs").write_text("")
    done = subprocess.run([sys.executable, str(SCRIPT), str(tmp_path), "--out",
                           str(tmp_path / "out")], capture_output=True, text=True)
    assert done.returncode == 2 and "a.2D, a.nxs" in done.stderr


@pytest.mark.filterwarnings("ignore::DeprecationWarning")  # tornado's, in distributed
def test_an_existing_cluster_runs_the_same_reduction(tmp_path):
    from dask.distributed import LocalCluster

    script = load_script()
    runs, direct, out = tmp_path / "runs", tmp_path / "direct", tmp_path / "out"
    runs.mkdir()
    direct.mkdir()
    for n in range(3):
        make_run(runs / f"run{n}.2D", n)
        script.reduce_run(runs / f"run{n}.2D", direct, script.DEFAULTS)
    with LocalCluster(n_workers=1, threads_per_worker=1, dashboard_address=None,
                      local_directory=str(tmp_path)) as cluster:
        done = subprocess.run([sys.executable, str(SCRIPT), str(runs), "--out", str(out),
                               "--scheduler", cluster.scheduler_address],
                              capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    for n in range(3):
        assert (out / f"run{n}.txt").read_bytes() == (direct / f"run{n}.txt").read_bytes()
