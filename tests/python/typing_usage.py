"""Checked by mypy, never run: the types the stubs give to the module's API. A stub that
types a result too loosely (object, Any) fails an assert_type; one that takes arguments it
should refuse leaves a "type: ignore" unused, which --warn-unused-ignores reports."""
from typing import assert_type

import numpy as np
import numpy.typing as npt

import kestrel

assert_type(kestrel.__version__, str)

s = kestrel.read("run.2D", name="run")
assert_type(s, kestrel.Spectrum)
assert_type(s.z, npt.NDArray[np.float64])
assert_type(s.nx, int)
assert_type(s.conditions, list[tuple[str, float]])
assert_type(s * (1e6 / s.monitor) + s, kestrel.Spectrum)
assert_type(2 * s - 1, kestrel.Spectrum)
assert_type(s.copy(), kestrel.Spectrum)
assert_type(kestrel.Spectrum.from_arrays(np.zeros((4, 3))), kestrel.Spectrum)
s.name = "renamed"
s.conditions = [("lambda", 6.0)]
a = np.ones(s.shape)
assert_type(s.shape, tuple[int, int, int])
assert_type(np.asarray(s), npt.NDArray[np.float64])
assert_type(s + a, kestrel.Spectrum)
assert_type(-s ** 2, kestrel.Spectrum)
assert_type(1 / s, kestrel.Spectrum)
s += a
assert_type(s, kestrel.Spectrum)
x, z = s.curve()
assert_type(z, npt.NDArray[np.float64])
assert_type(s.z1d, npt.NDArray[np.float64])

iq = kestrel.small_angle_sum(s, None, 31.5, 30, 40, 6, 0.5, 200, name="IQ")
assert_type(iq, kestrel.BinnedSpectrum)
assert_type(iq.counts, npt.NDArray[np.float64])
assert_type(s.variance, npt.NDArray[np.float64] | None)
s.variance = None
s.set_poisson()
assert_type(kestrel.evaluate("D=2*A+50", A=s, k=2.0), kestrel.Spectrum)
assert_type(kestrel.integral(s, (0, 10, 0, 10)), float)
assert_type(kestrel.fft(iq, n=32), kestrel.Spectrum)
assert_type(kestrel.write(iq, "iq.txt"), str)
assert_type(kestrel.formats()[0][1], list[str])

r = kestrel.fit(iq, "A*X+B", {"A": 1.0, "B": 0.0}, bounds={"B": (0, None)}, weights="poisson")
assert_type(r, kestrel.FitResult)
assert_type(r.values["A"], float)
assert_type(r.converged, bool)
assert_type(r.covariance, npt.NDArray[np.float64])
assert_type(r.model_spectrum(), kestrel.Spectrum)

run = kestrel.run_sequence("x=1;", variables={"y": 2.0})
assert_type(run, kestrel.Run)
assert_type(run.list2D["ACUP"], kestrel.Spectrum)
assert_type(run.log, list[str])
assert_type(run.failures, list[tuple[int, str]])
ws = kestrel.Workspace(demonstration=True)
ws.list1D["Q"] = run.list1D["C1H"]
assert_type(ws.list1D.get("Q"), kestrel.Spectrum | None)
assert_type(list(ws.list2D.items()), list[tuple[str, kestrel.Spectrum]])
assert_type(kestrel.run_sequence("x=1;", workspace=ws, strict=True, timeout=2.5).workspace,
            kestrel.Workspace)
try:
    kestrel.run_sequence("bad;")
except kestrel.SequenceError as e:
    assert_type(e.run, kestrel.Run)
    assert_type(e.line, tuple[int, str])
ws.list1D[3] = s  # type: ignore[index]
ws.save("work.nxs")
assert_type(kestrel.Workspace.load("work.nxs"), kestrel.Workspace)
assert_type(ws.merge("work.nxs"), list[str])

kestrel.read(42)  # type: ignore[arg-type]
kestrel.read("run.2D", "spectre", "name")  # type: ignore[misc]
kestrel.small_angle_sum(s, "mask", 1, 2, 3, 4, 5, 6)  # type: ignore[arg-type]
s.nx = 3  # type: ignore[misc]
s + "text"  # type: ignore[operator]
