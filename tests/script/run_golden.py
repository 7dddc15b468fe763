"""Runs one golden sequence with kestrel-seq and checks it against the expectations written
in its own comment lines:

    ;log: TEXT      the next line the run must log (in order; every logged line is checked)
    ;exit: N        the exit status (0 when absent)
    ;stderr: TEXT   a text that standard error must contain

usage: run_golden.py KESTREL_SEQ FILE.seq INCLUDE_DIR
"""
import os
import subprocess
import sys
import tempfile


def main():
    exe, seq, includes = sys.argv[1:4]
    expected_log, expected_exit, expected_err = [], 0, []
    with open(seq, encoding="cp1252") as f:
        for line in f:
            line = line.rstrip("\r\n")
            if line.startswith(";log: "):
                expected_log.append(line[len(";log: "):])
            elif line.startswith(";exit: "):
                expected_exit = int(line[len(";exit: "):])
            elif line.startswith(";stderr: "):
                expected_err.append(line[len(";stderr: "):])
    with tempfile.TemporaryDirectory() as home:
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=home + "/.config")
        run = subprocess.run([exe, "--experiment-dir", home + "/boite", "--log", "golden",
                              "--sequences", includes, seq],
                             env=env, capture_output=True, encoding="utf-8", errors="replace")
        with open(home + "/boite/golden.txt", encoding="cp1252", newline="") as f:
            in_file = f.read().split("\r\n")
    out = run.stdout.splitlines()
    # The log opens with a date line and "ouverture de" + its path.
    logged = out[2:] if len(out) >= 2 and out[1].startswith("ouverture de ") else out
    failures = []
    if run.returncode != expected_exit:
        failures.append(f"exit status {run.returncode}, expected {expected_exit}")
    if logged != expected_log:
        failures.append(f"logged lines {logged!r}, expected {expected_log!r}")
    if in_file[2:-1] != expected_log:
        failures.append(f"log file lines {in_file[2:-1]!r}, expected {expected_log!r}")
    for text in expected_err:
        if text not in run.stderr:
            failures.append(f"stderr {run.stderr!r} lacks {text!r}")
    if expected_exit == 0 and run.stderr:
        failures.append(f"unexpected stderr {run.stderr!r}")
    for f in failures:
        print("FAIL", os.path.basename(seq), f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
