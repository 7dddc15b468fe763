"""h5py writing and reading the 2048 x 2048 map of bench_nexus with the same layout and
compression, chunks of 64 rows: byte shuffle then deflate level 6 as in the NeXus library's
HDF5 files ("shuffle_*"), and deflate level 6 alone as in its HDF4 files ("deflate_*");
and a curve read out of a group of 3000 members, every member's marks looked at as the
program's reader does ("many_read", on the file bench_nexus wrote beside it); prints the
median seconds as JSON."""
import json
import os
import statistics
import sys
import time

import h5py
import numpy as np

N = 2048
RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 5


def bench_map():
    i = np.arange(N)[:, None]
    j = np.arange(N)[None, :]
    di, dj = i - 1024.0, j - 700.0
    z = np.floor(1000.0 * np.exp(-(di * di + dj * dj) / (2 * 300.0 * 300.0))) + (i * 7 + j * 13) % 5
    return np.ascontiguousarray(z.T)  # file order [j][i]


def write(path, z, shuffle):
    with h5py.File(path, "w") as f:
        entry = f.create_group("entry")
        entry.attrs["NX_class"] = "NXentry"
        data = entry.create_group("data")
        data.attrs["NX_class"] = "NXdata"
        axis = np.arange(N, dtype=np.float64)
        for name, number in (("xaxis", 1), ("yaxis", 2)):
            d = data.create_dataset(name, data=axis, compression="gzip", compression_opts=6,
                                    shuffle=shuffle, chunks=(N,))
            d.attrs["units"] = "raw"
            d.attrs["primary"] = np.int32(1)
            d.attrs["axis"] = np.int32(number)
        d = data.create_dataset("z", data=z, compression="gzip", compression_opts=6,
                                shuffle=shuffle, chunks=(64, N))
        d.attrs["units"] = "raw"
        d.attrs["signal"] = np.int32(1)


def read(path):
    with h5py.File(path, "r") as f:
        data = f["entry/data"]
        return data["z"][()], data["xaxis"][()], data["yaxis"][()]


def read_many(path):
    """The curve of the group of many members: the signal and the axis found by their marks."""
    with h5py.File(path, "r") as f:
        signal = axis = None
        for obj in f["entry/data"].values():
            marks = obj.attrs
            if signal is None and marks.get("signal") == 1:
                signal = obj[()]
            if axis is None and marks.get("axis") == 1 and marks.get("primary") == 1:
                axis = obj[()]
        return signal, axis


def median(fn):
    times = []
    for _ in range(RUNS):
        t0 = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t0)
    return statistics.median(times)


def main():
    path = sys.argv[1]
    z = bench_map()
    out = {}
    for shuffle, name in ((True, "shuffle"), (False, "deflate")):
        out[name + "_write"] = median(lambda: write(path, z, shuffle))
        out[name + "_read"] = median(lambda: read(path))
    many = os.path.join(os.path.dirname(path), "many3000.nxs")
    if os.path.exists(many):
        out["many_read"] = median(lambda: read_many(many))
    print(json.dumps(out))


if __name__ == "__main__":
    main()
