"""Small files in the layouts of the foreign readers, written the way the instruments write
them, for the format tests."""
import numpy as np


def uxd(path, start, step, counts):
    lines = [f"; header line {n}" for n in range(1, 31)]
    lines[15] = f"_STEPSIZE {step}"
    lines[17] = f"_START = {start}"
    lines[28] = f"_STEPS = {len(counts)}"
    body = ["   " + "   ".join(f"{c}." for c in counts[n:n + 4]) for n in range(0, len(counts), 4)]
    path.write_bytes(("\r\n".join(lines + body) + "\r\n").encode("cp1252"))


def r57(path, comment, start, step, values):
    end = start + step * (len(values) - 1)
    head = [comment, "line 2", "line 3", "line 4"]
    first = f"{start} {step} {end}  " + " ".join(map(str, values[:3]))
    rest = [" ".join(map(str, values[n:n + 5])) for n in range(3, len(values), 5)]
    path.write_bytes(("\r\n".join(head + [first] + rest) + "\r\n").encode("cp1252"))


def column(path, xs, zs):
    lines = ["x\tcounts"] + [f"{x}\t{z}\t99" for x, z in zip(xs, zs)]
    path.write_bytes(("\r\n".join(lines) + "\r\n").encode("cp1252"))


def columns4(path, comment, z):
    ni, nj, nk = z.shape
    lines = [comment, str(ni), str(nj), str(nk)]
    for i in range(ni):
        for j in range(nj):
            for k in range(nk):
                lines.append(f"{i * 0.5},{j - 1.0},{k * 2.0},{z[i, j, k]}")
    path.write_bytes(("\r\n".join(lines) + "\r\n").encode("cp1252"))


def d17(path, values):
    """values: 143500 integers; the first 286 x 500 fill the map, the first index fastest."""
    head = ["LAMP D17 run", "  some header", "  143500"]
    data = [" " + "  ".join(str(v) for v in values[n:n + 10]) for n in range(0, 143500, 10)]
    path.write_bytes(("\r\n".join(head + data) + "\r\n").encode("cp1252"))


def hadas(path, values):
    """values: 65536 numbers, point (n mod 256, n div 256) on line n."""
    path.write_bytes(("\n".join(f"{v:g}" for v in values) + "\n").encode("cp1252"))


def mzo(path, size, rng):
    """An image plate of size x size pixels (and the further size pixels the layout has)."""
    words = rng.integers(0, 65535, size * (size + 1), dtype=np.uint16)
    words.astype("<u2").tofile(path)
    return words[: size * size].reshape(size, size)


def nox(path, z):
    """A NeXus file of the NOX layout: 32-bit floats and rank-2 axes x_axis and y_axis."""
    import h5py
    nx, ny = z.shape
    with h5py.File(path, "w") as f:
        entry = f.create_group("entry1")
        entry.attrs["NX_class"] = np.bytes_(b"NXentry")
        data = entry.create_group("data1")
        data.attrs["NX_class"] = np.bytes_(b"NXdata")
        data["counts"] = z.T.astype(np.float32)  # (ny, nx) in the file
        data["counts"].attrs["signal"] = np.int32(1)
        data["x_axis"] = (np.arange(nx, dtype=np.float32) * 0.5)[None, :]
        data["y_axis"] = (np.arange(ny, dtype=np.float32) + 10)[None, :]
