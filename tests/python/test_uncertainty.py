"""The variance of spectra in Python: how it is set and read, its propagation through the
operations, the reductions' counts and empty bins, and the circular average against pyFAI."""
import pickle

import numpy as np
import pytest

import kestrel


def counts_image(nx=40, ny=30, mean=50.0, seed=1):
    rng = np.random.default_rng(seed)
    s = kestrel.Spectrum.from_arrays(rng.poisson(mean, (nx, ny)).astype(float))
    s.typx = "raw"
    return s


def test_the_variance_is_optional_writable_and_travels_with_the_spectrum():
    s = kestrel.Spectrum.from_arrays(np.array([0.0, 2.0, 7.5]))
    assert s.variance is None
    s.set_poisson()
    np.testing.assert_array_equal(s.variance[:, 0, 0], [1, 2, 7.5])
    view = s.variance
    view[1] = 9
    assert s.variance[1, 0, 0] == 9, "the array is the spectrum's own memory"
    s.set_poisson()
    assert view[1, 0, 0] == 2, "a live array shows the new variance"
    s.variance = 4.0  # broadcast to every point
    np.testing.assert_array_equal(s.copy().variance, np.full((3, 1, 1), 4.0))
    np.testing.assert_array_equal(pickle.loads(pickle.dumps(s)).variance, s.variance)
    s.variance = None
    assert s.variance is None
    assert pickle.loads(pickle.dumps(s)).variance is None


@pytest.mark.parametrize("value, message", [
    (np.ones(4), "broadcasts"),
    ("text", "broadcasts"),
    (np.array([1.0, -1.0, 1.0])[:, None, None], "negative"),
])
def test_wrong_variances_are_refused(value, message):
    s = kestrel.Spectrum.from_arrays(np.array([1.0, 2.0, 3.0]))
    with pytest.raises(ValueError, match=message):
        s.variance = value
    assert s.variance is None


def test_operations_propagate_by_the_first_order_rules():
    a = kestrel.Spectrum.from_arrays(np.array([2.0, 4.0, 5.0]))
    b = kestrel.Spectrum.from_arrays(np.array([1.0, 8.0, 0.0]))
    a.variance = np.array([0.5, 1.0, 2.0])[:, None, None]
    b.variance = np.array([0.25, 4.0, 1.0])[:, None, None]
    va, vb = a.variance[:, 0, 0].copy(), b.variance[:, 0, 0].copy()
    za, zb = a.z1d.copy(), b.z1d.copy()
    cases = {
        "a + b": (a + b, va + vb),
        "a - b": (a - b, va + vb),
        "a * b": (a * b, zb**2 * va + za**2 * vb),
        "3 * a": (3 * a, 9 * va),
        "a / 2": (a / 2, va / 4),
        "a + array": (a + np.array([1.0, 2.0, 3.0])[:, None, None], va),
        "a * array": (a * np.array([1.0, 2.0, 3.0])[:, None, None], va * [1, 4, 9]),
        "10 - a": (10 - a, va),
        "-a": (-a, va),
        "sqrt(a)": (np.sqrt(a), va / (4 * za)),
    }
    for what, (result, want) in cases.items():
        assert result.variance is not None, what
        np.testing.assert_allclose(result.variance[:, 0, 0], want, rtol=1e-14, err_msg=what)
    q = a / b
    want = (va[:2] + (za[:2] / zb[:2]) ** 2 * vb[:2]) / zb[:2] ** 2
    np.testing.assert_allclose(q.variance[:2, 0, 0], want, rtol=1e-14)
    assert np.isnan(q.variance[2, 0, 0]), "no variance where the quotient is the 0 of b = 0"
    for what, result in {"exp": np.exp(a), "power": a**2, "10 / a": 10 / a,
                         "without": a + kestrel.Spectrum.from_arrays(np.ones(3))}.items():
        assert result.variance is None, what
    c = a.copy()
    c *= np.array([2.0, 2.0, 2.0])[:, None, None]
    np.testing.assert_allclose(c.variance[:, 0, 0], 4 * va)


def test_projections_and_integrals_sum_the_variance():
    s = counts_image(6, 5)
    s.set_poisson()
    p = kestrel.project_x(s, 1, 3)
    np.testing.assert_allclose(p.variance[:, 0, 0], s.variance[:, 1:4, 0].sum(axis=1))


def pyfai_integrate(image, centre, step, bins):
    """pyFAI's azimuthal integration of image (indexed [i, j], 1 mm pixels, the program's
    coordinates x = i, y = j) around centre, in rings of width step centred on b * step."""
    pyfai = pytest.importorskip("pyFAI")
    from pyFAI.detectors import Detector
    try:
        from pyFAI.integrator.azimuthal import AzimuthalIntegrator
    except ImportError:
        from pyFAI.azimuthalIntegrator import AzimuthalIntegrator
    assert pyfai.version
    detector = Detector(pixel1=1e-3, pixel2=1e-3, max_shape=image.shape)
    # pyFAI's pixel (d0, d1) has its centre at (d0 + 0.5, d1 + 0.5) pixels.
    ai = AzimuthalIntegrator(dist=0.1, poni1=(centre[0] + 0.5) * 1e-3,
                             poni2=(centre[1] + 0.5) * 1e-3, detector=detector)
    return ai.integrate1d(image, bins, unit="r_mm", correctSolidAngle=False,
                          polarization_factor=None, method=("no", "histogram", "cython"),
                          radial_range=(-0.5 * step, (bins - 0.5) * step),
                          error_model="poisson")


@pytest.mark.parametrize("centre, step", [((20.3, 14.7), 1.0), ((11.6, 18.2), 2.5)])
def test_the_circular_average_and_its_sigma_are_those_of_pyfai(centre, step):
    s = counts_image(40, 30, mean=3.0)  # zeros included: their Poisson variance is 1
    s.set_poisson()
    r = kestrel.circular_sum(s, *centre, step)
    got = pyfai_integrate(s.z[:, :, 0].copy(), centre, step, r.nx)
    # pyFAI's histogram sums the counts in float32, exactly for whole counts this small; its
    # mean and sigma are then rounded to float32, so they are formed here from its sums.
    np.testing.assert_array_equal(r.counts, got.count)
    full = r.counts > 0
    assert full.sum() >= r.nx - 1
    intensity = got.sum_signal.astype(float) / got.sum_normalization
    sigma = np.sqrt(got.sum_variance.astype(float)) / got.sum_normalization
    np.testing.assert_allclose(r.z1d[full], intensity[full], rtol=1e-9, atol=0)
    np.testing.assert_allclose(np.sqrt(r.variance[full, 0, 0]), sigma[full], rtol=1e-9, atol=0)
    np.testing.assert_allclose(r.z1d[full], got.intensity[full], rtol=1e-6)
    np.testing.assert_allclose(np.sqrt(r.variance[full, 0, 0]), got.sigma[full], rtol=1e-6)
    worst = max(np.max(np.abs(r.z1d[full] / intensity[full] - 1)),
                np.max(np.abs(np.sqrt(r.variance[full, 0, 0]) / sigma[full] - 1)))
    print(f"pyFAI {got.count.size} bins, step {step}: largest relative difference {worst:.2e}")


def test_reductions_give_counts_and_empty_bins_at_their_own_coordinate():
    s = counts_image(9, 9)
    s.set_poisson()
    # Rings of width 0.5 around a pixel: distances 0, 1, 1.41, 2, ... leave some rings empty.
    r = kestrel.circular_sum(s, 4, 4, 0.5)
    assert isinstance(r, kestrel.Spectrum)
    assert r.counts.shape == (r.nx,)
    # Every pixel whose ring is one of the result's (the farthest corners lie beyond them).
    i, j = np.meshgrid(np.arange(9), np.arange(9), indexing="ij")
    assert r.counts.sum() == (np.round(np.hypot(i - 4, j - 4) / 0.5) < r.nx).sum()
    empty = r.counts == 0
    assert empty.any() and not empty[0]
    assert np.isnan(r.z1d[empty]).all() and np.isnan(r.variance[empty, 0, 0]).all()
    np.testing.assert_array_equal(r.x[empty, 0, 0], np.flatnonzero(empty) * 0.5)
    assert r.counts[0] == 1 and r.z1d[0] == s.z[4, 4, 0]
    q = kestrel.small_angle_sum(s, None, 4, 4, 12, 6, 0.5, 20)
    assert 0 < q.counts.sum() <= 81 and q.variance is not None
    full = q.counts > 0
    np.testing.assert_array_less(0, q.variance[full, 0, 0])


@pytest.mark.parametrize("call, message", [
    (lambda s: kestrel.circular_sum(s, 50, 4, 1), "outside the image"),
    (lambda s: kestrel.circular_sum(s, 4, 4, 0), "step"),
    (lambda s: kestrel.circular_sum(s, 4, 4, float("nan")), "step"),
    (lambda s: kestrel.small_angle_sum(s, None, -1, 4, 10, 6, 0.5, 20), "outside the image"),
    (lambda s: kestrel.small_angle_sum(s, None, 4, 4, 0, 6, 0.5, 20), "nbins"),
    (lambda s: kestrel.small_angle_sum(s, None, 4, 4, 10, 0, 0.5, 20), "wavelength"),
    (lambda s: kestrel.small_angle_sum(s, kestrel.Spectrum(3, 3), 4, 4, 10, 6, 0.5, 20),
     "the mask has 3 x 3 points"),
])
def test_degenerate_reduction_arguments_raise_value_error(call, message):
    with pytest.raises(ValueError, match=message):
        call(counts_image(9, 9))


def test_a_fit_weights_by_the_spectrums_own_sigma_by_default():
    s = kestrel.Spectrum.from_arrays(np.array([1.0, 2.0, 4.0]))
    s.variance = np.array([1.0, 1.0, 4.0])[:, None, None]
    r = kestrel.fit(s, "A", {"A": 1})
    assert r.absolute_sigma
    # The weighted mean sum(z / v) / sum(1 / v) and its absolute error 1 / sqrt(sum(1 / v)).
    assert r.values["A"] == pytest.approx(4 / 2.25)
    assert r.errors["A"] == pytest.approx(1 / 1.5)
    plain = kestrel.fit(s, "A", {"A": 1}, weights="none")
    assert plain.values["A"] == pytest.approx(7 / 3) and not plain.absolute_sigma
    relative = kestrel.fit(s, "A", {"A": 1}, absolute_sigma=False)
    assert relative.errors["A"] == pytest.approx(r.errors["A"] * np.sqrt(r.reduced_chi2))
    with pytest.raises(ValueError, match="has no sigma"):
        kestrel.fit(plain_spectrum(), "A", {"A": 1}, weights="variance")


def plain_spectrum():
    return kestrel.Spectrum.from_arrays(np.array([1.0, 2.0]), name="P")
