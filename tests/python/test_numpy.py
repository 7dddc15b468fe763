"""kestrel.Spectrum among numpy arrays: conversion, shapes, numpy operands and ufuncs, the
unary, reflected and in-place operators, and the curve's views."""
import operator

import numpy as np
import pytest

import kestrel
from conftest import sample, same_spectrum

NX, NY = 6, 4


@pytest.fixture
def s():
    s = sample(NX, NY, seed=21, name="S")
    s.z[0, 0, 0] = 0.0  # divisions by z leave 0 there
    return s


def test_asarray_is_z_without_a_copy(s):
    a = np.asarray(s)
    assert a.shape == (NX, NY, 1) and a.dtype == np.float64
    assert np.shares_memory(a, s.z)
    a[1, 1, 0] = 123.0
    assert s.z[1, 1, 0] == 123.0
    assert np.asarray(s, dtype=np.float32).dtype == np.float32
    assert not np.shares_memory(np.array(s, copy=True), s.z)


@pytest.mark.parametrize("sizes", [(5,), (5, 3), (5, 3, 2), (0, 3)])
def test_shape_ndim_and_len_are_those_of_the_fields(sizes):
    s = kestrel.Spectrum(*sizes)
    assert s.shape == s.z.shape == np.asarray(s).shape
    assert s.ndim == 3 and len(s) == sizes[0]


# Operation -> (z, mon, monitor) of the result, from the operand's fields: f is s's fields, a
# an array of s's shape with no 0 in it.
def _divided(c, z):
    return np.where((z != 0) & ~np.isnan(z), c / np.where(z == 0, 1, z), 0.0)


CASES = {
    "s + a": (lambda s, a: s + a, lambda f, a: (f.z + a, f.mon, f.monitor)),
    "a + s": (lambda s, a: a + s, lambda f, a: (f.z + a, f.mon, f.monitor)),
    "np.add(s, a)": (lambda s, a: np.add(s, a), lambda f, a: (f.z + a, f.mon, f.monitor)),
    "s - a": (lambda s, a: s - a, lambda f, a: (f.z - a, f.mon, 0.0)),
    "a - s": (lambda s, a: a - s, lambda f, a: (a - f.z, f.mon, f.monitor)),
    "s * a": (lambda s, a: s * a, lambda f, a: (f.z * a, f.mon * a, f.monitor)),
    "a * s": (lambda s, a: a * s, lambda f, a: (f.z * a, f.mon * a, f.monitor)),
    "s / a": (lambda s, a: s / a, lambda f, a: (f.z / a, f.mon / a, f.monitor)),
    "a / s": (lambda s, a: a / s, lambda f, a: (_divided(a, f.z), f.mon, f.monitor)),
    "2 - s": (lambda s, a: 2 - s, lambda f, a: (2 - f.z, f.mon, f.monitor)),
    "1 / s": (lambda s, a: 1 / s, lambda f, a: (_divided(1.0, f.z), f.mon, f.monitor)),
    "np.float64(2) * s": (lambda s, a: np.float64(2) * s,
                          lambda f, a: (2 * f.z, 2 * f.mon, 2 * f.monitor)),
    "np.array(2.0) + s": (lambda s, a: np.array(2.0) + s, lambda f, a: (f.z + 2, f.mon, f.monitor)),
    "s ** 2": (lambda s, a: s ** 2, lambda f, a: (f.z ** 2, f.mon, f.monitor)),
    "s ** a": (lambda s, a: s ** a, lambda f, a: (f.z ** a, f.mon, f.monitor)),
    "2 ** s": (lambda s, a: 2 ** s, lambda f, a: (2.0 ** f.z, f.mon, f.monitor)),
    "-s": (lambda s, a: -s, lambda f, a: (-f.z, f.mon, f.monitor)),
    "+s": (lambda s, a: +s, lambda f, a: (f.z, f.mon, f.monitor)),
    "abs(s)": (lambda s, a: abs(s), lambda f, a: (np.abs(f.z), f.mon, f.monitor)),
    "np.exp(s)": (lambda s, a: np.exp(s), lambda f, a: (np.exp(f.z), f.mon, f.monitor)),
    "np.sqrt(s)": (lambda s, a: np.sqrt(s), lambda f, a: (np.sqrt(f.z), f.mon, 0.0)),
    "s + a[:, :1]": (lambda s, a: s + a[:, :1], lambda f, a: (f.z + a[:, :1], f.mon, f.monitor)),
    "s * a[0, :, 0, None]": (lambda s, a: s * a[0, :, 0, None],
                             lambda f, a: (f.z * a[0, :, 0, None], f.mon * a[0, :, 0, None],
                                           f.monitor)),
    "s - list": (lambda s, a: s - a.tolist(), lambda f, a: (f.z - a, f.mon, 0.0)),
}


@pytest.mark.parametrize("case", CASES)
def test_numpy_operands_and_ufuncs_give_a_spectrum(case, s):
    operation, expected = CASES[case]
    a = np.random.default_rng(5).uniform(0.5, 2.0, s.shape)
    with np.errstate(all="ignore"):
        r = operation(s, a)
        z, mon, monitor = expected(s, a)
    assert isinstance(r, kestrel.Spectrum)
    np.testing.assert_allclose(r.z, np.broadcast_to(z, s.shape), rtol=1e-15, err_msg="z")
    np.testing.assert_allclose(r.mon, np.broadcast_to(mon, s.shape), rtol=1e-15, err_msg="mon")
    assert r.monitor == monitor
    # The coordinates and axis words are s's; a result has no name of its own.
    for name in ("x", "y", "lt"):
        np.testing.assert_array_equal(getattr(r, name), getattr(s, name), err_msg=name)
    assert (r.typx, r.typy, r.typz, r.name) == (s.typx, s.typy, s.typz, "")
    assert not np.shares_memory(r.z, s.z)


def test_the_spectrum_is_not_changed_by_an_operation(s):
    before = s.copy()
    a = np.full(s.shape, 2.0)
    for operation, _ in CASES.values():
        with np.errstate(all="ignore"):
            operation(s, a)
    same_spectrum(s, before)


def test_spectra_and_numbers_keep_the_programs_operations(s):
    t = sample(NX, NY, seed=22)
    for mine, program in [(np.add(s, t), s + t), (np.subtract(s, t), s - t),
                          (np.multiply(t, s), t * s), (np.divide(s, 2.0), s / 2.0),
                          (np.sqrt(s), kestrel.sqrt(s))]:
        same_spectrum(mine, program)


def test_a_large_array_operand_gives_one_spectrum():
    # Once one full spectrum per pixel (an object array, gigabytes at 128 x 128).
    s = kestrel.Spectrum(128, 128)
    r = np.full((128, 128, 1), 2.0) + s
    assert isinstance(r, kestrel.Spectrum) and np.all(r.z == 2.0)
    assert isinstance(s.z * s, kestrel.Spectrum)


@pytest.mark.parametrize("shape", [(NX, NY), (NX, NY, 2), (NX + 1, NY, 1), (3,)])
def test_an_array_that_does_not_fit_is_refused(shape, s):
    with pytest.raises(ValueError, match=r"does not fit a spectrum of 6 x 4 x 1 points"):
        s + np.ones(shape)
    with pytest.raises(ValueError, match=r"does not fit"):
        np.ones(shape) * s


@pytest.mark.parametrize("call", [
    lambda s: np.isnan(s),
    lambda s: np.maximum(s, 1.0),
    lambda s: np.add.reduce(s),
    lambda s: np.multiply.outer(s, s),
    lambda s: np.add(s, 1.0, out=np.empty(s.shape)),
    lambda s: np.ones(s.shape, complex) + s,
    lambda s: np.array(["a"] * NX)[:, None, None] + s,
    lambda s: s + "1",
    lambda s: s @ s,
    lambda s: s > 0,
])
def test_what_has_no_spectrum_result_raises_type_error(call, s):
    with pytest.raises(TypeError):
        call(s)


def test_division_by_an_array_holding_zero_or_nan_is_refused(s):
    before = s.copy()
    for bad in (0.0, np.nan):
        a = np.ones(s.shape)
        a[2, 1, 0] = bad
        with pytest.raises(ValueError, match="divide: the array holds 0 or NaN"):
            s / a
        with pytest.raises(ValueError, match="divide: the array holds 0 or NaN"):
            s /= a
    same_spectrum(s, before)


# The in-place operator and the operator it must agree with.
IN_PLACE = {"+": (operator.iadd, operator.add), "-": (operator.isub, operator.sub),
            "*": (operator.imul, operator.mul), "/": (operator.itruediv, operator.truediv),
            "**": (operator.ipow, operator.pow)}


@pytest.mark.parametrize("op", IN_PLACE)
@pytest.mark.parametrize("other", ["spectrum", "number", "array"])
def test_in_place_operators_change_the_spectrum_itself(op, other, s):
    operand = {"spectrum": sample(NX, NY, seed=23), "number": 1.5,
               "array": np.random.default_rng(6).uniform(0.5, 2.0, (NX, NY, 1))}[other]
    if op == "**" and other == "spectrum":
        operand.z[...] = 2.0
    in_place, plain = IN_PLACE[op]
    before = s.copy()
    with np.errstate(all="ignore"):
        expected = plain(s, operand)
        view = s.z
        t = in_place(s, operand)
    assert t is s and s.name == "S"
    # The operation's own rules for z, mon and the monitor, into the same memory; what a rule
    # leaves "not changed" keeps s's own value here, where a new result starts from 1 and 0.
    np.testing.assert_allclose(s.z, expected.z, rtol=1e-15)
    kept_mon = op in "-/" and other == "spectrum"
    np.testing.assert_allclose(s.mon, (before if kept_mon else expected).mon, rtol=1e-15)
    kept_monitor = op == "-" and other != "spectrum"
    assert s.monitor == (before if kept_monitor else expected).monitor
    assert np.shares_memory(view, s.z) and view[1, 1, 0] == s.z[1, 1, 0]


def test_in_place_with_spectra_of_other_sizes_is_refused(s):
    before = s.copy()
    with pytest.raises(ValueError, match="differ in size"):
        s += kestrel.Spectrum(NX, NY + 1)
    same_spectrum(s, before)


def test_a_curve_gives_its_x_and_z_as_views():
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    c = kestrel.Spectrum.from_arrays([3.0, 1.0, 4.0], x=[0.1, 0.2, 0.3], name="C")
    x, z = c.curve()
    assert x.shape == z.shape == c.z1d.shape == (3,)
    np.testing.assert_array_equal(x, [0.1, 0.2, 0.3])
    assert np.shares_memory(z, c.z) and np.shares_memory(c.z1d, c.z)
    line, = plt.plot(*c.curve())
    np.testing.assert_array_equal(line.get_ydata(), [3.0, 1.0, 4.0])
    plt.close("all")
    m = kestrel.Spectrum.from_arrays(np.arange(6.0).reshape(3, 2))
    np.testing.assert_array_equal(m.z1d, [0.0, 2.0, 4.0])  # the first column
    with pytest.raises(ValueError, match="not a curve"):
        m.curve()
