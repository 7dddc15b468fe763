"""Runs one golden sequence with kestrel-seq and checks it against the expectations written
in its own comment lines:

    ;log: TEXT                      the next line the run must log (in order; every logged
                                    line is checked, in the log file too)
    ;exit: N                        the exit status (0 when absent)
    ;stderr: TEXT                   a text that standard error must contain
    ;args: ARGS                     options given before the sequence (split as a shell
                                    would)
    ;stdin:                         the sequence comes on standard input ("-" as the file)
    ;setting: GROUP/KEY=VALUE       a setting written before the run
    ;setting-after: GROUP/KEY=VALUE the value a setting must have after the run

{home} in any of them stands for the run's home folder. Every run gets
--experiment-dir {home}/boite --log golden --sequences INCLUDE_DIR before its ;args:.
A comment line that looks like a check (";word:") but is none of these, or is written
otherwise, fails the case, so that a mistyped expectation cannot pass unchecked.
Standard error may hold nothing else than the driver line on a run that exits 0.

usage: run_golden.py KESTREL_SEQ FILE.seq INCLUDE_DIR
"""
import os
import re
import shlex
import subprocess
import sys
import tempfile

CHECK = re.compile(r";\s*([A-Za-z][\w-]*)\s*:")
SETTING = re.compile(r"([^/=]+)/([^/=]+)=(.*)")
DRIVER_LINE = "kestrel-seq: GPIB driver "
KEYS = ("log", "exit", "stderr", "args", "stdin", "setting", "setting-after")


class Expectations:
    def __init__(self):
        self.log, self.exit, self.stderr, self.args = [], 0, [], []
        self.stdin = False
        self.settings, self.settings_after = [], []
        self.errors = []

    def read(self, seq):
        with open(seq, encoding="cp1252") as f:
            for number, line in enumerate(f, 1):
                self.line(number, line.rstrip("\r\n"))

    def line(self, number, line):
        m = CHECK.match(line)
        if not m:
            return
        key = m.group(1)
        strict = re.match(r";([\w-]+):( (.*))?$", line)
        if not strict or strict.group(1) != key:
            self.errors.append(f"line {number}: write a check as ;{key}: VALUE: {line!r}")
            return
        value = strict.group(3) if strict.group(2) is not None else ""
        if key == "log" and strict.group(2) is not None:
            self.log.append(value)
        elif key == "exit" and re.fullmatch(r"\d+", value):
            self.exit = int(value)
        elif key == "stderr" and value:
            self.stderr.append(value)
        elif key == "args" and value:
            self.args += shlex.split(value)
        elif key == "stdin" and strict.group(2) is None:
            self.stdin = True
        elif key in ("setting", "setting-after") and SETTING.fullmatch(value):
            (self.settings if key == "setting" else self.settings_after).append(
                SETTING.fullmatch(value).groups())
        elif key in KEYS:
            self.errors.append(f"line {number}: a value ;{key}: does not take: {line!r}")
        else:
            self.errors.append(f"line {number}: ;{key}: is no check this runner knows: {line!r}")


def ini_path(home):
    return os.path.join(home, ".config", "Kestrel", "KestrelDriver.ini")


def write_settings(home, settings):
    groups = {}
    for group, key, value in settings:
        groups.setdefault(group, []).append((key, value))
    os.makedirs(os.path.dirname(ini_path(home)), exist_ok=True)
    with open(ini_path(home), "w", encoding="utf-8") as f:
        for group, values in groups.items():
            f.write(f"[{group}]\n")
            for key, value in values:
                quoted = value.replace("\\", "\\\\").replace('"', '\\"')
                f.write(f'{key}="{quoted}"\n')


def read_settings(home):
    """The settings file as {(group, key): value}, for the plain values the tests use."""
    values, group = {}, ""
    if not os.path.exists(ini_path(home)):
        return values
    with open(ini_path(home), encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if line.startswith("[") and line.endswith("]"):
                group = line[1:-1]
            elif "=" in line:
                key, value = line.split("=", 1)
                if len(value) >= 2 and value[0] == value[-1] == '"':
                    value = value[1:-1].replace('\\"', '"').replace("\\\\", "\\")
                values[(group, key)] = value
    return values


def main():
    exe, seq, includes = sys.argv[1:4]
    expected = Expectations()
    expected.read(seq)
    failures = list(expected.errors)
    with tempfile.TemporaryDirectory() as home:
        def at_home(text):
            return text.replace("{home}", home)

        write_settings(home, [(g, k, at_home(v)) for g, k, v in expected.settings])
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=home + "/.config")
        command = [exe, "--experiment-dir", home + "/boite", "--log", "golden",
                   "--sequences", includes] + [at_home(a) for a in expected.args]
        with open(seq, "rb") as source:
            run = subprocess.run(command + (["-"] if expected.stdin else [seq]),
                                 stdin=source if expected.stdin else subprocess.DEVNULL,
                                 env=env, capture_output=True, timeout=60)
        stdout = run.stdout.decode("utf-8", errors="replace")
        stderr = run.stderr.decode("utf-8", errors="replace")
        log_file = home + "/boite/golden.txt"
        in_file = []
        if os.path.exists(log_file):
            with open(log_file, encoding="cp1252", newline="") as f:
                in_file = f.read().split("\r\n")
        settings_after = read_settings(home)
        for group, key, value in expected.settings_after:
            got = settings_after.get((group, key))
            if got != at_home(value):
                failures.append(f"setting {group}/{key} is {got!r} after the run, "
                                f"expected {at_home(value)!r}")
        expected_log = [at_home(line) for line in expected.log]
        expected_err = [at_home(text) for text in expected.stderr]

    out = stdout.splitlines()
    # The log opens with a date line and "ouverture de" + its path.
    logged = out[2:] if len(out) >= 2 and out[1].startswith("ouverture de ") else out
    if run.returncode != expected.exit:
        failures.append(f"exit status {run.returncode}, expected {expected.exit}")
    if logged != expected_log:
        failures.append(f"logged lines {logged!r}, expected {expected_log!r}")
    if in_file[2:-1] != expected_log:
        failures.append(f"log file lines {in_file[2:-1]!r}, expected {expected_log!r}")
    for text in expected_err:
        if text not in stderr:
            failures.append(f"stderr {stderr!r} lacks {text!r}")
    others = [line for line in stderr.splitlines() if not line.startswith(DRIVER_LINE)]
    if expected.exit == 0 and others:
        failures.append(f"unexpected stderr {stderr!r}")
    for f in failures:
        print("FAIL", os.path.basename(seq), f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
