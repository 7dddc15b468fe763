"""Writes the seed files of the NeXus fuzz targets (run with /usr/bin/python3, h5py):

    python3 fuzz/make_nexus_seeds.py fuzz/corpus

corpus/nexus   the program's own layout (1D and 2D, with title and monitor), axes named by
               the signal's text, and the current convention (group attributes); HDF4
               copies of the first ones made with nxconvert when it is installed
corpus/nox     the NOX layout (32-bit floats, rank-2 axes), HDF5 and HDF4
corpus/nxdata  NXdata groups naming their signal and axes in group attributes, and a copy of
               the files of other software's conventions of tests/files/nexus/conventions
               (written by make_conventions.py there)

The files are kept tiny: the fuzzer mutates every byte of them.
"""
import os
import shutil
import subprocess
import sys

import h5py
import numpy as np


def text(value):
    # Fixed-length strings, as the NeXus API writes and reads them.
    return np.bytes_(value.encode())


def group(parent, name, nxclass):
    g = parent.create_group(name)
    g.attrs["NX_class"] = text(nxclass)
    return g


def own(path, two_d, current=True):
    with h5py.File(path, "w") as f:
        entry = group(f, "entry", "NXentry")
        entry["title"] = text("seed")
        group(entry, "monitor", "NXmonitor")["integral"] = np.array([1000.0])
        data = group(entry, "data", "NXdata")
        data["xaxis"] = np.array([0.5, 1.5, 2.5])
        data["xaxis"].attrs.update({"units": text("deg"), "primary": np.int32(1), "axis": np.int32(1)})
        if two_d:
            data["yaxis"] = np.array([10.0, 20.0])
            data["yaxis"].attrs.update({"units": text("q"), "primary": np.int32(1), "axis": np.int32(2)})
            data["z"] = np.arange(6.0).reshape(2, 3)
        else:
            data["z"] = np.array([1.0, 2.0, 3.0])
        data["z"].attrs.update({"units": text("raw"), "signal": np.int32(1), "X0": 1.5})
        if current:
            f.attrs["default"] = text("entry")
            entry.attrs["default"] = text("data")
            data.attrs["signal"] = text("z")
            data.attrs["axes"] = np.array([b"yaxis", b"xaxis"] if two_d else [b"xaxis"])
            data.attrs["xaxis_indices"] = np.int32(1 if two_d else 0)


def axes_text(path):
    with h5py.File(path, "w") as f:
        data = group(group(f, "entry", "NXentry"), "data", "NXdata")
        data["tth"] = np.array([1.0, 2.0, 3.0])
        data["h"] = np.array([-1.0, 1.0], dtype=np.float32)
        data["counts"] = np.arange(6, dtype=np.int32).reshape(2, 3)
        data["counts"].attrs.update({"signal": np.int32(1), "axes": text("h:tth")})


def nxdata(path, kind):
    with h5py.File(path, "w") as f:
        data = group(group(f, "scan", "NXentry"), "reduced", "NXdata")
        if kind == "2d":
            data.attrs["signal"] = "counts"
            data.attrs["axes"] = ["qy", "qx"]
            data["counts"] = np.arange(6, dtype=np.int32).reshape(2, 3)
            data["qx"] = np.array([0.1, 0.2, 0.3])
            data["qx"].attrs["units"] = "1/angstrom"
            data["qy"] = np.array([-1.0, 1.0], dtype=np.float32)
        elif kind == "1d":
            data.attrs["signal"] = text("I")
            data.attrs["axes"] = text("tof")
            data["I"] = np.array([5.0, 6.0, 7.0])
            data["tof"] = np.array([100.0, 200.0, 300.0])
        else:  # an axis named "."
            data.attrs["signal"] = "image"
            data.attrs["axes"] = [".", "x"]
            data["image"] = np.ones((2, 3))
            data["x"] = np.array([7.0, 8.0, 9.0])


def nox(path, two_d):
    with h5py.File(path, "w") as f:
        data = group(group(f, "scan", "NXentry"), "data", "NXdata")
        data["x_axis"] = np.array([[0.25, 1.25, 2.25], [9, 9, 9]], dtype=np.float32)
        if two_d:
            data["y_axis"] = np.array([[5.0, 6.0]], dtype=np.float32)
            data["intensity"] = np.arange(6, dtype=np.float32).reshape(2, 3)
        else:
            data["intensity"] = np.array([[1.0, 2.0, 3.0]], dtype=np.float32)
        data["intensity"].attrs["signal"] = np.int32(1)


def hdf4_copy(source, target):
    """An HDF4 copy through the NeXus API's own converter; False when it cannot be made."""
    if not shutil.which("nxconvert"):
        return False
    done = subprocess.run(["nxconvert", "-h", "4", source, target], capture_output=True)
    return done.returncode == 0 and os.path.exists(target) and os.path.getsize(target) > 0


def main(root):
    for sub in ("nexus", "nox", "nxdata"):
        os.makedirs(os.path.join(root, sub), exist_ok=True)
    at = lambda *p: os.path.join(root, *p)
    own(at("nexus", "own2d.nxs"), True)
    own(at("nexus", "own1d.nxs"), False)
    axes_text(at("nexus", "axestext.nxs"))
    nxdata(at("nexus", "current2d.nxs"), "2d")
    for kind in ("2d", "1d", "dot"):
        nxdata(at("nxdata", kind + ".nxs"), kind)
    conventions = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                               "files", "nexus", "conventions")
    for name in ("text-marks", "axes-colon", "bin-edges", "stack", "indices", "zero-based",
                 "two-entries", "several-created", "described", "missing-external"):
        shutil.copyfile(os.path.join(conventions, name + ".nxs"), at("nxdata", name + ".nxs"))
    nox(at("nox", "nox2d.nex"), True)
    nox(at("nox", "nox1d.nex"), False)
    # HDF4 files hold no arrays of strings: their copies are made from the older layout.
    scratch = at("nexus", "plain2d.tmp")
    own(scratch, True, current=False)
    hdf4_copy(scratch, at("nexus", "own2d.hdf4.nxs"))
    os.remove(scratch)
    hdf4_copy(at("nexus", "axestext.nxs"), at("nexus", "axestext.hdf4.nxs"))
    hdf4_copy(at("nox", "nox2d.nex"), at("nox", "nox2d.hdf4.nex"))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "corpus"))
