#!/usr/bin/env python3
"""Acquisition sequences run by kestrel-seq on the built-in simulator and through
kestrel-sim with the TCP driver, with and without faults. Each run must end past its last
line with the expected log lines, and take no longer than its time-outs allow; the maps the
acquisitions save must show the beam spot.

The example examples/acquisition.seq runs as the README says, against kestrel-sim.

usage: run_acquisition.py KESTREL_SEQ KESTREL_SIM KESTREL_CONVERT EXAMPLE_SEQ
"""
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

import numpy

SEQ, SIM, CONVERT, EXAMPLE = sys.argv[1:5]

ACQUISITION = """IEInit;
IELaunch[5,"CLEAR"];
IELaunch[5,"START"];
delay[1];
IELaunch[5,"STOP"];
IEGetArray2D[5,0,65535,256,256,"map"];
SaveSpectre[2,map,"MAP_PATH"];
t=4.2;
addcomment["T = ",t," K, status ",IEStatus];
"""
ACQUISITION_LOG = ["IEAnswer = OK", "IEStatus = 0"] * 3 + [
    "262144", "T0,65535", "IElength = 262144", "IEstatus = 0", "T = 4.2 K, status 0"]

# After a fault the run goes on: a last exchange and a comment follow the block read.
FAULT = """IEInit;
IELaunch[5,"START"];
IEGetArray2D[5,0,65535,256,256,"map"];
addcomment["after the block, status ",IEStatus];
IELaunch[5,"*IDN?"];
"""

# A block read alone: text answers carry no framing of their own to check.
BLOCK_ONLY = """IEInit;
IEGetArray2D[5,0,65535,256,256,"map"];
addcomment["after the block, status ",IEStatus];
"""

# Four words of a demonstration curve written to the detector's memory.
SEND = """IEInit;
IESendLongArray[5,"W0,3",16,C1H];
addcomment["status ",IEStatus];
"""

failures = []


def check(name, got, expected):
    if got != expected:
        failures.append(f"{name}: expected {expected!r}, got {got!r}")


def run_sequence(text, gpib, home):
    path = os.path.join(home, "run.seq")
    with open(path, "w") as f:
        f.write(text)
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"))
    start = time.monotonic()
    p = subprocess.run([SEQ, "--experiment-dir", os.path.join(home, "exp"), "--gpib", gpib, path],
                       env=env, capture_output=True, text=True, timeout=60)
    elapsed = time.monotonic() - start
    # The first two lines are the log's date-time and opening lines.
    return p.returncode, p.stdout.splitlines()[2:], p.stderr, elapsed


class Simulator:
    def __init__(self, *options):
        self.p = subprocess.Popen([SIM, "--port", "0", *options], stdout=subprocess.PIPE, text=True)
        line = self.p.stdout.readline()
        self.port = int(re.search(r"127\.0\.0\.1:(\d+)", line).group(1))

    def __enter__(self):
        return f"prologix:127.0.0.1:{self.port}"

    def __exit__(self, *exc):
        self.p.terminate()
        self.p.wait(timeout=10)


def check_map(name, home, saved="map.2D"):
    """The saved map shows the beam spot at pixel (96, 160) over a background of about
    0.5 counts per pixel and second of counting."""
    dump = os.path.join(home, "map.i32")
    p = subprocess.run([CONVERT, "--to", "int32", os.path.join(home, saved), dump],
                       capture_output=True, text=True)
    if p.returncode != 0:
        failures.append(f"{name}: the saved map cannot be converted: {p.stderr}")
        return
    counts = numpy.fromfile(dump, dtype="<i4").reshape(256, 256)
    background = counts[:64, :64].mean()
    # The spot's centre is its centroid above the background: the single brightest pixel
    # of a noisy spot can lie a few pixels off.
    pi, pj = numpy.unravel_index(counts.argmax(), counts.shape)
    window = (slice(max(pi - 15, 0), pi + 16), slice(max(pj - 15, 0), pj + 16))
    signal = numpy.clip(counts[window] - background, 0, None)
    i, j = numpy.indices(counts.shape)
    centre = ((signal * i[window]).sum() / signal.sum(), (signal * j[window]).sum() / signal.sum())
    if abs(centre[0] - 96) > 2 or abs(centre[1] - 160) > 2 or counts.max() < 300:
        failures.append(f"{name}: no beam spot at (96, 160): centre {centre}, "
                        f"peak {counts.max()}")
    if not 0.2 < background < 1.5:
        failures.append(f"{name}: background {background} counts per pixel")
    os.remove(os.path.join(home, saved))


def case(name, sequence, gpib, expected_log, longest, home, code=0, failure=None):
    """failure: the first failure line a run that exits 1 reports on stderr."""
    sequence = sequence.replace("MAP_PATH", os.path.join(home, "map.2D"))
    got, log, err, elapsed = run_sequence(sequence, gpib, home)
    expected_err = f"kestrel-seq: GPIB driver {gpib} (--gpib)\n"
    if failure:
        expected_err += f"kestrel-seq: 1 command failed: {failure}\n"
    check(name + " exit status", (got, err), (code, expected_err))
    check(name + " log", log, expected_log)
    # The bound shows that nothing hangs past its time-outs; it is generous because a
    # busy machine (parallel tests, CI) stretches every start-up and exchange.
    if elapsed > 3 * longest:
        failures.append(f"{name}: took {elapsed:.1f} s, more than {3 * longest} s")


IDENTIFICATION = ["IEAnswer = KESTREL-SIM,DETECTOR,256x256,1.0", "IEStatus = 0"]
# Nothing answers at address 5: every send, enter and array transfer waits the time-out set
# by IEInit (1 s), through either driver.
SILENT = ["IEAnswer = ", "IEStatus = 1", "262144", "T0,65535", "IElength = 0",
          "IEstatus = 1", "after the block, status 1", "IEAnswer = ", "IEStatus = 1"]
# A block written to an absent instrument: the request and the write each time out.
SEND_SILENT = ["IElength = 4", "IEstatus = 1", "status 1"]


def acquisitions(home):
    case("built-in simulator", ACQUISITION, "sim", ACQUISITION_LOG, 10, home)
    check_map("built-in simulator", home)
    with Simulator() as gpib:
        case("through kestrel-sim", ACQUISITION, gpib, ACQUISITION_LOG, 10, home)
    check_map("through kestrel-sim", home)


def dropped(home):
    # The connection drops 100 000 bytes into it: 3 of them were START's answer and 8 the
    # status bytes of the serial polls after the two sends ("16" CR LF each).
    with Simulator("--drop-after", "100000") as gpib:
        case("dropped connection", FAULT, gpib,
             ["IEAnswer = OK", "IEStatus = 0", "262144", "T0,65535", "IElength = 99989",
              "IEstatus = 2", "after the block, status 2"] + IDENTIFICATION, 5, home)


def silent_tcp(home):
    with Simulator("--absent", "5") as gpib:
        case("silent address", FAULT, gpib, SILENT, 6 + 2, home)


def silent_builtin(home):
    case("silent address on the built-in simulator", FAULT.replace("[5,", "[7,"), "sim",
         SILENT, 6 + 2, home)


def written(home):
    with Simulator("--absent", "5") as gpib:
        case("block written to a silent address", SEND, gpib, SEND_SILENT, 2 + 2, home)
    case("block written to a silent address on the built-in simulator",
         SEND.replace("[5,", "[7,"), "sim", SEND_SILENT, 2 + 2, home)
    with Simulator() as gpib:
        case("block written", SEND, gpib, ["IElength = 4", "IEstatus = 0", "status 0"], 2, home)


def garbage(home):
    # Five bytes before every answer shift the block: the read gets its 262144 bytes, but the
    # answer went on past them, which the status and a failure line say.
    failure = ("!! echec IEGetArray2D : réponse de l'instrument plus longue que les 262144 "
               "octets demandés, ou mal formée")
    with Simulator("--garbage", "5") as gpib:
        case("garbage before the block", BLOCK_ONLY, gpib,
             ["262144", "T0,65535", "IElength = 262144", "IEstatus = 5", failure,
              "after the block, status 5"], 3, home, code=1, failure=failure)


def slow(home):
    # Every answer comes 1.5 s late: each transfer gives up at its 1 s time-out.
    with Simulator("--delay", "1500") as gpib:
        case("slow answers", FAULT, gpib, SILENT, 3 + 3, home)


def example(home):
    """examples/acquisition.seq run from its folder through kestrel-sim, as the README
    shows."""
    work = os.path.join(home, "example")
    os.makedirs(work)
    shutil.copy(EXAMPLE, work)
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"))
    with Simulator() as gpib:
        p = subprocess.run([SEQ, "--gpib", gpib, "--experiment-dir", os.path.join(home, "demo"),
                            "acquisition.seq"], cwd=work, env=env, capture_output=True,
                           text=True, timeout=60)
    check("example exit status", p.returncode, 0)
    log = p.stdout.splitlines()[2:]
    check("example exchanges", log[:8], ["IEAnswer = KESTREL-SIM,DETECTOR,256x256,1.0",
                                         "IEStatus = 0"] + ["IEAnswer = OK", "IEStatus = 0"] * 3)
    check("example status answer", bool(re.fullmatch(r"IEAnswer = STOPPED 2\.\d+ \d+",
                                                      log[8] if len(log) > 8 else "")), True)
    check("example block read", log[9:14],
          ["IEStatus = 0", "262144", "T0,65535", "IElength = 262144", "IEstatus = 0"])
    # About 500 counts per second at the centre of a Gaussian of 6 pixels, for 2 s.
    spot = re.fullmatch(r"counts in the beam spot: (\d+)", log[14] if len(log) > 14 else "")
    expected = 500 * 2 * numpy.pi * 36 * 2
    if not spot or abs(int(spot.group(1)) - expected) > 0.1 * expected:
        failures.append(f"example: spot line {log[14:15]!r}, expected about {expected:.0f}")
    check("example end", log[15:], ["image saved in acquisition.2D", "end of the acquisition"])
    check_map("example", work, "acquisition.2D")


def in_own_home(scenario):
    with tempfile.TemporaryDirectory() as home:
        scenario(home)


# The scenarios mostly wait for time-outs; they run side by side, each in its own folder
# with its own simulator.
with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
    for done in [pool.submit(in_own_home, s) for s in
                 (acquisitions, dropped, silent_tcp, silent_builtin, written, garbage, slow,
                  example)]:
        done.result()

for f in failures:
    print("FAIL", f)
sys.exit(1 if failures else 0)
