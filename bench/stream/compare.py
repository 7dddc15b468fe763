"""The bandwidth the floors of the other areas are measured against, as rows of their own: the
streaming kernel (a = b + s c over 32 MB arrays with streaming stores; its floor_x is 1 by
construction) and a memcpy of one such array beside it, on one thread and threaded."""
from benchlib import row, stream_rates

POINTS = 1 << 22


def run(build):
    rates = stream_rates(build)
    rows = []
    for name, case, arrays in (("BM_Triad", "stream_triad", 3), ("BM_Memcpy", "stream_memcpy", 2)):
        one = rates[f"{name}/threads:0"][1]
        threaded = rates[f"{name}/threads:1"][1]
        rows.append(row(case, threaded, ours1=one, floor_bytes=arrays * 8 * POINTS, build=build))
    return rows
