"""The module under threads and signals: no interleaving of calls corrupts memory, runs on
different workspaces run at once, Ctrl+C stops a run. (These tests also run under the
ThreadSanitizer build.)"""
import os
import pathlib
import pickle
import subprocess
import sys
import threading

import numpy as np
import pytest

import kestrel
from conftest import sample

ROUNDS = 150


def in_threads(*targets):
    """Runs each target in a thread of its own; re-raises the first failure."""
    failures = []

    def guarded(target):
        try:
            target()
        except BaseException as e:  # noqa: B902 - handed to the test's thread
            failures.append(e)

    threads = [threading.Thread(target=guarded, args=(t,)) for t in targets]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    if failures:
        raise failures[0]


TEXTS = {"name": [f"n{k}" for k in range(5)], "comment": ["", "a" * 255, "short"],
         "typx": ["raw", "q", "deg"]}
CONDITIONS = [[], [(f"c{k}", float(k)) for k in range(21)],
              [("a condition name of more than 20 characters", 2.0), ("T", 300.0)]]


def set_texts(s, k):
    for attribute, values in TEXTS.items():
        setattr(s, attribute, values[k % len(values)])
    s.conditions = CONDITIONS[k % len(CONDITIONS)]


def changing_texts(s, done):
    """Sets every text attribute and the conditions of s until done is set."""
    k = 1
    while not done.is_set():
        set_texts(s, k)
        k += 1


@pytest.mark.parametrize("consumer", ["write", "copy", "pickle", "into a workspace"])
def test_texts_set_while_another_thread_uses_the_spectrum(consumer, tmp_path):
    s = sample(64, 64, seed=7)
    set_texts(s, 0)
    done = threading.Event()
    results = []

    def use():
        try:
            for k in range(ROUNDS):
                if consumer == "write":
                    kestrel.write(s, tmp_path / "x.2D")
                elif consumer == "copy":
                    results.append(s.copy())
                elif consumer == "pickle":
                    results.append(pickle.loads(pickle.dumps(s)))
                else:
                    ws = kestrel.Workspace()
                    ws.list2D["S"] = s
                    results.append(ws.list2D["S"])
        finally:
            done.set()

    in_threads(use, lambda: changing_texts(s, done))
    if consumer == "write":
        results.append(kestrel.read(tmp_path / "x.2D"))
    for r in results:
        # Each use saw the texts of one moment or another, whole.
        assert r.comment in TEXTS["comment"] and r.typx in TEXTS["typx"]
        assert r.conditions in [[(n[:20], v) for n, v in c] for c in CONDITIONS]
        np.testing.assert_array_equal(r.z, s.z)


def test_in_place_arithmetic_while_other_threads_read_the_spectrum(tmp_path):
    # Large enough that the readers' operations run without the GIL.
    s = kestrel.Spectrum.from_arrays(np.ones((384, 384)))
    done = threading.Event()
    seen = []

    def read():
        try:
            for _ in range(20):
                seen.extend([s * 2, s.copy(), s + s])
                kestrel.write(s, tmp_path / "x.2D")
        finally:
            done.set()

    def change():
        t = s
        while not done.is_set():
            t += 1
            t *= 1.0
        assert t is s

    in_threads(read, change)
    seen.append(kestrel.read(tmp_path / "x.2D"))
    for r in seen:
        # Each reader saw the spectrum between two changes, never one half done.
        assert np.all(r.z == r.z[0, 0, 0]) and r.z[0, 0, 0] >= 1


def test_runs_on_one_workspace_take_turns_and_each_starts_from_the_last(tmp_path):
    ws = kestrel.Workspace()
    ws.list2D["A"] = kestrel.Spectrum.from_arrays(np.ones((8, 8)))
    runs_each, threads = 4, 4
    done = threading.Event()

    def runs():
        for _ in range(runs_each):
            kestrel.run_sequence("scalMult2D[2,A,A];\n", workspace=ws, experiment_dir=tmp_path)

    def meanwhile():
        # Other names of the same lists change under the runs; they stay as this thread left
        # them.
        k = 0
        while not done.is_set():
            ws.list2D[f"T{k % 3}"] = kestrel.Spectrum(2, 2)
            list(ws.list2D.items())
            k += 1

    workers = [threading.Thread(target=runs) for _ in range(threads)]
    side = threading.Thread(target=meanwhile)
    side.start()
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    done.set()
    side.join()
    expected = np.full((8, 8, 1), 2.0 ** (runs_each * threads))
    np.testing.assert_array_equal(ws.list2D["A"].z, expected)
    assert sorted(ws.list2D) == ["A", "T0", "T1", "T2"]


# A run of the main thread is stopped by SIGINT as Ctrl+C sends it, during a jump loop and
# during a long delay, while a run of another thread on another workspace goes to its end
# meanwhile (runs of different workspaces do not wait for each other).
STOPPED_BY_SIGINT = r"""
import os, pathlib, signal, sys, threading, time
import kestrel
text, folder = sys.argv[1].replace("\\n", "\n"), pathlib.Path(sys.argv[2])
mine, other = kestrel.Workspace(demonstration=True), kestrel.Workspace(demonstration=True)
running, beside = [True], []

def other_thread():
    # The main run is past its first line once the log holds "started".
    log = folder / "main" / "toto.txt"
    while not (log.exists() and "started" in log.read_text(encoding="cp1252")):
        time.sleep(0.001)
    run = kestrel.run_sequence('scalMult2D[2,ACUP,"B"];\n', workspace=other,
                               experiment_dir=folder / "other")
    beside.append(running[0] and "B" in run.list2D)
    os.kill(os.getpid(), signal.SIGINT)

threading.Thread(target=other_thread).start()
try:
    kestrel.run_sequence(text, workspace=mine, experiment_dir=folder / "main", timeout=100)
    print("ended")
except KeyboardInterrupt as e:
    running[0] = False
    print("interrupted", e.run.workspace is mine, e.run.log[-1])
except TimeoutError:
    print("timed out: the signal was not seen")
print("other thread ran beside it:", beside)
"""


@pytest.mark.parametrize("line", ["LA:goto LA;", "delay[600];"])
def test_ctrl_c_stops_a_run_at_once(line, tmp_path):
    for sub in ("main", "other"):
        (tmp_path / sub).mkdir()
    text = f'addcomment["started"];\n{line}\n'
    done = subprocess.run([sys.executable, "-c", STOPPED_BY_SIGINT, text, str(tmp_path)],
                          capture_output=True, text=True, timeout=90)
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == [
        f"interrupted True séquence arrêtée : KeyboardInterrupt (Python), à la ligne 1:{line}",
        "other thread ran beside it: [True]"]
    log = (tmp_path / "main" / "toto.txt").read_text(encoding="cp1252").splitlines()
    assert log[-1].startswith("séquence arrêtée : KeyboardInterrupt")
