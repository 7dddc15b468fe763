"""kestrel.run_sequence against kestrel-seq: the same executor, lists, log lines and files."""
import os
import pathlib
import pickle
import shutil
import subprocess
import sys
import threading

import numpy as np
import pytest

import kestrel
from conftest import ROOT, run_seq, same_spectrum


def log_body(lines):
    """The log lines after the opening's date-time and "ouverture de" lines."""
    assert lines[1].startswith("ouverture de ")
    return lines[2:]


@pytest.fixture
def reduction_folders(tmp_path):
    folders = []
    for name in ("module", "tool"):
        folder = tmp_path / name
        folder.mkdir()
        for f in ("reduction.seq", "sample.2D"):
            shutil.copy(ROOT / "examples" / f, folder)
        folders.append(folder)
    return folders


def test_example_reduction_gives_what_kestrel_seq_gives(reduction_folders, monkeypatch):
    mine, theirs = reduction_folders
    monkeypatch.chdir(mine)
    (mine / "exp").mkdir()
    run = kestrel.run_sequence(mine / "reduction.seq", experiment_dir=mine / "exp")
    tool = run_seq((theirs / "reduction.seq").read_text(encoding="cp1252"), theirs)
    assert log_body(run.log) == log_body(tool.stdout.splitlines())
    assert run.log[1] == "ouverture de " + str(mine / "exp" / "toto.txt")
    assert (mine / "iq.txt").read_bytes() == (theirs / "iq.txt").read_bytes()
    # The log file holds the same lines as run.log.
    assert (mine / "exp" / "toto.txt").read_text(encoding="cp1252").splitlines() == run.log
    iq = run.list1D["IQ"]
    assert iq.typx == "q" and iq.nx > 10 and run.variables["SUMIQ"] > 0


def test_lists_hold_the_demonstration_spectra_and_the_results(tmp_path):
    run = kestrel.run_sequence('scalMult2D[k,ACUP,"B"];\nscalAdd1D[1,C1H,"C"];\n',
                               variables={"k": 3}, experiment_dir=tmp_path)
    assert list(run.list2D) == ["ACUP", "ACDOWN", "PROJ", "B"]
    assert list(run.list1D) == ["C1H", "C1V", "C2H", "C2V", "PH", "PV", "C"]
    assert list(run.list3D) and all(s.nz > 1 for s in run.list3D.values())
    acup, b = run.list2D["ACUP"], run.list2D["B"]
    np.testing.assert_array_equal(b.z, 3 * acup.z)
    assert b.monitor == 3 * acup.monitor and run.variables["K"] == 3
    # Each run starts again from the demonstration spectra.
    again = kestrel.run_sequence("addcomment[\"x\"];\n", experiment_dir=tmp_path)
    assert "B" not in again.list2D
    same_spectrum(again.list2D["ACUP"], acup)


def tool_message(stderr):
    """kestrel-seq's message, without the line that names the bus driver."""
    return "\n".join(l for l in stderr.splitlines() if not l.startswith("kestrel-seq: GPIB driver"))


def test_text_or_path(tmp_path):
    seq = tmp_path / "one.SEQ"
    seq.write_bytes('addcomment["d\xe9but"];\n'.encode("cp1252"))
    for arg in (seq, str(seq)):
        assert kestrel.run_sequence(arg, experiment_dir=tmp_path).log[-1] == "début"
    assert kestrel.run_sequence('addcomment["début"];', experiment_dir=tmp_path).log[-1] == "début"
    with pytest.raises(FileNotFoundError, match="missing.seq"):
        kestrel.run_sequence(str(tmp_path / "missing.seq"))
    # A named pipe is refused at once, as kestrel-seq refuses it, not waited on.
    os.mkfifo(tmp_path / "pipe.seq")
    with pytest.raises(OSError, match="is a named pipe, not a sequence file") as refused:
        kestrel.run_sequence(tmp_path / "pipe.seq")
    assert refused.value.filename == str(tmp_path / "pipe.seq")


# A folder given for the log must be there: a mistyped one would make a folder tree of its
# own and hide the log in it.
def test_an_experiment_folder_that_is_no_folder_is_refused(tmp_path):
    (tmp_path / "file").write_text("x")
    for folder, error in ((tmp_path / "missing" / "deeper", FileNotFoundError),
                          (tmp_path / "file", NotADirectoryError)):
        with pytest.raises(error) as refused:
            kestrel.run_sequence('addcomment["x"];', experiment_dir=folder)
        assert refused.value.filename == str(folder)
    assert sorted(p.name for p in tmp_path.iterdir()) == ["file"]


def test_suspended_run_raises_with_its_run(tmp_path):
    text = 'addcomment["before"];\nscalMult2D[2,ACUP,"B"];\nnosuchcommand[1];\naddcomment["after"];\n'
    with pytest.raises(kestrel.SequenceError) as failed:
        kestrel.run_sequence(text, experiment_dir=tmp_path)
    tool = run_seq(text, tmp_path, check=False)
    assert tool.returncode == 1
    assert str(failed.value) == tool_message(tool.stderr)
    run = failed.value.run
    assert run.log[-1] == "before" and "B" in run.list2D
    assert isinstance(failed.value, RuntimeError)


@pytest.mark.parametrize("protocol", range(pickle.HIGHEST_PROTOCOL + 1))
def test_a_run_and_its_failure_pickle(protocol, tmp_path):
    with pytest.raises(kestrel.SequenceError) as failed:
        kestrel.run_sequence('x=2;\nscalMult2D[x,ACUP,"B"];\nnosuchcommand[1];\n',
                             experiment_dir=tmp_path)
    back = pickle.loads(pickle.dumps(failed.value, protocol=protocol))
    assert type(back) is kestrel.SequenceError and str(back) == str(failed.value)
    run, again = failed.value.run, back.run
    assert (again.log, again.variables, again.messages) == (run.log, run.variables, run.messages)
    assert [list(d) for d in (again.list1D, again.list2D, again.list3D)] == \
        [list(d) for d in (run.list1D, run.list2D, run.list3D)]
    same_spectrum(again.list2D["B"], run.list2D["B"])
    assert repr(again) == repr(run)


def test_messages_of_the_run(tmp_path, monkeypatch):
    a = kestrel.Spectrum.from_arrays(np.arange(4.0).reshape(2, 2))
    c = kestrel.Spectrum.from_arrays(np.array([[7.0], [8.0], [9.0]]), x=[0, 2, 4])
    for s, name in ((a, "A"), (c, "C")):
        s.typx = s.typy = "raw"
        kestrel.write(s, tmp_path / f"{name}.2D")
    text = ('openspectre[2,"A.2D","A"];\nopenspectre[2,"C.2D","C"];\nconcat2D[A,C,"U"];\n')
    monkeypatch.chdir(tmp_path)
    run = kestrel.run_sequence(text, experiment_dir=tmp_path)
    assert run.messages == ["X step sizes not compatible"]
    assert "X step sizes not compatible" in run_seq(text, tmp_path).stderr
    assert run.list2D["U"].nx == 5


@pytest.mark.parametrize("files, text, error", [
    ({"a.seq": "inc=b;\n", "b.seq": "inc=a;\n"}, "inc=a;\n", ValueError),
    ({}, "inc=absent;\n", FileNotFoundError),
])
def test_includes_that_cannot_be_prepared(files, text, error, tmp_path):
    # Includes come from the sequences folder, by default ~/sequences/ of the test's home.
    sequences = pathlib.Path(os.environ["HOME"]) / "sequences"
    sequences.mkdir(exist_ok=True)
    for name, content in files.items():
        (sequences / name).write_text(content)
    try:
        tool = run_seq(text, tmp_path, check=False)
        assert tool.returncode == 2
        with pytest.raises(error) as failed:
            kestrel.run_sequence(text, experiment_dir=tmp_path)
        e = failed.value
        # The tool's "path: reason" is the OSError's filename and strerror.
        said = f"{e.filename}: {e.strerror}" if isinstance(e, OSError) else str(e)
        assert said == tool_message(tool.stderr)
    finally:
        for name in files:
            (sequences / name).unlink()


FAILING = ('addcomment["before"];\naddspectre[1,"Q",-5,1,1];\naddcomment["between"];\n'
           'openspectre[2,"missing.2D","M"];\naddcomment["after"];\n')


def test_failed_commands_are_listed_and_strict_stops_at_the_first(tmp_path):
    run = kestrel.run_sequence(FAILING, experiment_dir=tmp_path)
    assert run.failures == [(1, 'addspectre[1,"Q",-5,1,1];'),
                            (3, 'openspectre[2,"missing.2D","M"];')]
    assert run.log[-1] == "after"
    failed_lines = [l for l in run.log if l.startswith("!! echec")]
    assert len(failed_lines) == 2
    with pytest.raises(kestrel.SequenceError) as stopped:
        kestrel.run_sequence(FAILING, experiment_dir=tmp_path, strict=True)
    e = stopped.value
    assert str(e) == failed_lines[0] and e.line == (1, 'addspectre[1,"Q",-5,1,1];')
    assert e.run.failures == [e.line] and "between" not in e.run.log
    # Logged as kestrel-seq --strict logs it.
    assert e.run.log[-1] == ("séquence arrêtée : échec d'une commande (strict), à la ligne "
                             '1:addspectre[1,"Q",-5,1,1];')
    # Without a failure, strict changes nothing.
    assert kestrel.run_sequence('addcomment["x"];\n', experiment_dir=tmp_path,
                                strict=True).failures == []


@pytest.mark.parametrize("text", ["LA:goto LA;\n", 'addcomment["x"];\ndelay[600];\n'])
def test_a_run_past_its_timeout_raises_with_its_run(text, tmp_path):
    ws = kestrel.Workspace(demonstration=True)
    with pytest.raises(TimeoutError) as late:
        kestrel.run_sequence(text, workspace=ws, experiment_dir=tmp_path, timeout=0.2)
    e = late.value
    line = text.splitlines()[-1]
    assert e.line == (text.count("\n") - 1, line) and e.run.workspace is ws
    assert str(e) == ("run_sequence: the run lasted more than 0.2 s (timeout); stopped at line "
                      f"{e.line[0]}: {line}")
    assert e.run.log[-1] == ("séquence arrêtée : durée limite de 0.2 s dépassée (timeout), à la "
                             f"ligne {e.line[0]}:{line}")
    done = kestrel.run_sequence('addcomment["x"];\n', experiment_dir=tmp_path, timeout=60)
    assert done.log[-1] == "x"


@pytest.mark.parametrize("timeout, error", [(0, ValueError), (-1, ValueError),
                                            (float("nan"), ValueError), ("1", TypeError)])
def test_a_timeout_that_is_no_time_is_refused(timeout, error, tmp_path):
    with pytest.raises(error, match="timeout"):
        kestrel.run_sequence('addcomment["x"];\n', experiment_dir=tmp_path, timeout=timeout)
    assert not (tmp_path / "toto.txt").exists()


def test_bad_variable_name(tmp_path):
    with pytest.raises(ValueError, match='"1x" is not a variable name'):
        kestrel.run_sequence("addcomment[\"x\"];\n", variables={"1x": 2}, experiment_dir=tmp_path)


def test_runs_of_two_threads_each_have_their_own_workspace(tmp_path):
    results = {}

    def run(k):
        results[k] = kestrel.run_sequence(f'scalMult2D[{k},ACUP,"B"];\n', experiment_dir=tmp_path)

    threads = [threading.Thread(target=run, args=(k,)) for k in (2, 5)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for k in (2, 5):
        r = results[k]
        np.testing.assert_array_equal(r.list2D["B"].z, k * r.list2D["ACUP"].z)


SETTINGS_CHECK = r"""
import pathlib, sys
import kestrel
home = pathlib.Path(sys.argv[1])
run = kestrel.run_sequence('addcomment["one"];', experiment_dir=home / "given")
assert run.log[1] == "ouverture de " + str(home / "given" / "mylog.txt"), run.log
run = kestrel.run_sequence('addcomment["two"];')
assert run.log[1] == "ouverture de " + str(home / "persisted" / "mylog.txt"), run.log
s = kestrel.Spectrum(2, 2, name="Q")
s.typx = "q"
kestrel.write(s, home / "saved", "old")  # logs nothing: no log is open once a run is over
"""


def test_persisted_settings_are_left_as_they_were(tmp_path):
    home = tmp_path
    ini = home / ".config" / "Kestrel" / "KestrelDriver.ini"
    ini.parent.mkdir(parents=True)
    text = f"[Traitement]\nRepertoireManip={home}/persisted\ncurrentfile=mylog\n"
    ini.write_text(text)
    env = dict(os.environ, HOME=str(home), XDG_CONFIG_HOME=str(home / ".config"))
    (home / "given").mkdir()
    subprocess.run([sys.executable, "-c", SETTINGS_CHECK, str(home)], env=env, check=True)
    assert ini.read_text() == text
    assert (home / "given" / "mylog.txt").read_text(encoding="cp1252").splitlines()[-1] == "one"
    assert (home / "persisted" / "mylog.txt").read_text(encoding="cp1252").splitlines()[-1] == "two"
    assert (home / "saved.spe").exists()
    # Without any persisted value, nothing is persisted either.
    ini.unlink()
    subprocess.run([sys.executable, "-c", "import kestrel, sys; kestrel.run_sequence("
                    "'addcomment[\"x\"];', experiment_dir=sys.argv[1])", str(home / "given")],
                   env=env, check=True)
    assert not ini.exists() or "Traitement" not in ini.read_text()
