"""Writes the NeXus files with member names longer than the NeXus library can hold (run with
Debian's /usr/bin/python3, which has h5py):

    /usr/bin/python3 tests/files/nexus/make_long_names.py tests/files/nexus/longnames

HDF5 files are written with h5py, HDF4 files through the NeXus API itself (libNeXus, by
ctypes). The NeXus API copies every name it meets into a 128-byte buffer, so in the HDF4
files the long name is made last, and nothing more is asked of the library at its level.
The files are a few kilobytes each and are kept in the repository as test fixtures.
"""
import ctypes
import os
import shutil
import sys
import tempfile

import h5py
import numpy as np


def text(value):
    # Fixed-length strings, as the NeXus API writes them.
    return np.bytes_(value.encode())


def group(parent, name, nxclass):
    g = parent.create_group(name)
    g.attrs["NX_class"] = text(nxclass)
    return g


def own_layout(f, entry="entry", signal="z", axis="xaxis", nox=False):
    """The program's own layout (or NOX's), with the names given."""
    data = group(group(f, entry, "NXentry"), "data", "NXdata")
    if nox:
        data["x_axis"] = np.array([[0.5, 1.5, 2.5]], dtype=np.float32)
        data[signal] = np.array([[1.0, 2.0, 3.0]], dtype=np.float32)
        data[signal].attrs["signal"] = np.int32(1)
        return data
    data[axis] = np.array([0.5, 1.5, 2.5])
    data[axis].attrs.update({"units": text("deg"), "primary": np.int32(1), "axis": np.int32(1)})
    data[signal] = np.array([1.0, 2.0, 3.0])
    data[signal].attrs.update({"units": text("raw"), "signal": np.int32(1)})
    return data


def hdf5_files(folder):
    def write(name, build):
        with h5py.File(os.path.join(folder, name), "w") as f:
            build(f)

    write("member200.nxs", lambda f: own_layout(f).create_dataset("m" * 200, data=[7.0]))
    write("member5000.nxs", lambda f: own_layout(f).create_dataset("m" * 5000, data=[7.0]))

    def root(f):
        own_layout(f)
        group(f, "r" * 5000, "NXcollection")
    write("root5000.nxs", root)

    def attribute(f):
        own_layout(f)["z"].attrs["a" * 5000] = np.int32(1)
    write("attribute5000.nxs", attribute)

    write("signal200.nxs", lambda f: own_layout(f, signal="s" * 200))
    write("axis200.nxs", lambda f: own_layout(f, axis="x" * 200))

    def axes_text(f):
        data = group(group(f, "entry", "NXentry"), "data", "NXdata")
        data["counts"] = np.array([1.0, 2.0, 3.0])
        data["counts"].attrs.update({"signal": np.int32(1), "axes": text("t" * 200)})
        data["t" * 200] = np.array([0.5, 1.5, 2.5])
    write("axestext200.nxs", axes_text)

    def group_signal(f):
        data = group(group(f, "entry", "NXentry"), "data", "NXdata")
        data.attrs["signal"] = text("c" * 200)
        data["c" * 200] = np.array([1.0, 2.0, 3.0])
    write("groupsignal200.nxs", group_signal)

    write("entry200.nxs", lambda f: own_layout(f, entry="e" * 200))
    write("noxsignal200.nex", lambda f: own_layout(f, signal="i" * 200, nox=True))


class NeXus:
    """The NeXus API by ctypes: its C names are macros for these symbols (napi.h)."""
    CREATE4, FLOAT64, INT32 = 4, 6, 24

    def __init__(self):
        self.lib = ctypes.CDLL("libNeXus.so.1")

    def __call__(self, name, *args):
        if getattr(self.lib, "nxi" + name[2:].lower() + "_")(*args) != 1:
            raise SystemExit(f"{name} failed")


def hdf4_file(path, long_group=None, long_dataset=None, long_attribute=None):
    nx = NeXus()
    h = ctypes.c_void_p()
    nx("NXopen", path.encode(), NeXus.CREATE4, ctypes.byref(h))
    nx("NXmakegroup", h, b"entry", b"NXentry")
    nx("NXopengroup", h, b"entry", b"NXentry")
    nx("NXmakegroup", h, b"data", b"NXdata")
    if long_group:
        nx("NXmakegroup", h, long_group.encode(), b"NXcollection")
    nx("NXopengroup", h, b"data", b"NXdata")
    dims = (ctypes.c_int * 1)(3)
    for name, values, attrs in ((b"xaxis", (0.5, 1.5, 2.5), {b"axis": 1, b"primary": 1}),
                                (b"z", (1, 2, 3), {b"signal": 1})):
        nx("NXmakedata", h, name, NeXus.FLOAT64, 1, dims)
        nx("NXopendata", h, name)
        nx("NXputdata", h, (ctypes.c_double * 3)(*values))
        if name == b"z" and long_attribute:
            attrs[long_attribute.encode()] = 1
        for attr, value in attrs.items():
            v = ctypes.c_int(value)
            nx("NXputattr", h, attr, ctypes.byref(v), 1, NeXus.INT32)
        nx("NXclosedata", h)
    if long_dataset:
        nx("NXmakedata", h, long_dataset.encode(), NeXus.FLOAT64, 1, dims)
    nx("NXclose", ctypes.byref(h))


def created_under_a_long_path(path):
    """An ordinary HDF4 file that HDF4 itself has named after the path of 180 characters it was
    made under (the name of its group of class CDF0.0)."""
    with tempfile.TemporaryDirectory() as scratch:
        deep = os.path.join(scratch, "p" * (180 - len(scratch) - 10))
        os.makedirs(deep)
        made = os.path.join(deep, "made.nxs")
        hdf4_file(made)
        shutil.move(made, path)


def hdf4_files(folder):
    hdf4_file(os.path.join(folder, "hdf4-group200.nxs"), long_group="g" * 200)
    hdf4_file(os.path.join(folder, "hdf4-dataset200.nxs"), long_dataset="d" * 200)
    # HDF4 keeps attribute names to 64 characters: this one is cut short and fits.
    hdf4_file(os.path.join(folder, "hdf4-attribute200.nxs"), long_attribute="a" * 200)
    created_under_a_long_path(os.path.join(folder, "hdf4-made-under-a-long-path.nxs"))


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    hdf5_files(folder)
    hdf4_files(folder)


if __name__ == "__main__":
    main()
