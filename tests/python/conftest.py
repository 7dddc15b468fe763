"""Shared helpers of the Python module's tests: the headless tools and sample spectra.

The tests run with PYTHONPATH holding build/python (set by ctest) and KESTREL_BIN naming the
folder of kestrel-seq and kestrel-convert.
"""
import os
import pathlib
import subprocess

import numpy as np
import pytest

import kestrel

ROOT = pathlib.Path(__file__).resolve().parents[2]
BIN = pathlib.Path(os.environ.get("KESTREL_BIN", ROOT / "build" / "bin"))


def tool(name, *args, cwd=None, check=True):
    """Runs build/bin/<name> with args; the completed process (text output)."""
    r = subprocess.run([str(BIN / name), *map(str, args)], cwd=cwd, capture_output=True,
                       text=True, encoding="utf-8", errors="replace")
    if check and r.returncode != 0:
        raise AssertionError(f"{name} {args} exited with {r.returncode}:\n{r.stdout}\n{r.stderr}")
    return r


def run_seq(text, folder, check=True):
    """Runs the sequence text with kestrel-seq in folder (its log in folder/exp); returns the
    completed process, whose stdout holds the log lines."""
    folder = pathlib.Path(folder)
    path = folder / "test.seq"
    path.write_bytes(text.encode("cp1252"))
    return tool("kestrel-seq", "--experiment-dir", folder / "exp", path, cwd=folder, check=check)


def sample(nx, ny=1, nz=1, seed=0, name="S"):
    """A spectrum with varied values, coordinates, monitors, texts and conditions."""
    rng = np.random.default_rng(seed)
    z = rng.normal(10.0, 5.0, (nx, ny, nz)).round(3)
    s = kestrel.Spectrum.from_arrays(z, x=0.5 * np.arange(nx) - 1.0, y=2.0 * np.arange(ny) + 3.0,
                                     name=name)
    s.lt[...] = np.arange(nz, dtype=float)[None, None, :] * 0.25
    s.mon[...] = rng.uniform(0.5, 2.0, (nx, ny, nz)).round(3)
    s.typx, s.typy, s.typz = "raw", "raw", "lambda"
    s.comment = f"sample {seed}"
    s.monitor = 1000.0 + seed
    s.conditions = [("lambda", 6.0), ("dist Ech/detect", 200.0 + seed)]
    return s


def same_spectrum(a, b, mon=True):
    """Asserts that two spectra hold the same sizes, texts, numbers and points."""
    assert (a.nx, a.ny, a.nz) == (b.nx, b.ny, b.nz)
    assert (a.name, a.comment, a.typx, a.typy, a.typz) == (b.name, b.comment, b.typx, b.typy,
                                                           b.typz)
    assert a.monitor == b.monitor or (np.isnan(a.monitor) and np.isnan(b.monitor))
    assert a.conditions == b.conditions
    for field in ("x", "y", "lt", "z") + (("mon",) if mon else ()):
        np.testing.assert_array_equal(getattr(a, field), getattr(b, field), err_msg=field)


@pytest.fixture
def sample_spectrum():
    return sample
