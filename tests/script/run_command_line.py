"""kestrel-seq and kestrel-sim from the command line: --help, bad options and values (each
message must say which and why), sequence paths that are no file, and a run stopped by
SIGINT or SIGTERM, between lines and in the middle of a delay.

usage: run_command_line.py KESTREL_SEQ KESTREL_SIM
"""
import os
import signal
import subprocess
import sys
import tempfile
import time

SEQ, SIM = sys.argv[1], sys.argv[2]
failures = []


def check(name, condition, detail):
    if not condition:
        failures.append(f"{name}: {detail}")


with tempfile.TemporaryDirectory() as home:
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"))
    good = os.path.join(home, "good.seq")
    with open(good, "w") as f:
        f.write('addcomment["never"];\n')
    folder = os.path.join(home, "folder.seq")
    os.mkdir(folder)
    pipe = os.path.join(home, "pipe.seq")
    os.mkfifo(pipe)

    seq_options = ["--experiment-dir", "--log", "--no-persist", "--sequences", "--gpib",
                   "--set", "--strict", "--timeout", "--pace", "--help"]
    sim_options = ["--port", "--address", "--seed", "--deterministic", "--delay",
                   "--drop-after", "--absent", "--garbage", "--help"]
    for tool, options in ((SEQ, seq_options), (SIM, sim_options)):
        p = subprocess.run([tool, "--help"], env=env, capture_output=True, text=True, timeout=20)
        name = os.path.basename(tool) + " --help"
        check(name, p.returncode == 0, f"exit status {p.returncode}")
        for option in options:
            check(name, option in p.stdout, f"{option} is not described")

    # (tool, arguments, the text stderr must hold); every one exits 2.
    bad_usage = [
        (SEQ, [], "no sequence file given"),
        (SEQ, [good, good], "one sequence only"),
        (SEQ, ["--fast", good], "unknown option --fast"),
        (SEQ, ["--log"], "--log needs a value"),
        (SEQ, ["--pace", "x", good], 'bad value "x" for --pace: expected a whole number'),
        (SEQ, ["--pace", "-5", good], 'bad value "-5" for --pace'),
        (SEQ, ["--timeout", "0", good],
         'bad value "0" for --timeout: expected a number of seconds above 0'),
        (SEQ, ["--timeout", "soon", good], 'bad value "soon" for --timeout'),
        (SEQ, ["--gpib", "serial:1", good],
         'bad value "serial:1" for --gpib: GPIB driver "serial:1" is unknown'),
        (SEQ, ["--gpib", "prologix:127.0.0.1:99999", good], 'bad port "99999"'),
        (SEQ, ["--gpib", "sim:fast", good], 'simulated board option "fast" is unknown'),
        (SEQ, ["--set", "x", good], 'bad value "x" for --set: expected NAME=VALUE'),
        (SEQ, ["--set", "=1", good], "expected NAME=VALUE"),
        (SEQ, ["--set", "2x=1", good], '"2x" is not a variable name'),
        (SEQ, ["--set", "x y=1", good], '"x y" is not a variable name'),
        (SEQ, ["--set", "x=1,5", good], '"1,5" is not a number'),
        (SEQ, ["--set", "x=", good], '"" is not a number'),
        (SEQ, ["--set", "x=nan", good], '"nan" is not a number'),
        (SEQ, ["--set", "pi=3", good], '"pi" is a reserved name'),
        (SEQ, [os.path.join(home, "absent.seq")], "absent.seq: No such file or directory"),
        (SEQ, [folder], "folder.seq: is a folder, not a sequence file"),
        (SEQ, [pipe], "pipe.seq: is a named pipe, not a sequence file"),
        (SEQ, ["/dev/zero"], "/dev/zero: is a device, not a sequence file"),
        (SIM, ["--fast"], "unknown option --fast"),
        (SIM, ["--port"], "--port needs a value"),
        (SIM, ["--port", "x"], 'bad value "x" for --port: expected a whole number from 0 to 65535'),
        (SIM, ["--absent", "31"], 'bad value "31" for --absent: expected a whole number from 0 to 30'),
        (SIM, ["--delay", "-1"], 'bad value "-1" for --delay'),
    ]
    for tool, args, text in bad_usage:
        name = " ".join([os.path.basename(tool)] + [os.path.basename(a) for a in args])
        try:
            p = subprocess.run([tool] + args, env=env, capture_output=True, text=True,
                               timeout=20, stdin=subprocess.DEVNULL)
        except subprocess.TimeoutExpired:
            failures.append(f"{name}: still running after 20 s")
            continue
        check(name, p.returncode == 2, f"exit status {p.returncode}, expected 2")
        check(name, text in p.stderr, f"stderr {p.stderr!r} lacks {text!r}")
    # Nothing was run, so no experiment log was opened.
    check("bad usage", not os.path.exists(os.path.join(home, "boite")), "a log was opened")

    # A signal stops the run where it is and the last log line says why.
    waiting = 'addcomment["start"];\ndelay[60];\naddcomment["never"];\n'
    looping = 'count=0;\naddcomment["start"];\nLA:count=count+1;\ngoto LA;\n'
    for sig, text, line in ((signal.SIGINT, waiting, "1:delay[60];"),
                            (signal.SIGTERM, waiting, "1:delay[60];"),
                            (signal.SIGTERM, looping, "")):
        name = f"{sig.name} {'in a delay' if line else 'between lines'}"
        path = os.path.join(home, "stop.seq")
        with open(path, "w") as f:
            f.write(text)
        p = subprocess.Popen([SEQ, "--experiment-dir", os.path.join(home, "stop"), path],
                             env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        # The signal comes once the run has started, and for a delay once it waits: the
        # delay begins right after "start", so a short wait is ample.
        for started in iter(p.stdout.readline, ""):
            if started.rstrip("\n") == "start":
                break
        if line:
            time.sleep(0.5)
        p.send_signal(sig)
        try:
            out, err = p.communicate(timeout=20)
        except subprocess.TimeoutExpired:
            p.kill()
            failures.append(f"{name}: still running 20 s after the signal")
            continue
        last = out.splitlines()[-1] if out else ""
        expected = f"séquence arrêtée : signal {sig.name} reçu, à la ligne {line}"
        check(name, p.returncode == 1, f"exit status {p.returncode}, expected 1")
        check(name, last.startswith(expected), f"last log line {last!r}, expected {expected!r}")
        check(name, expected in err, f"stderr {err!r} lacks {expected!r}")
        with open(os.path.join(home, "stop", "toto.txt"), encoding="cp1252") as f:
            in_file = f.read().splitlines()[-1]
        check(name, in_file == last, f"log file ends with {in_file!r}, not {last!r}")

    # Includes that double the program at every step (each file includes the next twice)
    # are refused at once when the program would pass 10 million lines, instead of filling
    # the memory; and the time limit counts the preparation, so a run whose includes take
    # longer to read than its limit stops before its first line.
    def include_tree(folder, depth):
        os.makedirs(folder, exist_ok=True)
        for k in range(depth):
            with open(os.path.join(folder, f"d{k}.seq"), "w") as f:
                f.write(f"inc=d{k + 1};\ninc=d{k + 1};\n")
        with open(os.path.join(folder, f"d{depth}.seq"), "w") as f:
            f.write("x=1;\n")

    for depth, timeout, code, expected in (
            (30, "5", 2, "programme trop long : plus de 10000000 lignes en incluant d0.seq -> "
                         "d1.seq -> d2.seq"),
            (16, "0.001", 1, "séquence arrêtée : durée limite de 0.001 s dépassée (--timeout)")):
        name = f"{2 ** depth} included lines, --timeout {timeout}"
        folder = os.path.join(home, f"tree{depth}")
        include_tree(folder, depth)
        path = os.path.join(home, f"tree{depth}.seq")
        with open(path, "w") as f:
            f.write('addcomment["start"];\ninc=d0;\n')
        try:
            p = subprocess.run([SEQ, "--experiment-dir", os.path.join(home, "tree"), "--sequences",
                                folder, "--timeout", timeout, path], env=env,
                               capture_output=True, text=True, timeout=30)
        except subprocess.TimeoutExpired:
            failures.append(f"{name}: still preparing after 30 s")
            continue
        check(name, p.returncode == code, f"exit status {p.returncode}, expected {code}")
        check(name, expected in p.stderr, f"stderr {p.stderr!r} lacks {expected!r}")
        check(name, "start" not in p.stdout.splitlines(), "the first line ran")
        if code == 1:
            last = p.stdout.splitlines()[-1] if p.stdout else ""
            check(name, last == expected, f"last log line {last!r}, expected {expected!r}")

for f in failures:
    print("FAIL", f)
sys.exit(1 if failures else 0)
