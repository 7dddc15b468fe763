"""kestrel.Spectrum: creation, attributes, field arrays without a copy, copies and pickling."""
import copy
import gc
import os
import pickle
import struct
import subprocess
import sys

import numpy as np
import pytest

import kestrel
from conftest import sample, same_spectrum


def test_new_spectrum_is_made_as_the_lists_create_one():
    s = kestrel.Spectrum(4, 3, 2, name="N")
    assert (s.nx, s.ny, s.nz, s.name) == (4, 3, 2, "N")
    assert (s.comment, s.typx, s.typy, s.typz) == ("", "", "", "")
    assert s.monitor == 0 and s.cursor == (0, 0, 0) and s.conditions == []
    assert s.z.shape == (4, 3, 2) and s.z.dtype == np.float64
    assert np.all(s.mon == 1) and not any(np.any(getattr(s, f)) for f in ("x", "y", "lt", "z"))
    assert kestrel.Spectrum(5).z.shape == (5, 1, 1)
    assert kestrel.Spectrum(0, 3).z.shape == (0, 3, 1)


@pytest.mark.parametrize("sizes", [(-1,), (2, -3), (1 << 16, 1 << 16), (1 << 31,)])
def test_invalid_sizes_are_refused(sizes):
    with pytest.raises(ValueError, match="invalid spectrum sizes"):
        kestrel.Spectrum(*sizes)


def with_memory_budget(code, budget="4G"):
    """Runs code in a fresh interpreter whose memory budget (KESTREL_MEMORY_LIMIT) is budget."""
    return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                          timeout=120, env={**os.environ, "KESTREL_MEMORY_LIMIT": budget})


def sparse_spectrum_file(path, nx, ny):
    """A spectrum file declaring nx x ny points whose values were never written (a hole)."""
    header = bytearray(496)
    struct.pack_into("<4i", header, 288, nx, ny, 1, 0)
    with open(path, "wb") as f:
        f.write(header)
        f.truncate(496 + 8 * (nx + ny + 1) + 8 * nx * ny)


@pytest.mark.parametrize("make, sizes", [
    ("kestrel.Spectrum(46340, 46340)", "46340 × 46340 × 1"),
    ("kestrel.read(PATH)", "40000 × 40000 × 1"),
])
def test_a_spectrum_larger_than_memory_raises_memory_error(make, sizes, tmp_path):
    # With 4 GiB to give, 17 or 13 GB of points are refused before anything is allocated (the
    # process is not killed), whatever the path that makes the spectrum.
    path = tmp_path / "sparse.2D"
    sparse_spectrum_file(path, 40000, 40000)
    code = ("import kestrel\n"
            "try:\n"
            f"    {make.replace('PATH', repr(str(path)))}\n"
            "except MemoryError as e:\n"
            "    print('MemoryError:', e)\n")
    r = with_memory_budget(code)
    assert r.returncode == 0, r.stderr
    assert f"MemoryError: not enough memory for a {sizes} spectrum" in r.stdout


def test_attributes_are_assignable():
    s = kestrel.Spectrum(2, 2)
    s.name, s.comment, s.typx, s.typy, s.typz = "Échantillon", "cœur", "q", "deg", "lambda"
    s.monitor, s.cursor = 2.5e6, (1, 0, 0)
    s.conditions = [("X0", 31.5), ("X0", 32.0), ("a" * 25, 1.0)]
    assert (s.name, s.comment, s.typx, s.typy, s.typz) == ("Échantillon", "cœur", "q", "deg",
                                                           "lambda")
    assert (s.monitor, s.cursor) == (2.5e6, (1, 0, 0))
    # In order, duplicates kept, names cut to 20 characters as the file layouts hold them.
    assert s.conditions == [("X0", 31.5), ("X0", 32.0), ("a" * 20, 1.0)]
    with pytest.raises(AttributeError):
        s.nx = 3


@pytest.mark.parametrize("attribute, value, message", [
    ("name", 3, "Spectrum.name must be a str, not int"),
    ("typx", None, "Spectrum.typx must be a str, not NoneType"),
    ("monitor", "1e6", "Spectrum.monitor must be a number, not str"),
    ("cursor", (1, 2), r"Spectrum.cursor must be \(i, j, k\)"),
    ("cursor", (1, 2, 0.5), r"Spectrum.cursor must be \(i, j, k\)"),
    ("conditions", [("X0", 1.0), "Y0"], "conditions must be a list of .* item 1"),
    ("conditions", [("X0", "one")], "item 0: the value must be a number, not str"),
    ("conditions", "X0", "conditions must be a list of"),
])
def test_setters_name_what_is_wrong(attribute, value, message):
    s = sample(2)
    before = getattr(s, attribute)
    with pytest.raises(TypeError, match=message):
        setattr(s, attribute, value)
    assert getattr(s, attribute) == before


def test_from_arrays_shapes_and_coordinates():
    z = np.arange(6.0).reshape(3, 2)
    s = kestrel.Spectrum.from_arrays(z, x=[10, 20, 30], y=[-1, 1], name="M")
    assert (s.nx, s.ny, s.nz, s.name) == (3, 2, 1, "M")
    np.testing.assert_array_equal(s.z[:, :, 0], z)
    np.testing.assert_array_equal(s.x[:, :, 0], [[10, 10], [20, 20], [30, 30]])
    np.testing.assert_array_equal(s.y[:, :, 0], [[-1, 1]] * 3)
    assert np.all(s.mon == 1) and not np.any(s.lt)
    curve = kestrel.Spectrum.from_arrays(np.array([1, 2, 3], dtype=np.int32))
    assert curve.z.shape == (3, 1, 1)
    np.testing.assert_array_equal(curve.x.ravel(), [0, 1, 2])  # the indices by default
    cube = kestrel.Spectrum.from_arrays(np.ones((2, 3, 4)))
    np.testing.assert_array_equal(cube.y[1, :, 3], [0, 1, 2])
    # z is copied: the spectrum owns its memory.
    z[0, 0] = 99
    assert s.z[0, 0, 0] == 0


@pytest.mark.parametrize("z, x, y, message", [
    (np.zeros((2, 2, 2, 2)), None, None, "1, 2 or 3 dimensions"),
    (np.float64(1.0), None, None, "1, 2 or 3 dimensions"),
    (np.zeros((3, 2)), [1, 2], None, "x must have the shape"),
    (np.zeros((3, 2)), None, [1, 2, 3], "y must have the shape"),
])
def test_from_arrays_refuses_mismatched_shapes(z, x, y, message):
    with pytest.raises(ValueError, match=message):
        kestrel.Spectrum.from_arrays(z, x=x, y=y)


def test_fields_share_the_spectrum_memory():
    s = sample(8, 6)
    total = s.z.sum()
    # A change through the array is what the program's operations see.
    s.z[2, 3, 0] += 100.0
    assert kestrel.integral(s, (-10, -10, 10, 100)) == pytest.approx(total + 100.0)
    s.x[...] = 0.0
    assert (s + 1).x.max() == 0
    # Every access gives a view of the same memory, writable, of the five separate fields.
    assert s.z.ctypes.data == s.z.ctypes.data
    assert s.z.flags.writeable and s.z.flags.c_contiguous
    fields = [getattr(s, f) for f in ("mon", "x", "y", "lt", "z")]
    assert len({f.ctypes.data for f in fields}) == 5
    assert not any(np.shares_memory(a, b) for a in fields for b in fields if a is not b)


def test_a_view_keeps_its_memory_alive():
    z = kestrel.Spectrum(512, 512).z
    gc.collect()
    z[...] = 3.0  # writes into memory that must still be there
    assert z.sum() == 3.0 * 512 * 512


COPIES = {
    "copy": lambda s: s.copy(),
    "pickle": lambda s: pickle.loads(pickle.dumps(s)),
    # A result shares the operand's coordinates (and mon, for a number added).
    "result": lambda s: s + 0.0,
}


@pytest.mark.parametrize("field", ["z", "mon", "x", "y", "lt"])
@pytest.mark.parametrize("how", COPIES)
def test_a_view_writes_into_its_own_spectrum_only(field, how):
    # A view taken before the copy still shows its spectrum and never reaches the copy.
    s = sample(6, 5, 2, seed=3)
    view = getattr(s, field)
    c = COPIES[how](s)
    view[...] = 123.0
    assert np.all(getattr(s, field) == 123.0)
    assert not np.any(getattr(c, field) == 123.0)
    # A view taken after the copy: the same.
    d = COPIES[how](s)
    later = getattr(s, field)
    later[...] = -7.0
    assert np.all(view == -7.0)  # the earlier view still shows the spectrum
    assert np.all(getattr(d, field) == 123.0)


def test_a_view_shows_what_an_operation_in_place_writes():
    s = sample(16, 16, seed=4)
    z = s.z
    kestrel.mask_sector(s, 8, 8, 90, 40)
    assert np.array_equal(z, s.z) and np.any(z == 0)


def test_axes_are_writable_views_of_the_grid():
    s = kestrel.Spectrum.from_arrays(np.zeros((3, 2)), x=[1, 2, 3], y=[5, 6])
    assert s.xaxis.tolist() == [1, 2, 3] and s.yaxis.tolist() == [5, 6]
    assert s.ltaxis.tolist() == [0]
    s.xaxis[1] = 20  # every point of column 1
    s.yaxis[...] += 1
    np.testing.assert_array_equal(s.x[:, :, 0], [[1, 1], [20, 20], [3, 3]])
    np.testing.assert_array_equal(s.y[:, :, 0], [[6, 7]] * 3)
    # Off the grid, the axis is refused rather than shown for some of the points.
    x = s.x
    x[0, 1, 0] = 99
    with pytest.raises(ValueError, match="x is held per point"):
        s.xaxis
    del x
    gc.collect()
    with pytest.raises(ValueError, match="x is held per point"):
        s.xaxis
    # Back on the grid (and no array of x in use): the axis again.
    s.x[0, 1, 0] = 1
    gc.collect()
    assert s.xaxis.tolist() == [1, 20, 3]


def test_a_grid_spectrum_holds_its_values_and_little_more():
    s = kestrel.Spectrum.from_arrays(np.ones((512, 256)))
    image = 512 * 256 * 8
    assert s.nbytes < image + 16384  # z, the axes and a constant mon
    s.yaxis[...] = 2.0  # the axes cost nothing more
    assert s.nbytes < image + 16384
    s.x  # per-point coordinates from the first use of x
    assert s.nbytes >= 2 * image
    copy = s.copy()  # shares until one writes
    copy.z[0, 0, 0] = 5
    assert s.z[0, 0, 0] == 1


def test_copy_is_independent():
    s = sample(4, 3, seed=1)
    c = s.copy()
    same_spectrum(s, c)
    c.z[...] = 0
    c.conditions = []
    assert s.z.any() and s.conditions


@pytest.mark.parametrize("protocol", range(pickle.HIGHEST_PROTOCOL + 1))
def test_pickle_round_trip(protocol):
    s = sample(5, 4, 3, seed=2, name="P")
    s.cursor = (2, 1, 0)
    back = pickle.loads(pickle.dumps(s, protocol=protocol))
    same_spectrum(s, back)
    assert back.cursor == (2, 1, 0)
    assert back.z.ctypes.data != s.z.ctypes.data


def test_pickles_hold_axes_and_constants_once_and_old_pickles_still_load():
    grid = kestrel.Spectrum.from_arrays(np.arange(256.0 * 128).reshape(256, 128),
                                        x=np.arange(256) * 0.5, name="G")
    data = pickle.dumps(grid)
    assert len(data) < 1.1 * grid.z.nbytes  # z, two short axes and a constant mon
    back = pickle.loads(data)
    assert back.nbytes < back.z.nbytes + 16384  # held as it was
    same_spectrum(grid, back)
    # The state an earlier module gave: every field as the values of every point.
    s = sample(4, 3, 2, seed=6)
    unpickle, (factory, state) = s.__reduce__()
    state = list(state)
    state[9:14] = [getattr(s, f).ravel().copy() for f in ("mon", "x", "y", "lt", "z")]
    same_spectrum(s, unpickle(factory, tuple(state)))


def test_copy_module_copies():
    s = sample(3, 2, seed=5)
    for c in (copy.copy(s), copy.deepcopy(s)):
        same_spectrum(s, c)
        assert not np.shares_memory(c.z, s.z)


@pytest.mark.parametrize("state", [(), (1, 2), ("not", "a", "state"), (None,) * 14])
def test_a_damaged_pickle_raises_value_error(state):
    data = pickle.dumps(kestrel.Spectrum(2))
    # The same pickle with another state in place of the spectrum's.
    damaged = pickle.loads(data).__reduce__()[0], ("_spectrum_from_state", state)
    with pytest.raises(ValueError, match="not the state of a kestrel.Spectrum"):
        damaged[0](*damaged[1])


def test_repr_names_the_spectrum_and_its_sizes():
    assert repr(kestrel.Spectrum(3, 2, name="ACUP")) == "<kestrel.Spectrum 'ACUP' 3 x 2 x 1>"


def test_field_getters_beside_operations_on_other_threads():
    # A getter may change how the spectrum holds a field (per point, or back to an axis) while
    # operations on other threads read the spectrum: they read what it held when they began.
    import threading
    s = kestrel.Spectrum.from_arrays(np.random.default_rng(2).random((256, 128)),
                                     x=np.arange(256) * 0.5)
    z_sum = float(s.z.sum())
    x_sum = float(np.arange(256).sum() * 0.5 * 128)
    failures = []

    def operate():
        for _ in range(40):
            r = s + 1.0
            if abs(float(r.z.sum()) - (z_sum + 256 * 128)) > 1e-6 or float(r.x.sum()) != x_sum:
                failures.append("a result differs")
            kestrel.project_x(s, 0, 200)
            s.copy()

    def get():
        for _ in range(40):
            x = s.x  # per point
            if float(x.sum()) != x_sum:
                failures.append("x differs")
            del x
            gc.collect()
            s.xaxis  # back to an axis
            s.z, s.mon

    threads = [threading.Thread(target=f) for f in (operate, operate, get)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert failures == []
