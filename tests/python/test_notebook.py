"""examples/reduction.ipynb, executed by jupyter nbconvert as a user would run it: every cell
runs (its own asserts check the fit and the NeXus file silx opens) and the plots are drawn."""
import os
import shutil
import subprocess

import h5py
import nbformat
import numpy as np

import kestrel
from conftest import ROOT


def test_the_example_notebook_runs(tmp_path):
    for name in ("reduction.ipynb", "sample.2D"):
        shutil.copy(ROOT / "examples" / name, tmp_path)
    env = dict(os.environ, PYDEVD_DISABLE_FILE_VALIDATION="1")
    env.pop("MPLBACKEND", None)  # the notebook's own inline plots
    done = subprocess.run(["jupyter", "nbconvert", "--to", "notebook", "--execute",
                           "--ExecutePreprocessor.timeout=300", "reduction.ipynb",
                           "--output", "executed.ipynb"],
                          cwd=tmp_path, env=env, capture_output=True, text=True, timeout=600)
    assert done.returncode == 0, done.stderr
    notebook = nbformat.read(tmp_path / "executed.ipynb", as_version=4)
    outputs = [o for c in notebook.cells if c.cell_type == "code" for o in c.outputs]
    assert not [o for o in outputs if o.output_type == "error"]
    assert sum("image/png" in o.get("data", {}) for o in outputs) == 2  # the image and I(q)
    # What the notebook wrote is the curve of the reduction.
    with h5py.File(tmp_path / "iq.nxs") as f:
        z = f["entry/data/z"][()]
    np.testing.assert_array_equal(z, kestrel.read(tmp_path / "iq.nxs").z.ravel())
    assert z.shape == (41,) and np.all(np.isfinite(z))
