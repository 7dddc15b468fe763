#!/usr/bin/env python3
"""Builds the benchmarks and runs every case of bench/*/compare.py, printing one line per case:

BENCH <case> ours_s=<median seconds> peer=<peer name> peer_s=<median seconds> ratio=<ours/peer>
      [peer1_s=<peer on one thread>] [ours1_s=<one thread> ratio1=<ours1/peer1>]
      [floor_s=<one-core floor> floor_x=<ours1/floor> floorN_s=<threaded floor> floorN_x=<ours/floorN>]
      [threads_x=<ours/ours1>] [target=<r>] [floor_target=<x>] [threads_target=<x>]

(the README's "Benchmarks" section says how to read them; bench/table.py makes tables of them).

Each bench/<area>/compare.py defines run(build_dir) returning a list of
(case, ours_s, peer, peer_s[, extra]) tuples (benchlib.row makes them); peer is "none" (and
peer_s 0) where there is no peer. Run with /usr/bin/python3 so that Debian's numpy and h5py
are found; on a shared machine pin the run to a few quiet cores with taskset.
"""
import importlib.util
import pathlib
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
# The area scripts share bench/benchlib.py.
sys.path.insert(0, str(ROOT / "bench"))
from benchlib import line  # noqa: E402


def main():
    build = ROOT / "build"
    if "--no-build" not in sys.argv:
        subprocess.run(["bash", str(ROOT / "scripts" / "build.sh")], check=True,
                       stdout=subprocess.DEVNULL)
    only = [a for a in sys.argv[1:] if not a.startswith("--")]
    for script in sorted(ROOT.glob("bench/*/compare.py")):
        area = script.parent.name
        if only and area not in only:
            continue
        spec = importlib.util.spec_from_file_location(f"bench_{area}", script)
        module = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(module)
        for case in module.run(build):
            print(line(*case), flush=True)


if __name__ == "__main__":
    main()
