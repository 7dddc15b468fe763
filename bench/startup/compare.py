"""Start-up as a user sees it: the program on an X display (Xvfb, with OpenGL through Mesa),
timed from process start to the main window's first paint, and the whole process (to its
exit right after) with its peak memory. One Xvfb serves every run, so its own start is not
counted. Offscreen (no OpenGL) is measured too, for comparison. No peer.
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

RUNS = 7


def _start_xvfb():
    """An Xvfb server on a free display; returns (process, display name)."""
    read, write = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x1024x24",
                             "-nolisten", "tcp"], pass_fds=(write,), stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    os.close(write)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read, 16)
        if not chunk:
            break
        number += chunk
    os.close(read)
    return proc, ":" + number.decode().strip()


def _runs(exe, env):
    # GNU time reports the peak memory: the rusage of a child forked from this (large) Python
    # process would count the parent's pages it shared before its exec.
    shown, whole, peak = [], [], []
    for _ in range(RUNS):
        t0 = time.time_ns()
        proc = subprocess.run(["/usr/bin/time", "-f", "MAXRSS %M", str(exe)], env=env,
                              capture_output=True, text=True, check=True)
        t1 = time.time_ns()
        stamp = int(next(l for l in proc.stdout.splitlines() if l.startswith("SHOWN ")).split()[1])
        shown.append((stamp - t0) / 1e9)
        whole.append((t1 - t0) / 1e9)
        rss = next(l for l in proc.stderr.splitlines() if l.startswith("MAXRSS "))
        peak.append(int(rss.split()[1]) / 1024)  # MiB
    return statistics.median(shown), statistics.median(whole), statistics.median(peak)


def run(build):
    exe = build / "bin" / "kestreldriver"
    rows = []
    with tempfile.TemporaryDirectory() as home:
        base = dict(os.environ, HOME=home, XDG_CONFIG_HOME=home + "/.config",
                    KESTREL_EXIT_WHEN_SHOWN="1")
        if shutil.which("Xvfb"):
            xvfb, display = _start_xvfb()
            try:
                env = dict(base, QT_QPA_PLATFORM="xcb", DISPLAY=display)
                shown, whole, peak = _runs(exe, env)
            finally:
                xvfb.terminate()
                xvfb.wait()
            rows.append(("startup_x11_to_main_window_shown", shown, "none", 0.0))
            rows.append(("startup_x11_whole_process", whole, "none", 0.0))
            print(f"startup_x11: peak memory {peak:.0f} MiB", file=sys.stderr, flush=True)
        shown, _, _ = _runs(exe, dict(base, QT_QPA_PLATFORM="offscreen"))
        rows.append(("startup_offscreen_to_main_window_shown", shown, "none", 0.0))
    return rows
