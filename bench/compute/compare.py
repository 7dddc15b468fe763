"""Spectrum arithmetic, evaluation and reductions on 2048 x 2048, 512 x 512 and 64 x 64 maps
against what a user writes (bench/compute/peers.py: numpy on z as a 2D array with 1D axes and
a monitor only where the operation needs it, numexpr for evaluate, pyFAI's integrate1d for
the circular average).

Ours: the Google Benchmark program compute_bench on four threads (OMP_NUM_THREADS=4) and on
one. Cases that make a result run in three modes: "existing" (back to back into a result made
before, as a repeated sequence line does), "new" (under a new name each time, as a user calls
it) and "idle" (new, after a pause in which idle threads go to sleep: a one-off call); the peer
runs the same way (out= arrays, new arrays, the same pause). Peers with threads of their own
(numexpr, pyFAI) run on one thread and on four, beside ours on as many; numpy's are
single-threaded, measured once. Ours and the peers take turns, case by case.

Case names: compute_<operation>[_<mode>] for 2048 x 2048, with _512 or _64 after for the
small maps. Targets printed with the rows: the circular average and the small-angle sum at
most 1.5 times their floors on one thread and on four (floor_target); on the small maps our
threads never slower than our one thread (threads_target 1.1: 1 within the noise of a shared
machine).
"""
import os
import pathlib
import re
import subprocess
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent))
from benchlib import alternate, gbench, row  # noqa: E402

PYTHON = "/usr/bin/python3"  # Debian's, with numpy, numexpr and pyFAI
THREADS = 4
MODES = {0: "existing", 1: "new", 2: "idle"}

# The arrays of n x n doubles a case must read and write, counted once each, for its floor:
# z of the operands and of the result, and the monitors where the result's is computed (a
# sum or a product of monitors). The coordinates are axes and the kept monitors are shared,
# so they cost nothing. None: bound by arithmetic, not by memory.
ARRAYS = {
    "BM_Add": 6, "BM_Subtract": 3, "BM_Multiply": 6, "BM_Divide": 3,
    "BM_ScalarAdd": 2, "BM_ScalarSubtract": 2, "BM_ScalarMultiply": 4,
    "BM_ScalarDivide": 4, "BM_SquareRoot": 2,
    "BM_Evaluate/linear": 2, "BM_Evaluate/two_maps": 4, "BM_Evaluate/functions": None,
    "BM_ProjectOnX": 1, "BM_ProjectOnY": 1, "BM_Integral2D": 1, "BM_MinMax": 1, "BM_Total": 1,
    "BM_CircularAverage": 1, "BM_CircularAverageFirst": None, "BM_SmallAngleSum": 1,
    "BM_MaskExcludeDisc": 1, "BM_MaskSector": None, "BM_Fft": None,
}
FLOOR_TARGETS = {"BM_CircularAverage": 1.5, "BM_SmallAngleSum": 1.5}
PEERS_WITH_THREADS = {"numexpr", "pyFAI"}
# On the small maps our threads are never slower than our one thread: 1, within the tenth by
# which two runs of the same one-thread code differ on a shared machine.
THREADS_TARGET = 1.1


class PeerWorker:
    """A peers.py process on the given number of threads."""

    def __init__(self, threads):
        env = dict(os.environ, OMP_NUM_THREADS=str(threads))
        self.process = subprocess.Popen([PYTHON, str(HERE / "peers.py")], env=env, text=True,
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE)

    def time(self, case, size, mode):
        self.process.stdin.write(f"{case} {size} {mode}\n")
        self.process.stdin.flush()
        answer = self.process.stdout.readline()
        if not answer:
            raise RuntimeError(f"peers.py ended at {case} {size} {mode}")
        return float(answer)

    def close(self):
        self.process.stdin.close()
        self.process.wait()


def case_name(bench, mode, size):
    name = "compute_" + bench.removeprefix("BM_").replace("/", "_").lower()
    if mode is not None:
        name += f"_{MODES[mode]}"
    return name if size in (None, 2048) else f"{name}_{size}"


_names = {}


def _list(exe):
    if exe not in _names:
        out = subprocess.run([str(exe), "--benchmark_list_tests=true"], capture_output=True,
                             text=True, check=True).stdout
        _names[exe] = [re.sub(r"/iterations:\d+", "", n.removesuffix("/real_time"))
                       for n in out.split()]
    return _names[exe]


def _parse(name):
    """(case, mode, size) of a benchmark name such as BM_Add/mode:1/size:512."""
    mode = re.search(r"/mode:(\d)", name)
    size = re.search(r"/size:(\d+)", name)
    bench = re.sub(r"/(mode|size):\d+", "", name)
    return bench, int(mode.group(1)) if mode else None, int(size.group(1)) if size else None


def run(build, exe=None, only=None):
    exe = exe or build / "bin" / "compute_bench"
    sys.path.insert(0, str(HERE))
    from peers import peer_names
    peers = peer_names()
    one, several = PeerWorker(1), PeerWorker(THREADS)
    rows = []
    try:
        for name in _list(exe):
            bench, mode, size = _parse(name)
            if only and not re.search(only, name):
                continue
            pattern = f"^{re.escape(name)}(/iterations:[0-9]+)?(/real_time)?$"
            n = size or 2048
            # An idle case runs a few calls, each after its pause.
            repeat = 1 if mode == 2 else 3

            def ours(threads):
                return gbench(exe, pattern, repeat, threads, min_time=0.05)[name]

            peer = peers[bench]
            runners = {"ours": lambda: ours(THREADS), "ours1": lambda: ours(1),
                       "peer1": lambda: one.time(bench, n, mode or 0)}
            if peer in PEERS_WITH_THREADS:
                runners["peer"] = lambda: several.time(bench, n, mode or 0)
            t = alternate(runners)
            arrays = ARRAYS.get(bench)
            threaded_peer = t.get("peer", t["peer1"])
            rows.append(row(case_name(bench, mode, size), t["ours"], peer, threaded_peer,
                            t["ours1"], arrays * 8 * n * n if arrays else None, build,
                            peer1=t["peer1"] if "peer" in t else None,
                            floor_target=FLOOR_TARGETS.get(bench),
                            threads_target=THREADS_TARGET if size in (512, 64) else None))
    finally:
        one.close()
        several.close()
    return rows


if __name__ == "__main__":
    root = HERE.parents[1]
    from benchlib import line
    build = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else root / "build"
    only = sys.argv[2] if len(sys.argv) > 2 else None
    for r in run(build, only=only):
        print(line(*r), flush=True)
