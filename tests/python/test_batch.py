"""examples/batch_reduce.py on 40 generated runs with a two-worker local Dask cluster, checked
against the same reduction run by kestrel-seq on the same files."""
import importlib.util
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


def test_only_readable_files_are_runs_and_their_stems_must_differ(tmp_path):
    script = load_script()
    for name in ("a.2D", "b.NXS", "notes.txt", "c.seq", "d.uxd"):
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
