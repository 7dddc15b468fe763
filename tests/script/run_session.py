"""kestrel-seq --session FILE: a run starts from the session and saves it at the end whatever
its status; a missing FILE is created; a damaged or foreign FILE exits 2 and is left as it
was. The file is read here with h5py and silx, as a viewer would.

usage: run_session.py KESTREL_SEQ
"""
import os
import subprocess
import sys
import tempfile

import h5py
import numpy
from silx.io import nxdata

SEQ = sys.argv[1]
failures = []


def check(name, condition, detail):
    if not condition:
        failures.append(f"{name}: {detail}")


def entry_named(f, name):
    return [k for k in f if k.endswith(tuple("0123456789")) and f[k].attrs.get("name") == name]


with tempfile.TemporaryDirectory() as home:
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_STATE_HOME=os.path.join(home, ".local", "state"))
    session = os.path.join(home, "work.nxs")

    def run(name, text, *extra):
        seq = os.path.join(home, name + ".seq")
        with open(seq, "w") as f:
            f.write(text)
        return subprocess.run([SEQ, "--no-persist", "--experiment-dir", home, "--log", "journal",
                               *extra, "--session", session, seq],
                              env=env, capture_output=True, text=True, timeout=60)

    # A missing file: the usual start, the file made at the end.
    p = run("first", 'addspectre[1,"L",4,1,1];\naddpoint1D["L",1,4];\naddpoint1D["L",2,6];\n'
                     'addspectre[2,"a/b",3,2,1];\n')
    check("new session", p.returncode == 0, f"exit {p.returncode}: {p.stderr}")
    with h5py.File(session, "r") as f:
        check("layout", f.attrs.get("kestrel_session") == 1, dict(f.attrs))
        check("layout", f.attrs.get("NX_class") in ("NXroot", b"NXroot"), dict(f.attrs))
        names = entry_named(f, "L")
        check("entry", len(names) == 1 and names[0].startswith("1D_"), list(f))
        maps = entry_named(f, "a/b")
        check("entry", len(maps) == 1 and maps[0].startswith("2D_"), list(f))
        if names and maps:
            curve, image = f[names[0]], f[maps[0]]
            check("slot", curve.attrs["slot"] == int(names[0][3:]), dict(curve.attrs))
            check("viewer", nxdata.is_valid_nxdata(curve["data"]), "curve is no NXdata plot")
            check("viewer", nxdata.is_valid_nxdata(image["data"]), "map is no NXdata plot")
            plot = nxdata.NXdata(image["data"])
            check("viewer", plot.signal.shape == (3, 2), plot.signal.shape)
            check("values", list(curve["data/z"][1:3]) == [4, 6], curve["data/z"][()])
            check("session", f["session/log_name"][()] in (b"journal", "journal"),
                  f["session/log_name"][()])

    # Started from it: the cursor of L goes on where it stopped (addpoint1D moves it, then
    # writes); a failing run saves too.
    p = run("second", 'addpoint1D["L",3,8];\nopenspectre[2,"nothere.2D","X"];\n')
    check("failing run", p.returncode == 1, f"exit {p.returncode}: {p.stderr}")
    with h5py.File(session, "r") as f:
        curve = f[entry_named(f, "L")[0]]
        check("continued", list(curve["data/z"]) == [0, 4, 6, 8], curve["data/z"][()])
        check("continued", list(curve["data/x"]) == [0, 1, 2, 3], curve["data/x"][()])

    # Damaged or foreign: exit 2, the file untouched, no run.
    for name, content in (("damaged", None), ("foreign", b"\x89HDF\r\n\x1a\nnot really")):
        if content is None:
            with open(session, "rb") as f:
                content = f.read()[:3000]
        with open(session, "wb") as f:
            f.write(content)
        p = run(name, 'addcomment["never"];\n')
        check(name, p.returncode == 2, f"exit {p.returncode}")
        check(name, session in p.stderr and "not a session file" in p.stderr, p.stderr)
        check(name, "never" not in p.stdout, p.stdout)
        with open(session, "rb") as f:
            check(name, f.read() == content, "the file was changed")

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("ok")
