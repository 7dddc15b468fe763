"""What the module tells about itself: its version, its signatures, its stubs."""
import kestrel

from conftest import tool


def test_version_is_the_programs():
    for program in ("kestrel-seq", "kestrel-convert", "kestrel-sim"):
        assert tool(program, "--version").stdout == f"{program} {kestrel.__version__}\n"
    assert kestrel.__version__.count(".") >= 1
