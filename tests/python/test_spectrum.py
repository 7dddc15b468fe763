"""kestrel.Spectrum: creation, attributes, field arrays without a copy, copies and pickling."""
import copy
import gc
import pickle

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


def test_a_spectrum_larger_than_memory_raises_memory_error():
    # 46340 x 46340 points of five fields would need 86 GB; refused before any is allocated.
    with pytest.raises(MemoryError, match="not enough memory for a 46340 × 46340 × 1 spectrum"):
        kestrel.Spectrum(46340, 46340)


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


def test_a_view_keeps_its_spectrum_alive():
    z = kestrel.Spectrum(512, 512).z
    gc.collect()
    z[...] = 3.0  # writes into memory that must still belong to the spectrum
    assert z.sum() == 3.0 * 512 * 512
    assert isinstance(z.base, kestrel.Spectrum)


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
