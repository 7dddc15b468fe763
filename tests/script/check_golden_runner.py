"""The golden runner refuses check lines it cannot read: a mistyped or malformed
expectation fails its case instead of being skipped, while the same run with well-written
checks passes.

usage: check_golden_runner.py RUN_GOLDEN KESTREL_SEQ INCLUDE_DIR
"""
import os
import subprocess
import sys
import tempfile

RUNNER, SEQ, INCLUDES = sys.argv[1:4]
MISTYPED = os.path.join(os.path.dirname(os.path.abspath(__file__)), "golden_checks", "mistyped.seq")
REFUSED = [
    "line 2: ;lgo: is no check this runner knows",
    "line 3: write a check as ;log: VALUE",
    "line 4: write a check as ;log: VALUE",
    "line 5: ;Exit: is no check this runner knows",
    "line 6: a value ;exit: does not take",
    "line 7: a value ;stdin: does not take",
    "line 8: a value ;setting: does not take",
]


def run(seq):
    return subprocess.run(["/usr/bin/python3", RUNNER, SEQ, seq, INCLUDES],
                          capture_output=True, text=True, timeout=60)


failures = []
p = run(MISTYPED)
if p.returncode != 1:
    failures.append(f"mistyped checks: exit status {p.returncode}, expected 1")
for text in REFUSED:
    if text not in p.stdout:
        failures.append(f"mistyped checks: {text!r} not reported in {p.stdout!r}")

with tempfile.TemporaryDirectory() as d:
    good = os.path.join(d, "good.seq")
    with open(MISTYPED, encoding="cp1252") as f:
        lines = f.read().splitlines()
    with open(good, "w", encoding="cp1252") as f:
        f.write("\n".join(lines[:1] + lines[8:]) + "\n")
    p = run(good)
    if p.returncode != 0:
        failures.append(f"well-written checks: exit status {p.returncode}: {p.stdout}")

for f in failures:
    print("FAIL", f)
sys.exit(1 if failures else 0)
