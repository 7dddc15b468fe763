"""kestrel.fit against the sequence command Fit through kestrel-seq and against
scipy.optimize.curve_fit, on noisy Gaussians whose answers are known; bounds, fixed
parameters, weights, ranges, refusals and Ctrl+C."""
import _thread
import pickle
import re
import threading
import time

import numpy as np
import pytest
from scipy.optimize import curve_fit

import kestrel
from conftest import run_seq

MODEL = "A*exp(-sqr(X-B)/(2*sqr(C)))+D"
START = {"A": 9e4, "B": 0.0505, "C": 0.0022, "D": 50}
# Method and the keywords that make it reach 1e-6 of curve_fit's values: the simplex and
# BFGS are asked for more digits than their default tolerance promises.
METHODS = {"marquardt": {}, "bfgs": {"tolerance": 1e-12, "max_iterations": 1000},
           "simplex": {"tolerance": 1e-13, "max_iterations": 20000}}


def gaussian(x, a, b, c, d):
    return a * np.exp(-((x - b) ** 2) / (2 * c * c)) + d


def q_scale_gaussian(seed=20261231):
    """201 points from x = 0.03 by 0.0002: height 1e5, width 0.002, background 100, with
    counting noise."""
    rng = np.random.default_rng(seed)
    x = 0.03 + 0.0002 * np.arange(201)
    m = gaussian(x, 1e5, 0.05, 0.002, 100)
    return x, m + np.sqrt(m) * rng.normal(size=x.size)


def spectrum(x, z, name="G"):
    return kestrel.Spectrum.from_arrays(np.asarray(z, dtype=float), x=x, name=name)


def in_order(d):
    return np.array([d[k] for k in START])


def assert_as_curve_fit(r, values, cov, names=tuple(START)):
    errors = np.sqrt(np.diag(cov))
    got = np.array([r.values[k] for k in names])
    got_errors = np.array([r.errors[k] for k in names])
    np.testing.assert_allclose(got, values, rtol=1e-6)
    np.testing.assert_allclose(got_errors, errors, rtol=0.01)
    return errors


@pytest.fixture(scope="module")
def noisy():
    x, z = q_scale_gaussian()
    return x, z, spectrum(x, z)


# ---- the sequence command Fit ----------------------------------------------------------

def printed(v):
    """v as the program prints it: 15 significant digits."""
    return float(f"{v:.14e}")


def test_fit_gives_what_the_sequence_command_fit_logs(tmp_path, noisy):
    x, z, _ = noisy
    kestrel.write(spectrum(x, z), tmp_path / "G.1D")
    data = kestrel.read(tmp_path / "G.1D")
    (tmp_path / "seq").mkdir()
    lines = ['openspectre[1,"G.1D","G"];']
    for method, options in METHODS.items():
        lines += [f"{k}={v!r};" for k, v in START.items()]
        extra = (f",{options['tolerance']!r},{options['max_iterations']}" if options else "")
        lines += [f'Fit[G,"{MODEL}","{method}","M{method}"{extra}];',
                  f'SaveSpectre[1,M{method},"seq/M{method}.1D"];']
    log = run_seq("\n".join(lines) + "\n", tmp_path).stdout
    chi2s = [float(v) for v in re.findall(r"^chi2 = (\S+)$", log, re.M)]
    found = re.findall(r"^([A-D]) = (\S+) \+- (\S+)$", log, re.M)
    assert len(chi2s) == len(METHODS) and len(found) == 4 * len(METHODS), log
    for n, (method, options) in enumerate(METHODS.items()):
        r = kestrel.fit(data, MODEL, START, method.upper(), **options)
        assert r.converged, r.message
        assert printed(r.chi2) == chi2s[n], method
        for name, value, error in found[4 * n: 4 * n + 4]:
            assert printed(r.values[name]) == float(value), (method, name)
            assert printed(r.errors[name]) == float(error), (method, name)
        mine = kestrel.write(r.model_spectrum(f"M{method}"), tmp_path / f"M{method}.1D")
        assert open(mine, "rb").read() == (tmp_path / "seq" / f"M{method}.1D").read_bytes()


# ---- scipy.optimize.curve_fit ----------------------------------------------------------

@pytest.mark.parametrize("method", METHODS)
def test_values_and_errors_agree_with_curve_fit(method, noisy):
    x, z, s = noisy
    values, cov = curve_fit(gaussian, x, z, p0=list(START.values()))
    r = kestrel.fit(s, MODEL, START, method, **METHODS[method])
    assert r.converged and r.status == "converged", r.message
    errors = assert_as_curve_fit(r, values, cov)
    assert r.names == list(START)
    assert (r.points, r.dof, r.not_finite, r.bad_sigma, r.outside_range) == (201, 197, 0, 0, 0)
    residuals = z - gaussian(x, *values)
    assert r.chi2 == pytest.approx(residuals @ residuals, rel=1e-9)
    assert r.reduced_chi2 == pytest.approx(r.chi2 / 197, rel=1e-15)
    np.testing.assert_allclose(r.correlation, cov / np.outer(errors, errors), atol=1e-3)
    np.testing.assert_allclose(r.covariance, cov, rtol=0.02, atol=1e-3 * np.abs(cov).max())
    assert r.correlation.shape == (4, 4) and r.correlation.dtype == np.float64
    assert r.method == {"marquardt": "Marquardt", "bfgs": "BFGS", "simplex": "Simplex"}[method]
    assert r.message.startswith(r.method + ": converged after")
    assert r.report.startswith(r.message + "\n") and "points fitted: 201" in r.report
    model = r.model_spectrum("M")
    assert (model.name, model.nx, model.typx) == ("M", 201, s.typx)
    np.testing.assert_allclose(model.z[:, 0, 0], gaussian(x, *in_order(r.values)), rtol=1e-12)


# ---- weights ---------------------------------------------------------------------------

@pytest.fixture(scope="module")
def counts():
    """A peak of counts on a background of half a count: many points count 0."""
    rng = np.random.default_rng(7)
    x = 0.03 + 0.0002 * np.arange(201)
    z = rng.poisson(gaussian(x, 400, 0.05, 0.002, 0.5)).astype(float)
    return x, z, spectrum(x, z)


COUNT_START = {"A": 300, "B": 0.0505, "C": 0.0025, "D": 1}
# On these counts curve_fit's default tolerances stop 1.6e-6 short of the minimum in the
# background D (chi2 a little higher than the module's): the reference is asked for more.
TIGHT = {"ftol": 1e-14, "xtol": 1e-14, "gtol": 1e-14}


@pytest.mark.parametrize("absolute", [False, True])
def test_poisson_weights_are_sigma_sqrt_of_counts_at_least_one(absolute, counts):
    x, z, s = counts
    sigma = np.sqrt(np.maximum(z, 1))
    values, cov = curve_fit(gaussian, x, z, p0=list(COUNT_START.values()), sigma=sigma,
                            absolute_sigma=absolute, **TIGHT)
    r = kestrel.fit(s, MODEL, COUNT_START, weights="Poisson", absolute_sigma=absolute)
    assert r.converged and r.absolute_sigma == absolute
    assert_as_curve_fit(r, values, cov)
    residuals = (z - gaussian(x, *values)) / sigma
    assert r.chi2 == pytest.approx(residuals @ residuals, rel=1e-9)
    unweighted = kestrel.fit(s, MODEL, COUNT_START)
    assert abs(unweighted.values["A"] / r.values["A"] - 1) > 1e-4


def test_sigma_spectrum_weights_as_curve_fit_sigma(counts):
    x, z, s = counts
    sigma = np.sqrt(np.maximum(z, 1)) * np.linspace(0.5, 2, z.size)
    sig = spectrum(x, sigma, "SIG")
    for absolute in (False, True):
        values, cov = curve_fit(gaussian, x, z, p0=list(COUNT_START.values()), sigma=sigma,
                                absolute_sigma=absolute, **TIGHT)
        assert_as_curve_fit(kestrel.fit(s, MODEL, COUNT_START, weights=sig,
                                        absolute_sigma=absolute), values, cov)


def test_scaling_sigma_keeps_values_and_scales_chi2_and_absolute_errors(counts):
    x, z, s = counts
    sigma = np.sqrt(np.maximum(z, 1))
    one = {a: kestrel.fit(s, MODEL, COUNT_START, weights=spectrum(x, sigma), absolute_sigma=a)
           for a in (False, True)}
    ten = {a: kestrel.fit(s, MODEL, COUNT_START, weights=spectrum(x, 10 * sigma),
                          absolute_sigma=a) for a in (False, True)}
    for a in (False, True):
        # The same minimum: the values agree far inside their standard errors (the last
        # digits depend on the path the minimiser took).
        np.testing.assert_array_less(np.abs(in_order(ten[a].values) - in_order(one[a].values)),
                                     1e-4 * in_order(one[False].errors))
        assert ten[a].chi2 == pytest.approx(one[a].chi2 / 100, rel=1e-8)
    np.testing.assert_allclose(in_order(ten[False].errors), in_order(one[False].errors),
                               rtol=1e-6)
    np.testing.assert_allclose(in_order(ten[True].errors), 10 * in_order(one[True].errors),
                               rtol=1e-6)
    # Absolute errors are the relative ones without the factor sqrt(reduced chi2).
    np.testing.assert_allclose(in_order(one[True].errors) * np.sqrt(one[True].reduced_chi2),
                               in_order(one[False].errors), rtol=1e-6)


# ---- points left out: ranges, masks, NaN, bad sigma ---------------------------------------

def subset_case(name):
    """(fit keywords for the whole Gaussian with its changes, the indices of the points that
    must be fitted, expected (not_finite, bad_sigma, outside_range))."""
    x, z = q_scale_gaussian()
    keep = np.arange(x.size)
    if name == "x_range":
        return z, {"x_range": (0.044, 0.056)}, keep[(x >= 0.044) & (x <= 0.056)], (0, 0, 140)
    if name == "x_range reversed":
        return z, {"x_range": (0.056, 0.044)}, keep[(x >= 0.044) & (x <= 0.056)], (0, 0, 140)
    if name == "x_range open above":
        return z, {"x_range": (0.04, np.inf)}, keep[x >= 0.04], (0, 0, 50)
    if name == "NaN and infinite":
        z = z.copy()
        z[[3, 50, 120]] = [np.nan, np.inf, -np.inf]
        return z, {}, np.delete(keep, [3, 50, 120]), (3, 0, 0)
    if name == "bad sigma":
        sigma = np.sqrt(z)
        sigma[[0, 10, 20, 30]] = [0, -1, np.nan, np.inf]
        return z, {"weights": spectrum(x, sigma)}, np.delete(keep, [0, 10, 20, 30]), (0, 4, 0)
    raise KeyError(name)


@pytest.mark.parametrize("name", ["x_range", "x_range reversed", "x_range open above",
                                  "NaN and infinite", "bad sigma"])
def test_points_left_out_are_counted_and_the_rest_fitted(name):
    x, _ = q_scale_gaussian()
    z, options, keep, left_out = subset_case(name)
    r = kestrel.fit(spectrum(x, z), MODEL, START, **options)
    sub_options = {}
    if "weights" in options:
        sub_options["weights"] = spectrum(x[keep], options["weights"].z[keep, 0, 0])
    sub = kestrel.fit(spectrum(x[keep], z[keep]), MODEL, START, **sub_options)
    assert (r.not_finite, r.bad_sigma, r.outside_range) == left_out
    assert r.points == keep.size and r.dof == keep.size - 4
    np.testing.assert_allclose(in_order(r.values), in_order(sub.values), rtol=1e-12)
    np.testing.assert_allclose(in_order(r.errors), in_order(sub.errors), rtol=1e-9)
    assert r.chi2 == pytest.approx(sub.chi2, rel=1e-12)
    assert ("left out" in r.report) == any(left_out)


def gaussian_map(nx=40, ny=30, seed=3):
    rng = np.random.default_rng(seed)
    x = np.linspace(-2, 2, nx)
    y = np.linspace(-1.5, 1.5, ny)
    xx, yy = np.meshgrid(x, y, indexing="ij")
    z = 50 * np.exp(-((xx - 0.3) ** 2 + (yy + 0.2) ** 2) / 0.5) + 5
    return x, y, z + rng.normal(0, 0.5, z.shape)


MAP_MODEL = "A*exp(-(sqr(X-B)+sqr(Y-C))/E)+D"
MAP_START = {"A": 40, "B": 0.2, "C": -0.1, "D": 4, "E": 0.6}


def test_map_box_and_mask_leave_out_the_points_that_nan_would():
    x, y, z = gaussian_map()
    s = kestrel.Spectrum.from_arrays(z, x=x, y=y)
    mask = s * 0 + 1
    mask.z[5:15, 10:20, 0] = 0
    mask.z[0, 0, 0] = np.nan
    inside = (y >= -1) & (y <= 1)
    out = ~(mask.z[:, :, 0] == 1) | ~inside[None, :]
    r = kestrel.fit(s, MAP_MODEL, MAP_START, y_range=(1, -1), mask=mask)
    blanked = z.copy()
    blanked[out] = np.nan
    ref = kestrel.fit(kestrel.Spectrum.from_arrays(blanked, x=x, y=y), MAP_MODEL, MAP_START)
    assert r.converged and r.outside_range == out.sum() and ref.not_finite == out.sum()
    assert r.points == ref.points == z.size - out.sum()
    for k in MAP_START:
        assert r.values[k] == pytest.approx(ref.values[k], rel=1e-12)
        assert r.errors[k] == pytest.approx(ref.errors[k], rel=1e-9)
    model = r.model_spectrum()
    assert (model.nx, model.ny, model.nz) == (40, 30, 1)
    np.testing.assert_array_equal(model.y, s.y)


def test_maps_and_3d_spectra_fit_their_coordinates():
    # Exact data: every method finds the plane, and the model spectrum holds the data.
    x, y = np.linspace(0, 3, 7), np.linspace(-1, 1, 5)
    xx, yy = np.meshgrid(x, y, indexing="ij")
    plane = kestrel.Spectrum.from_arrays(2 * xx - 3 * yy + 1, x=x, y=y)
    r = kestrel.fit(plane, "a*X+b*Y+c", {"a": 1, "b": 1, "c": 0})
    assert [r.values[k] for k in "abc"] == pytest.approx([2, -3, 1], rel=1e-9, abs=1e-9)
    np.testing.assert_allclose(r.model_spectrum().z, plane.z, atol=1e-9)
    cube = kestrel.Spectrum(4, 3, 5)
    cube.x[...] = np.arange(4.0)[:, None, None]
    cube.y[...] = np.arange(3.0)[None, :, None]
    cube.lt[...] = 0.5 * np.arange(5.0)[None, None, :]
    cube.z[...] = cube.x + 2 * cube.y - 4 * cube.lt + 7
    r = kestrel.fit(cube, "P*X+Q*Y+R*Z+S", {"P": 0, "Q": 0, "R": 0, "S": 1})
    assert r.points == 60
    assert [r.values[k] for k in "PQRS"] == pytest.approx([1, 2, -4, 7], rel=1e-9)
    model = r.model_spectrum("CUBE")
    assert (model.name, model.nx, model.ny, model.nz) == ("CUBE", 4, 3, 5)
    np.testing.assert_allclose(model.z, cube.z, atol=1e-9)
    np.testing.assert_array_equal(model.lt, cube.lt)
    # The first row of the cube as a curve.
    line = kestrel.fit(cube, "P*X+S", {"P": 0, "S": 1}, dimension=1)
    assert line.points == 4 and line.values["P"] == pytest.approx(1)


# ---- bounds and fixed parameters -------------------------------------------------------

# bounds of D (the fitted background is about 97.5), its start, and where it must end: a
# value on a bound, or None for the unbounded answer.
BOUND_CASES = {
    "both, above the answer": ((120, 200), 150, ("lower", 120)),
    "both, below the answer": ((0, 50), 10, ("upper", 50)),
    "lower only": ((120, None), 130, ("lower", 120)),
    "upper only, None": ((None, 80), 50, ("upper", 80)),
    "upper only, -inf": ((-np.inf, 80), 50, ("upper", 80)),
    "start on the lower bound": ((0, np.inf), 0, None),
    "start on the upper bound": ((-np.inf, 500), 500, None),
    "start on a bound of both": ((0, 1000), 1000, None),
}


@pytest.mark.parametrize("method", METHODS)
@pytest.mark.parametrize("case", BOUND_CASES)
def test_bounds_hold_and_a_start_on_a_bound_moves_inward(case, method, noisy):
    _, _, s = noisy
    bounds, start, end = BOUND_CASES[case]
    free = kestrel.fit(s, MODEL, START, method, **METHODS[method])
    r = kestrel.fit(s, MODEL, dict(START, D=start), method, bounds={"d": bounds},
                    **METHODS[method])
    low = -np.inf if bounds[0] is None else bounds[0]
    high = np.inf if bounds[1] is None else bounds[1]
    assert low <= r.values["D"] <= high
    if end is None:
        assert r.converged, r.message
        assert not r.at_lower["D"] and not r.at_upper["D"]
        np.testing.assert_allclose(in_order(r.values), in_order(free.values), rtol=1e-6)
        np.testing.assert_allclose(in_order(r.errors), in_order(free.errors), rtol=0.01)
    else:
        side, value = end
        assert r.values["D"] == pytest.approx(value, rel=1e-6)
        assert (r.at_lower["D"], r.at_upper["D"]) == (side == "lower", side == "upper")
        assert f"(at its {side} bound)" in r.report
        assert not r.at_lower["A"] and not r.at_upper["A"]


@pytest.mark.parametrize("fixed", [("C",), ["c"], "C", {"C"}])
def test_fixed_parameters_keep_their_value(fixed, noisy):
    x, z, s = noisy
    values, cov = curve_fit(lambda x, a, b, d: gaussian(x, a, b, 0.0022, d), x, z,
                            p0=[9e4, 0.0505, 50])
    # A bound of a fixed parameter does not matter.
    r = kestrel.fit(s, MODEL, START, fixed=fixed, bounds={"C": (0.003, 0.004)})
    assert r.converged and r.values["C"] == 0.0022 and r.errors["C"] == 0
    assert r.free == {"A": True, "B": True, "C": False, "D": True}
    assert r.dof == 201 - 3
    assert_as_curve_fit(r, values, cov, names=("A", "B", "D"))
    assert not r.correlation[2].any() and not r.correlation[:, 2].any()
    assert "C = 0.0022 (fixed)" in r.report


def test_every_parameter_fixed_gives_the_statistics_of_the_start(noisy):
    x, z, s = noisy
    r = kestrel.fit(s, MODEL, START, fixed=list(START))
    residuals = z - gaussian(x, *START.values())
    assert r.converged and r.status == "no_free_parameter" and r.values == START
    assert r.chi2 == pytest.approx(residuals @ residuals, rel=1e-12) and r.dof == 201


@pytest.mark.parametrize("method, per_parameter", [("simplex", 4000), ("bfgs", 1000),
                                                   ("marquardt", 500)])
def test_the_default_iteration_limit_grows_with_the_free_parameters(noisy, method,
                                                                    per_parameter):
    r = kestrel.fit(noisy[2], MODEL, START, method, fixed="D")
    assert r.converged, r.message
    assert r.iteration_limit == 3 * per_parameter and r.iterations <= r.iteration_limit
    assert f"of at most {3 * per_parameter} ({per_parameter} per free parameter)" in r.report


def test_a_fit_stopped_by_the_iteration_limit_is_not_converged(noisy):
    r = kestrel.fit(noisy[2], MODEL, START, "simplex", max_iterations=3)
    assert not r.converged and r.status == "iteration_limit" and r.iterations == 3
    assert "not converged" in r.message and r.message in repr(r)


# ---- refusals --------------------------------------------------------------------------

def refusal_cases():
    x, z = q_scale_gaussian()
    g = spectrum(x, z)
    two = spectrum([1.0, 2.0], [1.0, 3.0], "TWO")
    empty = spectrum(x, np.full(x.size, np.nan))
    small = spectrum([1.0, 2.0, 3.0], [1.0, 2.0, 3.0])
    return {
        "syntax": ((g, "A*exp(-sqr(X-B)/(2*sqr(C))+D", START), {},
                   "the model cannot be read"),
        "more free parameters than points": ((two, "A+B*X+C*X*X", {"A": 1, "B": 1, "C": 1}),
                                             {}, "3 free parameters and only 2 points"),
        "no finite point": ((empty, MODEL, START), {},
                            "there is no point to fit: of the 201 points of the spectrum, "
                            "201 NaN or infinite"),
        "no point in the range": ((g, MODEL, START), {"x_range": (5, 6)},
                                  "there is no point to fit"),
        "unknown method": ((g, MODEL, START), {"method": "newton"},
                           '"newton" is not a method: simplex, bfgs or marquardt'),
        "params name not in the model": ((g, MODEL, dict(START, E=1)), {},
                                         '"E" is not a name the model reads'),
        "model name without a start": ((g, MODEL + "+E*X", START), {},
                                       'the model reads "E", which has no starting value'),
        "coordinate as a parameter": ((g, MODEL, dict(START, X=1)), {},
                                      '"X" is a coordinate of the points'),
        "name given twice": ((g, MODEL, dict(START, a=1)), {}, "given twice"),
        "bounds name": ((g, MODEL, START), {"bounds": {"E": (0, 1)}},
                        'bounds: "E" is not one of the parameters'),
        "fixed name": ((g, MODEL, START), {"fixed": ["A", "E"]},
                       'fixed: "E" is not one of the parameters'),
        "fixed name, alone": ((g, MODEL, START), {"fixed": "AB"},
                              'fixed: "AB" is not one of the parameters'),
        "lower above upper": ((g, MODEL, START), {"bounds": {"A": (2e5, 1e5)}},
                              "lower bound"),
        "start outside": ((g, MODEL, START), {"bounds": {"A": (1e5, 2e5)}},
                          "starting value"),
        "NaN bound": ((g, MODEL, START), {"bounds": {"A": (np.nan, 2e5)}}, "not a number"),
        "NaN start": ((g, MODEL, dict(START, A=np.nan)), {}, "starting value"),
        "not finite at the start": ((small, "log(A*X)", {"A": -1}), {},
                                    "not a finite number at the starting parameters"),
        "weights word": ((g, MODEL, START), {"weights": "gauss"}, "weights must be None"),
        "sigma sizes": ((g, MODEL, START), {"weights": two},
                        'the sigma spectrum "TWO" has 2 x 1 x 1 points'),
        "mask sizes": ((g, MODEL, START), {"mask": two},
                       'the mask spectrum "TWO" has 2 x 1 x 1 points'),
        "tolerance": ((g, MODEL, START), {"tolerance": 0},
                      "the tolerance must be a positive number"),
        "iterations": ((g, MODEL, START), {"max_iterations": -1}, "cannot be negative"),
        "dimension": ((g, MODEL, START), {"dimension": 4}, "dimension must be 1, 2 or 3"),
    }


REFUSALS = refusal_cases()


@pytest.mark.parametrize("name", REFUSALS)
def test_refusals_raise_value_error_with_the_programs_message(name):
    args, options, message = REFUSALS[name]
    with pytest.raises(ValueError, match=re.escape(message)):
        kestrel.fit(*args, **options)


@pytest.mark.parametrize("options", [{"weights": 3.0}, {"fixed": 3}, {"bounds": {"A": 5}},
                                     {"bounds": {"A": (1, 2, 3)}}, {"params": {"A": "one"}},
                                     {"params": {1: 2.0}}, {"x_range": "0 1"}])
def test_arguments_of_the_wrong_type_raise_type_error(options, noisy):
    params = options.pop("params", {"A": 1.0})
    with pytest.raises(TypeError):
        kestrel.fit(noisy[2], "A*X", params, **options)


def test_the_spectrum_and_its_sigma_are_not_changed(counts):
    x, z, s = counts
    sig = spectrum(x, np.sqrt(np.maximum(z, 1)))
    before = [f.copy() for t in (s, sig) for f in (t.mon, t.x, t.y, t.lt, t.z)]
    kestrel.fit(s, MODEL, COUNT_START, weights=sig).model_spectrum()
    after = [f for t in (s, sig) for f in (t.mon, t.x, t.y, t.lt, t.z)]
    for a, b in zip(before, after):
        np.testing.assert_array_equal(a, b)


# ---- Ctrl+C ----------------------------------------------------------------------------

def test_ctrl_c_stops_a_long_fit():
    # A simplex of 50000 iterations, which would run for half a minute or more, gets Ctrl+C
    # after 0.3 s. Were signals only looked at once the fit returns, the KeyboardInterrupt
    # would come as well, but after the whole fit: the time of 200 iterations shows how long
    # that would be, on this machine as busy as it is now.
    x = np.linspace(-1, 1, 20000)
    s = spectrum(x, np.exp(-x * x / 0.1))
    args = (s, "A*exp(-sqr(X-B)/C)", {"A": 0.5, "B": 0.3, "C": 0.3}, "simplex")
    t0 = time.perf_counter()
    kestrel.fit(*args, tolerance=1e-300, max_iterations=200)
    whole = (time.perf_counter() - t0) * 50000 / 200
    timer = threading.Timer(0.3, _thread.interrupt_main)
    t0 = time.perf_counter()
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            kestrel.fit(*args, tolerance=1e-300, max_iterations=50000)
    finally:
        timer.cancel()
        timer.join()
    assert time.perf_counter() - t0 < 0.25 * whole
    # The module is still usable.
    assert kestrel.fit(*args[:3]).converged


# ---- pickling: results travel between processes ----------------------------------------

def fit_in_a_worker(x, z):
    return kestrel.fit(spectrum(x, z), MODEL, START, weights="poisson")


def same_result(a, b):
    """Every attribute of the two results is the same, and so is the model spectrum."""
    names = [n for n in dir(a) if not n.startswith("_") and not callable(getattr(a, n))]
    assert {"values", "covariance", "iteration_limit"} <= set(names)
    for name in names:
        x, y = getattr(a, name), getattr(b, name)
        if isinstance(x, np.ndarray):
            np.testing.assert_array_equal(x, y, err_msg=name)
        else:
            assert x == y, name
    np.testing.assert_array_equal(a.model_spectrum().z, b.model_spectrum().z)


@pytest.mark.parametrize("protocol", range(pickle.HIGHEST_PROTOCOL + 1))
def test_a_fit_result_pickles(protocol, noisy):
    r = kestrel.fit(noisy[2], MODEL, START, bounds={"D": (0, None)}, fixed=["C"])
    back = pickle.loads(pickle.dumps(r, protocol=protocol))
    same_result(r, back)
    assert repr(back) == repr(r)


@pytest.mark.filterwarnings("ignore::DeprecationWarning")  # tornado's, in distributed
def test_a_dask_task_returns_a_fit(noisy, tmp_path):
    distributed = pytest.importorskip("distributed")
    x, z, _ = noisy
    with distributed.LocalCluster(n_workers=1, threads_per_worker=1, processes=True,
                                  dashboard_address=None, local_directory=str(tmp_path)) as c, \
            distributed.Client(c) as client:
        remote = client.submit(fit_in_a_worker, x, z).result(timeout=120)
    assert isinstance(remote, kestrel.FitResult)
    same_result(remote, fit_in_a_worker(x, z))
