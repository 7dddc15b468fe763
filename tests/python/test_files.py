"""kestrel.read and kestrel.write against kestrel-convert: every format, the same choice by
extension, the same names, and the errors."""
import errno
import os
import pathlib

import numpy as np
import pytest

import formatfiles
import kestrel
from conftest import sample, tool


def converted(src, dst, *options):
    tool("kestrel-convert", *options, src, dst)
    return dst


# Each readable format: a function writing a file of it into a folder, returning the file and
# the options that kestrel-convert and kestrel.read need besides the path.
def _native(ext):
    def make(tmp):
        src = tmp / "in.2D"
        s = sample(130, 128, seed=3, name="ignored") if ext == "dat" else sample(6, 5, seed=3)
        s.typx = "deg"  # the full-points old-version variant
        kestrel.write(s, src)
        if ext == "2D":
            return src, {}
        if ext == "spe":
            tool("kestrel-convert", "--to", "old", src, tmp / "run")
            return tmp / "run.spe", {}
        return converted(src, tmp / f"run.{ext}"), {}
    return make


def _ascii(tmp):
    s = sample(5, 3, 2, seed=9)
    s.comment = "tab-separated, déjà"
    return converted(_written(tmp, s), tmp / "run.txt"), {}


def _written(tmp, s):
    kestrel.write(s, tmp / "in.3D")
    return tmp / "in.3D"


def _raw(tmp):
    kestrel.write(sample(4, 3, seed=4), tmp / "in.2D")  # typx "raw": the values-only variant
    tool("kestrel-convert", "--to", "old", tmp / "in.2D", tmp / "run")
    return tmp / "run.raw", {}


def _uxd(tmp):
    formatfiles.uxd(tmp / "scan.uxd", 10.0, 0.05, [12, 7, 3, 40, 41, 5, 6])
    return tmp / "scan.uxd", {}


def _r57(tmp):
    formatfiles.r57(tmp / "scan.r57", "diffractogram", 10.0, 0.5, [1.5, 2, 3e2, 4, 5, 6.25, 7])
    return tmp / "scan.r57", {}


def _mzo(tmp):
    formatfiles.mzo(tmp / "plate.image", 1200, np.random.default_rng(5))
    return tmp / "plate.image", {"mzo": (1, 1200, 1, 1200, 4, 1200)}


def _d17(tmp):
    formatfiles.d17(tmp / "run5.dat", list(np.random.default_rng(6).integers(0, 900, 143500)))
    return tmp / "run5.dat", {"format": "d17"}


def _hadas(tmp):
    formatfiles.hadas(tmp / "run12.img", np.random.default_rng(7).uniform(0, 50, 65536).round(2))
    return tmp / "run12.img", {"format": "hadas"}


def _columns4(tmp):
    formatfiles.columns4(tmp / "cube.txt", "a cube", np.arange(24.0).reshape(2, 3, 4) - 5)
    return tmp / "cube.txt", {"format": "columns4"}


def _column(tmp):
    formatfiles.column(tmp / "curve.00", [1, 2, 3.5, 4], [10, 20, 30, -1e-3])
    return tmp / "curve.00", {}


def _nox(tmp):
    formatfiles.nox(tmp / "scan.nex", np.arange(12.0).reshape(4, 3) * 1.5)
    return tmp / "scan.nex", {"format": "nox"}


READABLE = {
    "spectre": _native("2D"),
    "old": _native("spe"),
    "old-raw": _raw,
    "kora": _native("dat"),
    "uxd": _uxd,
    "r57": _r57,
    "mzo": _mzo,
    "d17": _d17,
    "hadas": _hadas,
    "columns4": _columns4,
    "column": _column,
    "ascii": _ascii,
    "nexus": _native("nxs"),
    "nexus-h5": _native("h5"),
    "hdf": _native("hdf"),
    "nox": _nox,
}


def tool_options(options):
    args = []
    if "format" in options:
        args += ["--from", options["format"]]
    if "mzo" in options:
        args += ["--mzo", ",".join(map(str, options["mzo"]))]
    return args


def test_every_format_of_the_converter_is_offered():
    usage = tool("kestrel-convert", "--help").stdout
    listed = [line.split()[0] for line in usage.split("formats:\n")[1].splitlines()]
    offered = kestrel.formats()
    assert [f[0] for f in offered] == listed
    flags = {line.split()[0]: line.split()[1] for line in usage.split("formats:\n")[1].splitlines()}
    for name, extensions, readable, writable, _ in offered:
        assert flags[name] == ("r" if readable else "-") + ("w" if writable else "-")
    assert dict((f[0], f[1]) for f in offered)["spectre"] == ["1d", "2d", "3d", "2du", "2dd"]


@pytest.mark.parametrize("kind", READABLE)
def test_read_gives_what_the_converter_reads(kind, tmp_path):
    path, options = READABLE[kind](tmp_path)
    s = kestrel.read(path, **options)
    # The spectrum file keeps everything the readers set but the points' mon: the module's
    # spectrum written back must be the file the converter makes of the same input.
    mine = kestrel.write(s, tmp_path / "mine.3D")
    theirs = converted(path, tmp_path / "theirs.3D", *tool_options(options))
    assert open(mine, "rb").read() == theirs.read_bytes()
    assert s.name == path.stem


@pytest.mark.parametrize("fmt, ext", [("spectre", "1D"), ("old", None), ("kora", "dat"),
                                      ("ascii", "txt"), ("int32", None), ("nexus", "nxs"),
                                      ("hdf", "hdf"), ("tiff", "tif")])
def test_write_gives_the_file_the_converter_writes(fmt, ext, tmp_path):
    src = tmp_path / "in.2D"
    s = sample(130, 129, seed=8) if fmt == "kora" else sample(7, 5, seed=8)
    s.typx = "deg"  # the full-points old-version variant
    kestrel.write(s, src)
    s = kestrel.read(src)
    target = f"out.{ext}" if ext else "out"
    format_arg = {} if ext else {"format": fmt}
    (tmp_path / "mine").mkdir()
    (tmp_path / "theirs").mkdir()
    mine = kestrel.write(s, tmp_path / "mine" / target, **format_arg)
    # kestrel.write makes HDF5 NeXus files whatever the desktop setting (the converter's).
    container = ["--nexus-format", "hdf5"] if fmt == "nexus" else []
    r = tool("kestrel-convert", *(["--to", fmt] if not ext else []), *container, src,
             tmp_path / "theirs" / target)
    theirs = tmp_path / "theirs" / (r.stdout.strip().rsplit("/", 1)[-1] if fmt == "old" else target)
    assert mine == str(tmp_path / "mine" / theirs.name)
    if fmt in ("nexus", "hdf"):
        # HDF files hold creation times: compare what they contain.
        import h5py
        if fmt == "nexus":
            info = [tool("kestrel-convert", "--info", "--name", "N", p).stdout
                    for p in (mine, theirs)]
            assert info[0] == info[1]
            return
        with h5py.File(mine) as a, h5py.File(theirs) as b:
            assert sorted(a) == sorted(b)
            for key in a:
                np.testing.assert_array_equal(a[key][()], b[key][()])
                assert dict(a[key].attrs) == dict(b[key].attrs)
        return
    assert open(mine, "rb").read() == theirs.read_bytes()


@pytest.mark.parametrize("ext", ["tif", "tiff"])
def test_the_tiff_export_holds_the_values_for_tifffile_and_pil(ext, tmp_path):
    import tifffile
    from PIL import Image
    s = sample(7, 5, seed=9)
    s.z[0, 0, 0] = np.nan
    s.z[1, 0, 0] = np.inf
    s.z[2, 0, 0] = -1e300  # beyond the 32-bit floats: the infinite of its sign
    s.z[3, 4, 0] = 123456.789  # rounded to the nearest 32-bit float
    s.z[4, 0, 0] = float(np.finfo(np.float32).max) * (1 + 2**-30)  # rounds to the largest
    path = kestrel.write(s, tmp_path / f"map.{ext}")
    with np.errstate(over="ignore"):
        expected = s.z[:, :, 0].T.astype(np.float32)  # rows are j, columns i
    assert expected[0, 2] == -np.inf and expected[0, 4] == np.finfo(np.float32).max
    read = tifffile.imread(path)
    assert read.dtype == np.float32 and read.shape == (5, 7)
    np.testing.assert_array_equal(read, expected)
    with Image.open(path) as image:
        assert image.mode == "F" and image.size == (7, 5)
        np.testing.assert_array_equal(np.asarray(image), expected)


def test_the_tiff_export_of_a_3d_spectrum_holds_its_first_plane(tmp_path):
    import tifffile
    s = sample(4, 3, 3, seed=11)
    read = tifffile.imread(kestrel.write(s, tmp_path / "cube.tif"))
    np.testing.assert_array_equal(read, s.z[:, :, 0].T.astype(np.float32))


def test_the_tiff_export_refuses_a_spectrum_without_points(tmp_path):
    with pytest.raises(OSError, match="no points"):
        kestrel.write(kestrel.Spectrum.from_arrays(np.zeros((0, 1, 1))), tmp_path / "e.tif")


def test_text_written_by_the_program_reads_back(tmp_path, monkeypatch):
    s = sample(4, 3, 2, seed=10)
    s.comment = "une carte, déjà"
    back = kestrel.read(kestrel.write(s, tmp_path / "map.txt"))
    assert (back.name, back.comment, back.shape) == ("map", s.comment, s.shape)
    for field in ("x", "y", "lt", "z"):
        np.testing.assert_allclose(getattr(back, field), getattr(s, field), rtol=1e-14)
    # What the text does not hold: mon (1), the axis words, monitor and conditions.
    assert np.all(back.mon == 1) and (back.typx, back.monitor, back.conditions) == ("", 0, [])
    # The curve a sequence saves with saveToASCII1D, as the batch example's results are.
    monkeypatch.chdir(tmp_path)
    run = kestrel.run_sequence('saveToASCII1D[C1H,"c1h.txt","la coupe"];', experiment_dir=tmp_path)
    curve = kestrel.read("c1h.txt")
    np.testing.assert_allclose(curve.z, run.list1D["C1H"].z, rtol=1e-14)
    np.testing.assert_allclose(curve.x, run.list1D["C1H"].x, rtol=1e-14)
    assert curve.comment == "la coupe"


def test_old_version_writes_pick_a_free_name(tmp_path):
    s = sample(3, 2)
    s.typx = "q"
    base = tmp_path / "A"
    assert [kestrel.write(s, base, "old") for _ in range(3)] == [
        str(tmp_path / n) for n in ("A.spe", "A1.spe", "A2.spe")]
    s.typx = "raw"
    assert kestrel.write(s, base, "old") == str(tmp_path / "A.raw")


@pytest.mark.parametrize("name", ["run.2D", "RUN.2d", "run.2Du", "run.2DD", "run.1D", "run.3d"])
def test_extensions_choose_the_spectrum_file_without_regard_to_case(name, tmp_path):
    kestrel.write(sample(3, 2), tmp_path / name)
    assert kestrel.read(tmp_path / name).nx == 3


def test_names(tmp_path):
    kestrel.write(sample(3, 2, name="inside"), tmp_path / "file.name.2D")
    assert kestrel.read(tmp_path / "file.name.2D").name == "file.name"
    assert kestrel.read(str(tmp_path / "file.name.2D"), name="chosen").name == "chosen"


@pytest.mark.parametrize("call, message", [
    (lambda p: kestrel.read(p / "noext"), "cannot tell the format of .*noext.* from its extension"),
    (lambda p: kestrel.read(p / "a.csv"), "the format 'csv' cannot be read"),
    (lambda p: kestrel.read(p / "a.2D", "jpeg"), "unknown format 'jpeg'"),
    (lambda p: kestrel.read(p / "a.2D", "tiff"), "the format 'tiff' cannot be read"),
    (lambda p: kestrel.write(sample(2), p / "a.uxd"), "the format 'uxd' cannot be written"),
    (lambda p: kestrel.write(sample(2), p / "a", "Spectre"), "unknown format 'Spectre'"),
])
def test_format_refusals_raise_value_error(call, message, tmp_path):
    for name in ("noext", "a.csv", "a.2D"):
        kestrel.write(sample(2), tmp_path / name, "spectre")
    with pytest.raises(ValueError, match=message):
        call(tmp_path)


# The system would take a path only up to its null byte: another file. Every function that
# takes a path refuses it, and nothing is read or written.
@pytest.mark.parametrize("call", [
    lambda p: kestrel.read(str(p / "a.2D") + "\0.txt"),
    lambda p: kestrel.write(sample(2), str(p / "a.2D") + "\0.txt"),
    lambda p: kestrel.write(sample(2), str(p / "a") + "\0b", "old"),
    lambda p: kestrel.run_sequence(str(p / "a.seq") + "\0.seq"),
    lambda p: kestrel.run_sequence('addcomment["x"];', experiment_dir=str(p) + "\0/x"),
])
def test_a_null_byte_in_a_path_raises_value_error(call, tmp_path):
    kestrel.write(sample(2), tmp_path / "a.2D")
    (tmp_path / "a.seq").write_text('addcomment["x"];\n')
    before = sorted(tmp_path.iterdir())
    with pytest.raises(ValueError, match="null byte"):
        call(tmp_path)
    assert sorted(tmp_path.iterdir()) == before


# Each failure as Python's own file functions report it: the OSError subclass of the errno,
# with errno and filename set.
@pytest.mark.parametrize("call, error, target", [
    (lambda p: kestrel.read(p / "missing.2D"), FileNotFoundError, "missing.2D"),
    (lambda p: kestrel.read(p / "missing"), FileNotFoundError, "missing"),  # no extension
    (lambda p: kestrel.read(str(p / "nofolder" / "a.nxs")), FileNotFoundError, "nofolder/a.nxs"),
    (lambda p: kestrel.read(p / "folder.2D"), IsADirectoryError, "folder.2D"),
    (lambda p: kestrel.read(p, "spectre"), IsADirectoryError, ""),
    (lambda p: kestrel.write(sample(2), p / "nofolder" / "a.2D"), FileNotFoundError,
     "nofolder/a.2D"),
    (lambda p: kestrel.write(sample(2), p / "folder.2D"), IsADirectoryError, "folder.2D"),
    (lambda p: kestrel.run_sequence(p / "missing.seq"), FileNotFoundError, "missing.seq"),
])
def test_io_errors_are_the_oserror_of_their_errno(call, error, target, tmp_path):
    (tmp_path / "folder.2D").mkdir()
    with pytest.raises(error) as raised:
        call(tmp_path)
    expected = {FileNotFoundError: errno.ENOENT, IsADirectoryError: errno.EISDIR}[error]
    assert raised.value.errno == expected
    assert raised.value.filename == str(tmp_path / target).rstrip("/")
    assert str(raised.value).endswith(f": {str(tmp_path / target).rstrip('/')!r}")


@pytest.mark.skipif(os.geteuid() == 0, reason="root may read and write any file")
def test_files_the_user_may_not_touch_raise_permission_error(tmp_path):
    kestrel.write(sample(3), tmp_path / "secret.1D")
    (tmp_path / "secret.1D").chmod(0)
    with pytest.raises(PermissionError) as raised:
        kestrel.read(tmp_path / "secret.1D")
    assert raised.value.errno == errno.EACCES
    assert raised.value.filename == str(tmp_path / "secret.1D")
    (tmp_path / "locked").mkdir(mode=0o500)
    with pytest.raises(PermissionError):
        kestrel.write(sample(3), tmp_path / "locked" / "a.1D")


def test_a_damaged_file_is_an_os_error_with_its_filename(tmp_path):
    kestrel.write(sample(20, 20), tmp_path / "whole.2D")
    (tmp_path / "cut.2D").write_bytes((tmp_path / "whole.2D").read_bytes()[:2000])
    with pytest.raises(OSError, match="the file is too short") as cut:
        kestrel.read(tmp_path / "cut.2D")
    assert type(cut.value) is OSError
    assert cut.value.errno == errno.EIO and cut.value.filename == str(tmp_path / "cut.2D")


@pytest.mark.parametrize("kind", [str, pathlib.Path, os.fsencode])
def test_paths_may_be_str_bytes_or_path_like(kind, tmp_path):
    name = tmp_path / "élan.2D"  # not ASCII: bytes must reach the file system unchanged
    written = kestrel.write(sample(3, 2), kind(str(name)))
    assert written == str(name)
    assert kestrel.read(kind(str(name))).nx == 3
    assert kestrel.read(kind(str(name))).name == "élan"


def test_failed_write_leaves_the_file_that_stood_there(tmp_path):
    kestrel.write(sample(4, 4), tmp_path / "keep.2D")
    before = (tmp_path / "keep.2D").read_bytes()
    s = sample(4, 4)
    s.conditions = [(f"c{n}", float(n)) for n in range(22)]
    with pytest.raises(OSError, match="keep.2D"):
        kestrel.write(s, tmp_path / "keep.2D")
    assert (tmp_path / "keep.2D").read_bytes() == before


def test_refused_contents_raise_value_error(tmp_path):
    formatfiles.column(tmp_path / "bad.00", [1, 2], [3, 4])
    text = (tmp_path / "bad.00").read_text().replace("2\t4", "2\tfour")
    (tmp_path / "bad.00").write_text(text)
    with pytest.raises(ValueError, match="bad.00, line 3: 'four' is not"):
        kestrel.read(tmp_path / "bad.00")
    formatfiles.mzo(tmp_path / "odd.image", 40, np.random.default_rng(1))
    with pytest.raises(ValueError, match="does not have a standard size"):
        kestrel.read(tmp_path / "odd.image", mzo=(1, 40, 1, 40, 1, 40))


def test_nexus_format_chooses_the_container(tmp_path):
    s = sample(5, 3)
    signatures = {"hdf5": b"\x89HDF\r\n\x1a\n", "hdf4": b"\x0e\x03\x13\x01"}
    for container, signature in signatures.items():
        path = kestrel.write(s, tmp_path / f"{container}.nxs", nexus_format=container)
        with open(path, "rb") as f:
            assert f.read(len(signature)) == signature
        np.testing.assert_array_equal(kestrel.read(path).z, s.z)
    with pytest.raises(ValueError, match="neither hdf4 nor hdf5"):
        kestrel.write(s, tmp_path / "x.nxs", nexus_format="hdf6")


def _desktop_settings(text):
    """The desktop program's settings file of the test's own configuration folder."""
    folder = pathlib.Path(os.environ["XDG_CONFIG_HOME"]) / "Kestrel"
    folder.mkdir(parents=True, exist_ok=True)
    (folder / "KestrelDriver.ini").write_text(text)
    return folder / "KestrelDriver.ini"


def test_nexus_files_are_hdf5_whatever_the_desktop_setting(tmp_path):
    settings = _desktop_settings("[NeXus]\nnewFileFormat=hdf4\n")
    try:
        s = sample(5, 3)
        with open(kestrel.write(s, tmp_path / "a.nxs"), "rb") as f:
            assert f.read(8) == b"\x89HDF\r\n\x1a\n"
        with open(kestrel.write(s, tmp_path / "b.nxs", nexus_format="hdf4"), "rb") as f:
            assert f.read(4) == b"\x0e\x03\x13\x01"
    finally:
        settings.unlink()


def test_compression_sets_the_deflate_level(tmp_path):
    import h5py
    s = sample(40, 30)
    for level, expected in ((None, 6), (1, 1), (9, 9), (0, None)):
        path = kestrel.write(s, tmp_path / f"{level}.nxs", compression=level)
        with h5py.File(path, "r") as f:
            z = f["entry/data/z"]
            assert (z.compression_opts if z.compression else None) == expected, level
            np.testing.assert_array_equal(z[()].T, s.z[:, :, 0])
    plain = kestrel.write(s, tmp_path / "plain.hdf", compression=2)
    with h5py.File(plain, "r") as f:
        assert f["z"].compression_opts == 2
    with pytest.raises(ValueError, match="not a deflate level from 0"):
        kestrel.write(s, tmp_path / "x.nxs", compression=10)
    with pytest.raises(ValueError, match="neither nexus nor hdf"):
        kestrel.write(s, tmp_path / "x.2D", compression=3)


CONVENTIONS = pathlib.Path(__file__).resolve().parent.parent / "files" / "nexus" / "conventions"


@pytest.mark.parametrize("ext", ["nxs", "h5", "hdf"])
def test_nexus_and_hdf_files_written_read_back(ext, tmp_path):
    s = sample(5, 3, seed=12)
    s.typx, s.typy = "deg", "q"
    back = kestrel.read(kestrel.write(s, tmp_path / f"run.{ext}"))
    assert (back.shape, back.typx, back.typy, back.conditions) == (s.shape, "deg", "q",
                                                                   s.conditions)
    for field in ("x", "y", "z"):
        np.testing.assert_array_equal(getattr(back, field), getattr(s, field), err_msg=field)
    assert back.comment == s.comment
    if ext != "hdf":  # the plain export holds no monitor
        assert back.monitor == s.monitor


def test_list_entries_gives_the_converters_list_and_read_takes_one(tmp_path):
    import json
    path = CONVENTIONS / "two-entries.nxs"
    listed = kestrel.list_entries(path)
    assert listed == [{"path": "entry1/data1", "shape": (3,)},
                      {"path": "entry2/data2", "shape": (3,)}]
    info = json.loads(tool("kestrel-convert", "--info", "--json", path).stdout)
    assert [{"path": g["path"], "shape": tuple(g["shape"])} for g in info["nxdata"]] == listed
    assert kestrel.list_entries(CONVENTIONS / "several-named.nxs")[1] == {"path": "entry1/empty",
                                                                          "shape": None}
    np.testing.assert_array_equal(kestrel.read(path).z1d, [100, 101, 102])  # the default
    for entry in ("entry1", "entry1/data1"):
        np.testing.assert_array_equal(kestrel.read(path, entry=entry).z1d, [1, 2, 3])
    # A file's refusals are OSError with the file's name, as for every reader.
    with pytest.raises(OSError, match='has no NXentry group "entry3"') as missing:
        kestrel.read(path, entry="entry3")
    assert missing.value.filename == str(path)
    kestrel.write(sample(2), tmp_path / "a.2D")
    with pytest.raises(ValueError, match="entry: the format spectre is not nexus"):
        kestrel.read(tmp_path / "a.2D", entry="entry1")
    with pytest.raises(FileNotFoundError):
        kestrel.list_entries(tmp_path / "none.nxs")
