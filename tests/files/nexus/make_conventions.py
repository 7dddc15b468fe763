"""Writes the NeXus files of other software's conventions that the reader must take (run with
Debian's /usr/bin/python3, which has h5py):

    /usr/bin/python3 tests/files/nexus/make_conventions.py tests/files/nexus/conventions

One small file per convention: marks stored as text, "axes" texts on the signal, bin edges,
no axes, ranks 1 to 4, the "default" attributes, several entries and NXdata groups (in
creation and in name order), AXISNAME_indices, axes numbered from either end, and signals
that cannot be read (an external link or a virtual dataset to a missing file, a table, a
single value). HDF5 files are written with h5py; the HDF4 ones through the NeXus API
(libNeXus, by ctypes), with the same values as an HDF5 file of the same name without the
"hdf4-" prefix, so that a test can compare the two. nexus_h5py.py "expect" gives the values
h5py finds in each file.
"""
import ctypes
import os
import sys

import h5py
import numpy as np


def text(value):
    return np.bytes_(value.encode())


def group(parent, name, nxclass, **options):
    g = parent.create_group(name, **options)
    g.attrs["NX_class"] = text(nxclass)
    return g


def values(*shape, start=1.0):
    return (start + np.arange(int(np.prod(shape)), dtype=np.float64)).reshape(shape)


def hdf5_files(folder):
    def write(name, build):
        with h5py.File(os.path.join(folder, name), "w") as f:
            build(f)

    def text_marks(f):
        # As the NeXus API writes them: signal="1", axis="1" and "2" as character attributes.
        data = group(group(f, "entry", "NXentry"), "data", "NXdata")
        data["counts"] = values(4, 6)
        data["counts"].attrs["signal"] = text("1")
        data["x"] = np.linspace(0.5, 5.5, 6)
        data["x"].attrs.update({"axis": text("1"), "primary": text("1"), "units": text("mm")})
        data["y"] = np.array([10.0, 20.0, 30.0, 40.0])
        data["y"].attrs.update({"axis": text(" 2 "), "units": text("mm")})
    write("text-marks.nxs", text_marks)

    def axes_text(separator):
        def build(f):
            data = group(group(f, "entry", "NXentry"), "data", "NXdata")
            data["counts"] = values(5, 3)
            data["counts"].attrs.update(
                {"signal": np.int32(1), "axes": text("polar_angle" + separator + "time_of_flight")})
            data["polar_angle"] = np.array([1.0, 2.0, 3.0, 4.0, 5.0])
            data["time_of_flight"] = np.array([100.0, 200.0, 300.0])
            data["time_of_flight"].attrs["units"] = text("microsecond")
        return build
    write("axes-colon.nxs", axes_text(":"))
    write("axes-comma.nxs", axes_text(","))

    def bin_edges(f):
        data = group(group(f, "entry", "NXentry"), "data", "NXdata")
        data.attrs.update({"signal": "counts", "axes": ["tof"]})
        data["counts"] = values(7)
        data["tof"] = np.array([0.0, 10.0, 20.0, 30.0, 40.0, 50.0, 60.0, 80.0])
    write("bin-edges.nxs", bin_edges)

    def no_axes(f):
        data = group(group(f, "entry", "NXentry"), "data", "NXdata")
        data.attrs["signal"] = "data"
        data["data"] = values(6, 4).astype(np.uint16)
    write("no-axes.nxs", no_axes)

    def stack(f):
        data = group(group(f, "entry", "NXentry"), "data", "NXdata")
        data.attrs.update({"signal": "frames", "axes": ["frame", "row", "column"]})
        data["frames"] = values(3, 4, 5).astype(np.int32)
        data["frames_errors"] = np.sqrt(values(3, 4, 5))
        data["frame"] = np.array([0.0, 0.5, 1.0])
        data["row"] = np.arange(4.0)
        data["column"] = np.arange(5.0) * 2
        data["column"].attrs["units"] = text("pixel")
    write("stack.nxs", stack)

    def length_one(f):
        # A detector array of 2 x 3 x 4 x 1: the last dimension does not count.
        data = group(group(f, "entry", "NXentry"), "data", "NXdata")
        data.attrs.update({"signal": "counts", "axes": [".", ".", "tof", "."]})
        data["counts"] = values(2, 3, 4, 1)
        data["tof"] = np.array([1.0, 2.0, 3.0, 4.0])
    write("length-one.nxs", length_one)

    def rank_four(f):
        data = group(group(f, "entry", "NXentry"), "data", "NXdata")
        data.attrs["signal"] = "counts"
        data["counts"] = values(2, 2, 3, 2)
    write("rank-four.nxs", rank_four)

    def entries(f):
        f.attrs["default"] = "entry2"
        for name, start in (("entry1", 1.0), ("entry2", 100.0)):
            e = group(f, name, "NXentry")
            data = group(e, "data" + name[-1], "NXdata")
            data.attrs["signal"] = "y"
            data["y"] = values(3, start=start)
    write("two-entries.nxs", entries)

    def several(track):
        def build(f):
            # No default: the first NXdata group with a signal, in creation order where the
            # file keeps it (zeta was made first), else in name order (alpha).
            e = group(f, "entry1", "NXentry", track_order=track)
            group(e, "empty", "NXdata")
            for name, start in (("zeta", 1.0), ("alpha", 50.0)):
                data = group(e, name, "NXdata")
                data.attrs["signal"] = "y"
                data["y"] = values(4, start=start)
        return build
    write("several-created.nxs", several(True))
    write("several-named.nxs", several(False))

    def no_signal(f):
        e = group(f, "entry1", "NXentry")
        group(e, "data1", "NXdata")["x"] = values(3)
    write("no-signal.nxs", no_signal)

    def indices(f):
        # "axes" lists the names in the wrong order; the _indices attributes place them.
        data = group(group(f, "entry", "NXentry"), "data", "NXdata")
        data.attrs.update({"signal": "counts", "axes": ["wavelength", "angle"],
                           "wavelength_indices": np.int64(1), "angle_indices": np.int64(0)})
        data["counts"] = values(3, 5)
        data["angle"] = np.array([-1.0, 0.0, 1.0])
        data["wavelength"] = np.array([2.0, 4.0, 6.0, 8.0, 10.0])
    write("indices.nxs", indices)

    def zero_based(f):
        # Square, so lengths cannot tell: axis=0 and axis=1 count from the slowest dimension.
        data = group(group(f, "entry", "NXentry"), "data", "NXdata")
        data["counts"] = values(4, 4)
        data["counts"].attrs["signal"] = np.int32(1)
        data["slow"] = np.array([1.0, 2.0, 3.0, 4.0])
        data["slow"].attrs["axis"] = np.int32(0)
        data["fast"] = np.array([10.0, 20.0, 30.0, 40.0])
        data["fast"].attrs["axis"] = np.int32(1)
    write("zero-based.nxs", zero_based)

    def external(f):
        data = group(group(f, "entry", "NXentry"), "data", "NXdata")
        data.attrs["signal"] = "data"
        data["data"] = h5py.ExternalLink("gone.h5", "/entry/data/data")
    write("missing-external.nxs", external)

    def virtual(f):
        data = group(group(f, "entry", "NXentry"), "data", "NXdata")
        data.attrs["signal"] = "data"
        layout = h5py.VirtualLayout(shape=(4,), dtype="f8")
        layout[:] = h5py.VirtualSource("src.h5", "values", shape=(4,))
        data.create_virtual_dataset("data", layout, fillvalue=0)
    write("missing-virtual.nxs", virtual)

    def table(f):
        data = group(group(f, "entry", "NXentry"), "data", "NXdata")
        data.attrs["signal"] = "rows"
        data["rows"] = np.zeros(3, dtype=[("a", "f8"), ("b", "i4")])
    write("table-signal.nxs", table)

    def single(f):
        data = group(group(f, "entry", "NXentry"), "data", "NXdata")
        data.attrs["signal"] = "total"
        data["total"] = np.float64(12.5)
    write("single-value.nxs", single)

    def described(f):
        # Another program's title, monitor and signal attributes: the comment, the monitor
        # and the conditions of the spectrum read.
        e = group(f, "entry", "NXentry")
        e["title"] = text("powder at 300 K")
        group(e, "monitor", "NXmonitor")["integral"] = np.float64(2500.0)
        data = group(e, "data", "NXdata")
        data.attrs.update({"signal": "counts", "axes": ["two_theta"]})
        data["counts"] = values(4)
        data["counts"].attrs.update({"temperature": np.float32(300.0),
                                     "pressure": np.float64(1.5), "long_name": text("counts")})
        data["two_theta"] = np.array([10.0, 20.0, 30.0, 40.0])
        data["two_theta"].attrs["units"] = text("degrees")
    write("described.nxs", described)


class NeXus:
    """The NeXus API by ctypes: its C names are macros for these symbols (napi.h)."""
    CREATE4, CHAR, FLOAT64 = 4, 4, 6

    def __init__(self):
        self.lib = ctypes.CDLL("libNeXus.so.1")

    def __call__(self, name, *args):
        if getattr(self.lib, "nxi" + name[2:].lower() + "_")(*args) != 1:
            raise SystemExit(f"{name} failed")


def hdf4_file(path, datasets, group_text=None, signal=None):
    """datasets: (name, array, {attribute: text}) written in entry/data; group_text: text
    attributes of the NXdata group."""
    nx = NeXus()
    h = ctypes.c_void_p()
    nx("NXopen", path.encode(), NeXus.CREATE4, ctypes.byref(h))
    nx("NXmakegroup", h, b"entry", b"NXentry")
    nx("NXopengroup", h, b"entry", b"NXentry")
    nx("NXmakegroup", h, b"data", b"NXdata")
    nx("NXopengroup", h, b"data", b"NXdata")
    for attr, value in (group_text or {}).items():
        nx("NXputattr", h, attr.encode(), value.encode(), len(value), NeXus.CHAR)
    for name, array, attrs in datasets:
        a = np.ascontiguousarray(array, dtype=np.float64)
        dims = (ctypes.c_int * a.ndim)(*a.shape)
        nx("NXmakedata", h, name.encode(), NeXus.FLOAT64, a.ndim, dims)
        nx("NXopendata", h, name.encode())
        nx("NXputdata", h, a.ctypes.data_as(ctypes.c_void_p))
        for attr, value in attrs.items():
            nx("NXputattr", h, attr.encode(), value.encode(), len(value), NeXus.CHAR)
        nx("NXclosedata", h)
    nx("NXclose", ctypes.byref(h))


def hdf4_files(folder):
    def path(name):
        return os.path.join(folder, name)
    hdf4_file(path("hdf4-text-marks.nxs"), [
        ("counts", values(4, 6), {"signal": "1"}),
        ("x", np.linspace(0.5, 5.5, 6), {"axis": "1", "primary": "1", "units": "mm"}),
        ("y", np.array([10.0, 20.0, 30.0, 40.0]), {"axis": " 2 ", "units": "mm"}),
    ])
    hdf4_file(path("hdf4-axes-colon.nxs"), [
        ("counts", values(5, 3), {"signal": "1", "axes": "polar_angle:time_of_flight"}),
        ("polar_angle", np.array([1.0, 2.0, 3.0, 4.0, 5.0]), {}),
        ("time_of_flight", np.array([100.0, 200.0, 300.0]), {"units": "microsecond"}),
    ])
    hdf4_file(path("hdf4-stack.nxs"), [
        ("frames", values(3, 4, 5), {}),
        ("frame", np.array([0.0, 0.5, 1.0]), {}),
        ("row", np.arange(4.0), {}),
        ("column", np.arange(5.0) * 2, {"units": "pixel"}),
    ], group_text={"signal": "frames", "axes": "frame:row:column"})
    hdf4_file(path("hdf4-bin-edges.nxs"), [
        ("counts", values(7), {}),
        ("tof", np.array([0.0, 10.0, 20.0, 30.0, 40.0, 50.0, 60.0, 80.0]), {}),
    ], group_text={"signal": "counts", "axes": "tof"})


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    hdf5_files(folder)
    hdf4_files(folder)


if __name__ == "__main__":
    main()
