"""A process forked after kestrel's threads ran (multiprocessing's default start on Linux) runs
every operation, and gives what the parent gives."""
import multiprocessing

import numpy as np
import pytest

import kestrel


def every_operation(folder):
    """The numbers of a run of the operations that use threads on large spectra (a map large
    enough for four threads)."""
    rng = np.random.default_rng(5)
    s = kestrel.Spectrum.from_arrays(rng.normal(100, 10, (1024, 1024)), name="S")
    s.typx = "raw"
    results = [
        s + s, s * 2.5, kestrel.sqrt(s), kestrel.evaluate("D=2*A+1", A=s),
        kestrel.small_angle_sum(s, None, 512, 512, 100, 6, 0.5, 200),
        kestrel.circular_sum(s, 512, 512, 1), kestrel.project_x(s, 10, 400),
        kestrel.project_y(s, 10, 400),
    ]
    numbers = [float(r.z.sum()) for r in results] + [kestrel.integral(s, (0, 0, 300, 300))]
    path = kestrel.write(s, f"{folder}/s.2D")
    numbers.append(float(kestrel.read(path).z.sum()))
    curve = kestrel.Spectrum.from_arrays(np.exp(-np.linspace(-3, 3, 201) ** 2) * 50 + 2)
    fit = kestrel.fit(curve, "A*exp(-sqr(X-B)/(2*sqr(C)))+D", {"A": 40, "B": 95, "C": 20, "D": 1})
    numbers.append(round(fit.values["B"], 6))
    run = kestrel.run_sequence("scalMult2D[2,\"ACUP\",\"B\"];")
    numbers.append(float(run.list2D["B"].z.sum()))
    return numbers


def test_a_forked_child_runs_every_operation(tmp_path):
    parent = every_operation(tmp_path)  # the threads have run here
    (tmp_path / "child").mkdir()
    with multiprocessing.get_context("fork").Pool(2) as pool:
        pending = pool.map_async(every_operation, [tmp_path / "child"] * 2)
        try:
            children = pending.get(timeout=60)
        except multiprocessing.TimeoutError:
            pool.terminate()
            pytest.fail("a forked child did not finish its operations")
    assert children == [parent, parent]
