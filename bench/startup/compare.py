"""Time from process start to the main window shown (offscreen platform)."""
import os
import statistics
import subprocess
import tempfile
import time


def run(build):
    exe = build / "bin" / "kestreldriver"
    times = []
    with tempfile.TemporaryDirectory() as home:
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=home + "/.config",
                   QT_QPA_PLATFORM="offscreen", KESTREL_EXIT_WHEN_SHOWN="1")
        for _ in range(7):
            t0 = time.time_ns()
            out = subprocess.run([str(exe)], env=env, capture_output=True, text=True,
                                 check=True).stdout
            shown = int(next(l for l in out.splitlines() if l.startswith("SHOWN ")).split()[1])
            times.append((shown - t0) / 1e9)
    return [("startup_to_main_window", statistics.median(times), "none", 0.0)]
