"""What the package tells about itself: its version, its signatures, its typing marker."""
import inspect
import pathlib
import re

import kestrel

from conftest import tool


def test_version_is_the_programs():
    for program in ("kestrel-seq", "kestrel-convert", "kestrel-sim"):
        assert tool(program, "--version").stdout == f"{program} {kestrel.__version__}\n"
    assert re.fullmatch(r"\d+(\.\d+)+", kestrel.__version__)


def callables():
    """Every public function, and every method of the public classes that Python can call
    (FitResult and Run are made by fit and run_sequence only)."""
    for name in kestrel.__all__:
        obj = getattr(kestrel, name)
        if not inspect.isclass(obj):
            yield name, obj
        elif not issubclass(obj, Exception):
            for member, value in vars(obj).items():
                if (callable(value) or isinstance(value, staticmethod)) and \
                        (member == "__init__" and obj is kestrel.Spectrum or
                         not member.startswith("__") or member == "__add__"):
                    yield f"{name}.{member}", getattr(obj, member)


def test_every_function_and_method_has_a_signature():
    found = dict(callables())
    assert {"read", "fit", "Spectrum.__init__", "Spectrum.copy", "Spectrum.from_arrays",
            "FitResult.model_spectrum"} <= set(found)
    for name, f in found.items():
        inspect.signature(f)  # raises ValueError without one


def test_signatures_give_names_kinds_and_defaults():
    read = inspect.signature(kestrel.read).parameters
    assert list(read) == ["path", "format", "name", "mzo", "entry"]
    assert read["name"].kind is inspect.Parameter.KEYWORD_ONLY
    assert read["entry"].kind is inspect.Parameter.KEYWORD_ONLY
    assert read["format"].default is None
    fit = inspect.signature(kestrel.fit).parameters
    assert fit["method"].default == "marquardt"
    assert fit["fixed"].default == ()
    assert fit["tolerance"].default == 1e-8
    assert str(inspect.signature(kestrel.Spectrum)) == "(nx, ny=1, nz=1, name='')"
    assert str(inspect.signature(kestrel.Spectrum(2).copy)) == "()"
    assert inspect.signature(kestrel.evaluate).parameters["kwargs"].kind is \
        inspect.Parameter.VAR_KEYWORD
    # The docstring keeps its text after the signature.
    assert kestrel.read.__doc__.startswith("Reads one spectrum from a file")


def test_names_are_the_packages():
    for name in ("Spectrum", "FitResult", "Run", "SequenceError", "read", "fit"):
        assert getattr(kestrel, name).__module__ == "kestrel"
    assert repr(kestrel.Spectrum(2, name="a")) == "<kestrel.Spectrum 'a' 2 x 1 x 1>"


def test_run_has_a_repr(tmp_path):
    run = kestrel.run_sequence('addcomment["one"];\nx=2;', experiment_dir=tmp_path)
    text = repr(run)
    assert text.startswith("<kestrel.Run: ") and text.endswith(">")
    assert f"{len(run.log)} log lines" in text
    assert f"{len(run.list2D)} 2D" in text
    assert f"{len(run.variables)} variables" in text


def test_the_package_is_typed():
    folder = pathlib.Path(kestrel.__file__).parent
    assert (folder / "py.typed").is_file()
    assert "def read(" in (folder / "__init__.pyi").read_text()
