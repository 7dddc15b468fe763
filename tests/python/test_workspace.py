"""kestrel.Workspace: lists of the program's kind that run_sequence starts from and changes."""
import collections.abc
import pickle

import numpy as np
import pytest

import kestrel
from conftest import sample, same_spectrum, tool


def test_a_list_is_a_mapping_of_the_programs_kind():
    ws = kestrel.Workspace()
    lst = ws.list2D
    assert isinstance(lst, collections.abc.MutableMapping) and lst is ws.list2D
    s = sample(3, 2, name="orig")
    lst["A"] = s
    lst["b"] = s
    # The list holds copies named after their keys; names are found whatever their case.
    assert lst["a"] is lst["A"] and lst["A"] is not s
    assert (lst["A"].name, lst["B"].name, s.name) == ("A", "b", "orig")
    np.testing.assert_array_equal(lst["A"].z, s.z)
    s.z[0, 0, 0] = -1.0
    assert lst["A"].z[0, 0, 0] != -1.0
    # Another spelling replaces the spectrum in its place.
    lst["B"] = kestrel.Spectrum(1, name="x")
    assert list(lst) == ["A", "B"] and lst["b"].nx == 1
    assert "a" in lst and 3 not in lst and "C" not in lst
    assert dict(lst.items()).keys() == {"A", "B"} and lst.get("C") is None
    del lst["a"]
    assert list(lst.keys()) == ["B"] and len(lst) == 1
    with pytest.raises(KeyError):
        lst["A"]
    with pytest.raises(KeyError):
        del lst["A"]


@pytest.mark.parametrize("key, value, error, match", [
    (3, kestrel.Spectrum(1), TypeError, "name must be a str, not int"),
    ("A", 3.0, TypeError, "for 'A' must be a kestrel.Spectrum, not float"),
    ("A", np.zeros(3), TypeError, "not numpy.ndarray"),
    ("", kestrel.Spectrum(1), ValueError, "needs a name"),
])
def test_what_a_list_refuses(key, value, error, match):
    lst = kestrel.Workspace().list1D
    with pytest.raises(error, match=match):
        lst[key] = value
    assert len(lst) == 0


def test_a_list_holds_sixty_spectra_as_the_programs_does():
    lst = kestrel.Workspace().list1D
    s = kestrel.Spectrum(2)
    for n in range(60):
        lst[f"S{n}"] = s
    with pytest.raises(ValueError, match="the 1D list is full: it holds 60 spectra"):
        lst["one more"] = s
    lst["s0"] = kestrel.Spectrum(5)  # a replacement still fits
    assert len(lst) == 60 and lst["S0"].nx == 5


def test_a_run_starts_from_and_changes_the_workspace(tmp_path):
    ws = kestrel.Workspace()
    ws.list2D["A"] = sample(4, 3, seed=1)
    ws.list2D["KEEP"] = sample(2, 2, seed=2)
    ws.list2D["GONE"] = sample(2, 2, seed=3)
    ws.list1D["C"] = sample(5, seed=4)
    kept, a = ws.list2D["KEEP"], ws.list2D["A"]
    run = kestrel.run_sequence('scalMult2D[3,A,"B"];\nscalAdd2D[1,A,A];\ndel2D["GONE"];\n'
                               'SetComment[1,"C","new"];\n', workspace=ws, experiment_dir=tmp_path)
    assert run.workspace is ws and run.list2D is ws.list2D
    assert list(ws.list2D) == ["A", "KEEP", "B"]
    # What the run did not change stays the same object; what it changed is a new one.
    assert ws.list2D["KEEP"] is kept and ws.list2D["A"] is not a
    np.testing.assert_array_equal(ws.list2D["B"].z, 3 * a.z)
    np.testing.assert_array_equal(ws.list2D["A"].z, a.z + 1)
    assert ws.list1D["C"].comment == "new"
    # The next run starts from what this one left.
    kestrel.run_sequence('scalMult2D[2,B,B];\n', workspace=ws, experiment_dir=tmp_path)
    np.testing.assert_array_equal(ws.list2D["B"].z, 6 * a.z)


def test_a_failed_run_leaves_its_changes_in_the_workspace(tmp_path):
    ws = kestrel.Workspace(demonstration=True)
    with pytest.raises(kestrel.SequenceError) as failed:
        kestrel.run_sequence('scalMult2D[2,ACUP,"B"];\nnosuchcommand[1];\n', workspace=ws,
                             experiment_dir=tmp_path)
    assert failed.value.run.workspace is ws and "B" in ws.list2D
    assert failed.value.line == (1, "nosuchcommand[1];")


def test_without_a_workspace_each_run_has_its_own_with_the_demonstration_spectra(tmp_path):
    first = kestrel.run_sequence('scalMult2D[2,ACUP,"B"];\n', experiment_dir=tmp_path)
    second = kestrel.run_sequence('addcomment["x"];\n', experiment_dir=tmp_path)
    assert first.workspace is not second.workspace and "B" not in second.list2D
    demo = kestrel.Workspace(demonstration=True)
    for d in ("list1D", "list2D", "list3D"):
        assert list(getattr(second.workspace, d)) == list(getattr(demo, d))
    assert len(kestrel.Workspace().list2D) == 0


def test_a_workspace_is_refused_where_none_is_given():
    with pytest.raises(TypeError, match="workspace must be a kestrel.Workspace, not dict"):
        kestrel.run_sequence('addcomment["x"];\n', workspace={"A": kestrel.Spectrum(1)})


@pytest.mark.parametrize("protocol", range(pickle.HIGHEST_PROTOCOL + 1))
def test_a_workspace_and_its_lists_pickle(protocol):
    ws = kestrel.Workspace(demonstration=True)
    ws.list2D["S"] = sample(3, 2, seed=5)
    back = pickle.loads(pickle.dumps(ws, protocol=protocol))
    for d in ("list1D", "list2D", "list3D"):
        mine, theirs = getattr(ws, d), getattr(back, d)
        assert list(theirs) == list(mine)
        for name in mine:
            same_spectrum(theirs[name], mine[name])
    alone = pickle.loads(pickle.dumps(ws.list2D, protocol=protocol))
    assert list(alone) == list(ws.list2D) and repr(alone) == repr(ws.list2D)


def same_lists(a, b):
    for d in ("list1D", "list2D", "list3D"):
        mine, theirs = getattr(a, d), getattr(b, d)
        assert list(theirs) == list(mine)
        for name in mine:
            same_spectrum(theirs[name], mine[name])


def test_a_session_file_holds_the_workspace(tmp_path):
    ws = kestrel.Workspace(demonstration=True)
    ws.list2D["S"] = sample(3, 2, seed=8)
    ws.list3D["V"] = sample(2, 2, 3, seed=9)
    ws.save(tmp_path / "work.nxs")
    same_lists(ws, kestrel.Workspace.load(str(tmp_path / "work.nxs")))


def test_sessions_pass_between_the_module_and_kestrel_seq(tmp_path):
    ws = kestrel.Workspace()
    ws.list2D["S"] = sample(3, 2, seed=10)
    ws.save(tmp_path / "work.nxs")
    (tmp_path / "t.seq").write_text('scalMult2D[2,S,"T"];\n')
    tool("kestrel-seq", "--experiment-dir", tmp_path, "--session", tmp_path / "work.nxs",
         tmp_path / "t.seq", cwd=tmp_path)
    back = kestrel.Workspace.load(tmp_path / "work.nxs")
    assert list(back.list2D) == ["S", "T"]
    np.testing.assert_array_equal(back.list2D["T"].z, 2 * ws.list2D["S"].z)


def test_merging_a_session(tmp_path):
    saved = kestrel.Workspace()
    saved.list1D["A"] = sample(4, seed=11)
    saved.list1D["B"] = sample(4, seed=12)
    saved.save(tmp_path / "work.nxs")
    ws = kestrel.Workspace()
    ws.list1D["a"] = kestrel.Spectrum(1)
    ws.list1D["C"] = kestrel.Spectrum(2)
    kept = ws.list1D["C"]
    assert ws.merge(tmp_path / "work.nxs") == []
    assert sorted(ws.list1D) == ["A", "B", "C"] and ws.list1D["C"] is kept
    same_spectrum(ws.list1D["A"], saved.list1D["A"])
    # Into full lists: what found no slot is returned and told.
    full = kestrel.Workspace()
    for n in range(60):
        full.list1D[f"F{n}"] = kestrel.Spectrum(1)
    with pytest.warns(UserWarning, match="2 spectra of the session found no free slot"):
        assert full.merge(tmp_path / "work.nxs") == ["1D A", "1D B"]
    assert len(full.list1D) == 60 and "A" not in full.list1D


def test_a_file_that_is_no_session_changes_nothing(tmp_path):
    (tmp_path / "text.nxs").write_text("not a session")
    ws = kestrel.Workspace(demonstration=True)
    before = {d: dict(getattr(ws, d)) for d in ("list1D", "list2D", "list3D")}
    for path, error in ((tmp_path / "missing.nxs", FileNotFoundError),
                        (tmp_path / "text.nxs", OSError), (tmp_path, IsADirectoryError)):
        with pytest.raises(error) as refused:
            ws.merge(path)
        assert refused.value.filename == str(path)
        with pytest.raises(error):
            kestrel.Workspace.load(path)
    assert {d: dict(getattr(ws, d)) for d in before} == before
    with pytest.raises(OSError) as unwritable:
        ws.save(tmp_path / "missing" / "work.nxs")
    assert unwritable.value.filename == str(tmp_path / "missing" / "work.nxs")


@pytest.mark.parametrize("state", [(), ({}, {}), ({1: kestrel.Spectrum(1)}, {}, {}),
                                   ({"A": 2.0}, {}, {})])
def test_a_damaged_workspace_pickle_is_refused(state):
    with pytest.raises(ValueError, match="not the state of a kestrel.Workspace"):
        kestrel._kestrel._workspace_from_state(state)


# Objects made by __new__ alone hold nothing yet: using them raises instead of reading memory
# never written.
@pytest.mark.parametrize("cls", [kestrel.Spectrum, kestrel.BinnedSpectrum, kestrel.FitResult,
                                 kestrel.Run, kestrel.Workspace, kestrel.SpectrumList])
def test_an_object_made_by_new_alone_raises(cls):
    o = cls.__new__(cls)
    for use in (repr, pickle.dumps):
        with pytest.raises(TypeError, match="made by __new__ without __init__"):
            use(o)


def test_a_spectrum_made_by_new_alone_raises_everywhere(tmp_path):
    s = kestrel.Spectrum.__new__(kestrel.Spectrum)
    whole = kestrel.Spectrum(2)
    uses = [lambda: s.copy(), lambda: s.nx, lambda: s.z, lambda: len(s),
            lambda: setattr(s, "name", "x"), lambda: kestrel.write(s, tmp_path / "x.2D"),
            lambda: kestrel.sqrt(s), lambda: np.asarray(s), lambda: s + 1, lambda: 2 * s,
            lambda: whole + s, lambda: kestrel.evaluate("D=A+1", A=s),
            lambda: kestrel.fit(whole, "A*X", {"A": 1}, weights=s)]
    for use in uses:
        with pytest.raises(TypeError, match="made by __new__ without __init__"):
            use()
    assert not list(tmp_path.iterdir())
    # __init__ afterwards makes it whole.
    s.__init__(3)
    assert s.nx == 3 and repr(s) == "<kestrel.Spectrum '' 3 x 1 x 1>"
