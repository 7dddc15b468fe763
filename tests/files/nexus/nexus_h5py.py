"""h5py side of the NeXus interoperability tests (run with /usr/bin/python3).

  nexus_h5py.py dump FILE          prints every group and dataset of FILE (and its root
                                   attributes, under "/") as JSON
  nexus_h5py.py silx FILE          prints what silx finds as the file's default plot, as JSON
  nexus_h5py.py nxdata FILE KIND   writes an NXdata file that names its signal and axes in the
                                   group attributes, as current neutron software does (KIND 2d,
                                   1d, dot), or marks them with dataset attributes (legacy), or
                                   both, naming different signals (conflict); with the
                                   signal's standard deviations as "<signal>_errors"
                                   (errors), or shaped unlike the signal (bad_errors)
  nexus_h5py.py expect FILE SIGNAL AXIS...
                                   prints as JSON what a spectrum read from the dataset
                                   SIGNAL should hold: its sizes (fastest dimension first,
                                   length-1 dimensions left out), its values in that order, and
                                   the values of each AXIS dataset (fastest first; bin edges as
                                   centres; "-" for none: the indices)
"""
import json
import sys

import h5py
import numpy as np


def plain(value):
    if isinstance(value, bytes):
        return value.decode()
    if isinstance(value, np.ndarray):
        return [plain(v) for v in value.tolist()]
    if isinstance(value, np.generic):
        return value.item()
    return value


def attrs(obj):
    return {k: {"value": plain(v), "dtype": str(np.asarray(v).dtype)} for k, v in obj.attrs.items()}


def dump(path):
    out = {}

    def visit(name, obj):
        if isinstance(obj, h5py.Group):
            out[name] = {"kind": "group", "attrs": attrs(obj)}
        else:
            out[name] = {"kind": "dataset", "shape": list(obj.shape), "dtype": str(obj.dtype),
                         "compression": obj.compression, "attrs": attrs(obj),
                         "values": [plain(v) for v in np.asarray(obj[()]).ravel().tolist()]}

    with h5py.File(path, "r") as f:
        out["/"] = {"kind": "group", "attrs": attrs(f)}
        f.visititems(visit)
    print(json.dumps(out, sort_keys=True))


def silx_default(path):
    import silx.io.nxdata

    with h5py.File(path, "r") as f:
        nxd = silx.io.nxdata.get_default(f)
        if nxd is None:
            print(json.dumps({"found": False}))
            return
        print(json.dumps({
            "found": True,
            "group": nxd.group.name,
            "signal": nxd.signal_name,
            "axes": nxd.axes_dataset_names,
            "image": nxd.is_image,
            "curve": nxd.is_curve,
            "shape": list(nxd.signal.shape),
            "x": [float(v) for v in nxd.axes[-1]],
            "errors": None if nxd.errors is None else
                      [float(v) for v in np.asarray(nxd.errors).ravel()],
        }))


def nxdata(path, kind):
    with h5py.File(path, "w") as f:
        entry = f.create_group("scan_1")
        entry.attrs["NX_class"] = "NXentry"
        data = entry.create_group("reduced")
        data.attrs["NX_class"] = "NXdata"
        if kind == "2d":
            data.attrs["signal"] = "counts"
            data.attrs["axes"] = ["qy", "qx"]
            data["counts"] = np.arange(12, dtype=np.int32).reshape(3, 4) * 10
            data["qx"] = np.array([0.1, 0.2, 0.3, 0.4])
            data["qx"].attrs["units"] = "1/angstrom"
            data["qy"] = np.array([-1.0, 0.0, 1.0], dtype=np.float32)
            data["qy"].attrs["units"] = np.bytes_(b"deg")
        elif kind == "1d":
            data.attrs["signal"] = np.bytes_(b"I")
            data.attrs["axes"] = "tof"
            data["I"] = np.array([5.0, 6.0, 7.0])
            data["tof"] = np.array([100.0, 200.0, 300.0])
            data["tof"].attrs["units"] = "microsecond"
        elif kind == "dot":
            data.attrs["signal"] = "image"
            data.attrs["axes"] = [".", "x"]
            data["image"] = np.ones((2, 3))
            data["x"] = np.array([7.0, 8.0, 9.0])
        elif kind == "legacy":
            # The older convention: integer attributes on the datasets (int64, as numpy
            # gives them), no group attributes.
            data["counts"] = np.array([[1.0, 2.0, 3.0], [4.0, 5.0, 6.0]])
            data["counts"].attrs["signal"] = 1
            data["th"] = np.array([10.0, 20.0, 30.0])
            data["th"].attrs.update({"axis": 1, "primary": 1, "units": "deg"})
            data["h"] = np.array([-1.0, 1.0])
            data["h"].attrs.update({"axis": 2, "primary": 1})
        elif kind == "conflict":
            # Both conventions, naming different signals: the group's attribute wins.
            data.attrs["signal"] = "z"
            data.attrs["axes"] = ["xaxis"]
            data["xaxis"] = np.array([1.0, 2.0, 3.0])
            data["xaxis"].attrs.update({"signal": 1, "axis": 1, "units": "deg"})
            data["z"] = np.array([10.0, 20.0, 30.0])
        elif kind in ("errors", "bad_errors"):
            data.attrs["signal"] = "counts"
            data.attrs["axes"] = ["qy", "qx"]
            data["counts"] = np.arange(6, dtype=np.float64).reshape(2, 3)
            errors = np.arange(6, dtype=np.float32).reshape(2, 3) / 2
            data["counts_errors"] = errors if kind == "errors" else errors.T
            data["qx"] = np.array([0.1, 0.2, 0.3])
            data["qy"] = np.array([-1.0, 1.0])
        else:
            raise SystemExit("unknown kind " + kind)


def expect(path, signal, axes):
    with h5py.File(path, "r") as f:
        z = np.asarray(f[signal][()], dtype=np.float64)
        kept = [n for n in z.shape if n != 1] or [1]
        z = z.reshape(kept)
        sizes = list(reversed(kept))
        found = []
        for n, name in zip(sizes, axes):
            if name == "-":
                found.append(list(range(n)))
                continue
            a = np.asarray(f[name][()], dtype=np.float64).ravel()
            if len(a) == n + 1:
                a = (a[:-1] + a[1:]) / 2
            found.append(a.tolist())
    print(json.dumps({"sizes": sizes, "z": z.ravel().tolist(), "axes": found}))


if __name__ == "__main__":
    if sys.argv[1] == "dump":
        dump(sys.argv[2])
    elif sys.argv[1] == "silx":
        silx_default(sys.argv[2])
    elif sys.argv[1] == "expect":
        expect(sys.argv[2], sys.argv[3], sys.argv[4:])
    else:
        nxdata(sys.argv[2], sys.argv[3])
