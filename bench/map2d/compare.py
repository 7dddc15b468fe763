"""The map window's image build on a 2400 x 2400 image against numpy, and the window's
whole refresh and cursor click on that image, painting included (offscreen, no peer).

Ours: the Google Benchmark programs map2d_bench and map2d_window_bench, with their threads
and on one thread. Peer: the same mapping in numpy on an array laid out as our spectra (index
i * ny + j), written as the image shows it (transposed: row j, column i), with the clamp and
round-half-to-even rule; palette mapping as palette[bytes]. Ours and numpy take turns.
"""
import numpy as np
from benchlib import alternate, gbench, median_time, row

N = 2400
REPEAT = 5
# Bytes each case must move: the z field read and the byte image written; the palette
# mapping reads the bytes and writes 4 bytes a point.
FLOOR_BYTES = {"BM_ByteImageLinear": 9 * N * N, "BM_ByteImageLog": 9 * N * N,
               "BM_PaletteMapping": 5 * N * N}


def peer_cases():
    i, j = np.meshgrid(np.arange(N, dtype=np.float64), np.arange(N, dtype=np.float64),
                       indexing="ij")
    k = np.arange(N * N).reshape(N, N)
    z = 1000.0 * np.exp(-((i - 1200.0) ** 2 + (j - 900.0) ** 2) / 400000.0) + (k % 17)
    out = np.empty((N, N), dtype=np.uint8)
    palette = np.arange(256, dtype=np.uint32) | 0xFF000000

    def linear():
        q = (z - 0.0) / 1000.0
        np.copyto(out, np.rint(np.clip(q, 0.0, 1.0) * 255.0).astype(np.uint8).T)

    def logarithmic():
        with np.errstate(divide="ignore", invalid="ignore"):
            q = (np.log10(z) - 0.0) / 3.0
        q[z <= 0] = 0
        np.copyto(out, np.rint(np.clip(q, 0.0, 1.0) * 255.0).astype(np.uint8).T)

    def mapping():
        return palette[out]

    return {"BM_ByteImageLinear": linear, "BM_ByteImageLog": logarithmic,
            "BM_PaletteMapping": mapping}


def run(build):
    programs = [build / "bin" / "map2d_bench", build / "bin" / "map2d_window_bench"]
    peers = peer_cases()
    rows = []
    for exe in programs:
        if not exe.exists():  # the window benchmark is built with the windows only
            continue
        names = sorted(gbench(exe, None, 1, min_time=0.01))
        for name in names:
            pattern = f"^{name}(/|$)"
            runners = {"ours": lambda: gbench(exe, pattern, 3)[name],
                       "ours1": lambda: gbench(exe, pattern, 3, threads=1)[name]}
            if name in peers:
                runners["peer"] = lambda: median_time(peers[name], REPEAT)
            t = alternate(runners)
            rows.append(row(name, t["ours"], "numpy" if name in peers else "none",
                            t.get("peer", 0.0), t["ours1"], FLOOR_BYTES.get(name), build))
    return rows
