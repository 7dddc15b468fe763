"""Each operation of the module against the same operation run by kestrel-seq on the same
files: the results are written as spectrum files and compared byte for byte."""
import numpy as np
import pytest

import kestrel
from conftest import run_seq, sample

N2D = (16, 12)


@pytest.fixture(scope="module")
def inputs(tmp_path_factory):
    """The operands as files and as spectra read from those files."""
    folder = tmp_path_factory.mktemp("operations")
    a = sample(*N2D, seed=11, name="A")
    a.z[1, 2, 0] = -4.0  # a negative value for the square root
    b = sample(*N2D, seed=12, name="B")
    b.z[0, 0, 0] = 0.0  # the division leaves 0 where B is 0 or NaN
    b.z[3, 4, 0] = np.nan
    c = sample(16, seed=13, name="C")
    d = sample(16, seed=14, name="D")
    k = sample(4, 3, 2, seed=15, name="K")
    m = sample(4, 3, 2, seed=16, name="L")
    for s in (a, b, c, d, k, m):
        dim = 3 if s.nz > 1 else 2 if s.ny > 1 else 1
        kestrel.write(s, folder / f"{s.name}.{dim}D")
    spectra = {name: kestrel.read(folder / f"{name}.{dim}D")
               for name, dim in [("A", 2), ("B", 2), ("C", 1), ("D", 1), ("K", 3), ("L", 3)]}
    return folder, spectra


# name -> (sequence lines leaving the spectrum `name` in the list of dimension dim, dim,
#          the same with the module from the operands)
def with_reset_empty_bins(r):
    """The reduction r with its empty bins as the sequence commands leave them (x = z = 0):
    Python gives them NaN at their own coordinate."""
    empty = r.counts == 0
    assert np.isnan(r.z1d[empty]).all()
    x = r.xaxis.copy()
    x[empty] = 0
    r.xaxis[:] = x
    r.z1d[empty] = 0
    return r


def cases():
    mask_lines = ('scalMult2D[0,A,"MASK"];\nscalAdd2D[1,MASK,"MASK"];\n'
                  'MasqueSecteur[MASK,7.5,5,350,60];\n')

    def mask(s):
        m = s["A"] * 0 + 1
        kestrel.mask_sector(m, 7.5, 5, 350, 60)
        return m

    def sector(s):
        r = s["A"].copy()
        kestrel.mask_sector(r, 8, 6, 30, 100)
        return r

    table = {
        "ADD": ('add2D[A,B,"ADD"];', 2, lambda s: s["A"] + s["B"]),
        "SUB": ('sub2D[A,B,"SUB"];', 2, lambda s: s["A"] - s["B"]),
        "MUL": ('mult2D[A,B,"MUL"];', 2, lambda s: s["A"] * s["B"]),
        "DIV": ('div2D[A,B,"DIV"];', 2, lambda s: s["A"] / s["B"]),
        "SADD": ('scalAdd2D[2.5,A,"SADD"];', 2, lambda s: s["A"] + 2.5),
        "RADD": ('scalAdd2D[2.5,A,"RADD"];', 2, lambda s: 2.5 + s["A"]),
        "SSUB": ('scalSub2D[2.5,A,"SSUB"];', 2, lambda s: s["A"] - 2.5),
        "SMUL": ('scalMult2D[-1.5,A,"SMUL"];', 2, lambda s: s["A"] * -1.5),
        "RMUL": ('scalMult2D[-1.5,A,"RMUL"];', 2, lambda s: -1.5 * s["A"]),
        "SDIV": ('scalDiv2D[4,A,"SDIV"];', 2, lambda s: s["A"] / 4),
        "ROOT": ('sqrt2D[A,"ROOT"];', 2, lambda s: kestrel.sqrt(s["A"])),
        "ADD3": ('add3D[K,L,"ADD3"];', 3, lambda s: s["K"] + s["L"]),
        "C_FFT": ("FFT[C,0,16];", 1, lambda s: kestrel.fft(s["C"])),
        "D_FFT": ("FFT[D,8,32];", 1, lambda s: kestrel.fft(s["D"], 8, 32)),
        "PH": ('ProjH[A,5,9,"PH"];', 1, lambda s: kestrel.project_x(s["A"], 5, 9, name="PH")),
        "PV": ('ProjV[A,0,3,"PV"];', 1, lambda s: kestrel.project_y(s["A"], 0, 3, name="PV")),
        "CS": ('SommeCirculaireSpectre2D[A,"CS",2.5,12,1.5];', 1,
               lambda s: with_reset_empty_bins(kestrel.circular_sum(s["A"], 2.5, 12, 1.5,
                                                                    name="CS"))),
        "MASK": (mask_lines, 2, mask),
        "SEC": ('scalMult2D[1,A,"SEC"];\nMasqueSecteur[SEC,8,6,30,100];', 2,
                lambda s: sector(s) * 1),
    }
    # The 1D operations also show the points' mon, through the modulus sqrt(z^2 + mon^2):
    # the operands are FFT results, whose mon holds the imaginary parts.
    for op, seq, fn in [("add", "add1D[P,Q,", lambda p, q: p + q),
                        ("sub", "sub1D[P,Q,", lambda p, q: p - q),
                        ("mult", "mult1D[P,Q,", lambda p, q: p * q),
                        ("div", "div1D[P,Q,", lambda p, q: p / q),
                        ("sadd", "scalAdd1D[3,P,", lambda p, q: p + 3),
                        ("ssub", "scalSub1D[3,P,", lambda p, q: p - 3),
                        ("smul", "scalMult1D[3,P,", lambda p, q: p * 3),
                        ("sdiv", "scalDiv1D[3,P,", lambda p, q: p / 3),
                        ("sqrt", "sqrt1D[P,", lambda p, q: kestrel.sqrt(p))]:
        name = "M" + op.upper()
        lines = (f'FFT[C,0,16];\nFFT[D,0,16];\nscalMult1D[1,C_FFT,"P"];\n'
                 f'scalMult1D[1,D_FFT,"Q"];\n{seq}"R{op}"];\nModule[R{op},"{name}"];')

        def module(s, fn=fn):
            p = kestrel.fft(s["C"]) * 1
            q = kestrel.fft(s["D"]) * 1
            return kestrel.modulus(fn(p, q))
        table[name] = (lines, 1, module)
    return table


CASES = cases()


@pytest.fixture(scope="module")
def sequence_results(inputs):
    folder, _ = inputs
    (folder / "seq").mkdir()
    lines = ['openspectre[2,"A.2D","A"];', 'openspectre[2,"B.2D","B"];',
             'openspectre[1,"C.1D","C"];', 'openspectre[1,"D.1D","D"];',
             'openspectre[3,"K.3D","K"];', 'openspectre[3,"L.3D","L"];']
    for name, (seq, dim, _) in CASES.items():
        lines += [seq, f'SaveSpectre[{dim},{name},"seq/{name}.{dim}D"];']
    run_seq("\n".join(lines) + "\n", folder)
    return folder / "seq"


@pytest.mark.parametrize("name", CASES)
def test_operation_gives_what_the_sequence_gives(name, inputs, sequence_results):
    folder, spectra = inputs
    seq, dim, fn = CASES[name]
    result = fn({k: v.copy() for k, v in spectra.items()})
    result.name = name
    mine = kestrel.write(result, folder / f"{name}.{dim}D")
    assert open(mine, "rb").read() == (sequence_results / f"{name}.{dim}D").read_bytes()


def test_operands_are_left_unchanged(inputs):
    _, spectra = inputs
    a, b = spectra["A"], spectra["B"]
    before = [f.copy() for s in (a, b) for f in (s.mon, s.x, s.y, s.lt, s.z)]
    for r in (a + b, a - b, a * b, a / b, a + 1, a / 2, kestrel.sqrt(a), kestrel.fft(spectra["C"]),
              kestrel.evaluate("A=A*2", A=a)):
        assert r is not a
    after = [f for s in (a, b) for f in (s.mon, s.x, s.y, s.lt, s.z)]
    for x, y in zip(before, after):
        np.testing.assert_array_equal(x, y)


def test_arithmetic_rules_of_mon_and_monitor(inputs):
    _, s = inputs
    a, b = s["A"], s["B"]
    a.mon[...] = np.linspace(1, 2, a.mon.size).reshape(a.mon.shape)
    b.mon[...] = 3.0
    cases = [(a + b, a.mon + b.mon, a.monitor + b.monitor), (a - b, 1.0, a.monitor),
             (a * b, a.mon * b.mon, a.monitor), (a / b, 1.0, a.monitor),
             (a + 2, a.mon, a.monitor), (a - 2, a.mon, 0.0), (a * 2, 2 * a.mon, 2 * a.monitor),
             (a / 2, a.mon / 2, a.monitor / 2), (kestrel.sqrt(a), a.mon, 0.0)]
    for r, mon, monitor in cases:
        np.testing.assert_array_equal(r.mon, np.broadcast_to(mon, r.mon.shape))
        assert r.monitor == monitor
        assert (r.name, r.comment, r.conditions) == ("", "", [])
        assert (r.typx, r.typy, r.typz) == (a.typx, a.typy, a.typz)


@pytest.mark.parametrize("call, message", [
    (lambda s: s["A"] + s["C"], "add: the spectra differ in size"),
    (lambda s: s["A"] / s["K"], "divide: the spectra differ in size"),
    (lambda s: s["A"] / 0, "divide: division by zero"),
    (lambda s: s["A"] / float("nan"), "divide: division by NaN"),
    (lambda s: kestrel.fft(s["C"], 0, 12), "Length is not power of two!"),
    (lambda s: kestrel.evaluate("D=2*A+", A=s["A"]), "Unexpected end of expression"),
    (lambda s: kestrel.evaluate("2*A", A=s["A"]), "not of the form name=expression"),
    (lambda s: kestrel.evaluate("D=2*X", A=s["A"]), "names none of the spectra"),
    (lambda s: kestrel.evaluate("D=A+a", A=s["A"], a=s["B"]), "same name"),
    (lambda s: kestrel.integral(s["A"], (1, 2, 3)), "box must be"),
])
def test_refusals_raise_value_error(call, message, inputs):
    with pytest.raises(ValueError, match=message):
        call(inputs[1])


def test_unsupported_operands_raise_type_error(inputs):
    a = inputs[1]["A"]
    for call in (lambda: a + "1", lambda: "2" - a, lambda: a / None, lambda: a @ a):
        with pytest.raises(TypeError):
            call()


def test_evaluate_builds_the_spectrum_as_the_program_does(inputs):
    folder, s = inputs
    # No sequence command evaluates a formula: the same values through scalar operations.
    out = run_seq('openspectre[2,"A.2D","A"];\nscalMult2D[2,A,"T"];\nscalAdd2D[50,T,"E"];\n'
                  'SaveSpectre[2,E,"seq/E.2D"];\n', folder)
    assert out.returncode == 0
    ref = kestrel.read(folder / "seq" / "E.2D")
    d = kestrel.evaluate("D=2*A+50", A=s["A"])
    assert (d.name, d.nx, d.ny, d.typx, d.typy) == ("D", 16, 12, "raw", "raw")
    np.testing.assert_array_equal(d.z, ref.z)
    np.testing.assert_array_equal(d.x, ref.x)
    np.testing.assert_array_equal(d.y, ref.y)
    # A new target: mon as created, lt 0, no monitor, no conditions.
    assert np.all(d.mon == 1) and not d.lt.any() and d.monitor == 0 and d.conditions == []
    # A name followed by "mon" is the point's monitor; i and j the indices; numbers are variables.
    a, b = s["A"], s["B"]
    e = kestrel.evaluate("E=A-B*Bmon+i*k-j", A=a, B=b, k=0.5)
    i, j = np.meshgrid(np.arange(16), np.arange(12), indexing="ij")
    np.testing.assert_allclose(e.z[:, :, 0], (a.z - b.z * b.mon)[:, :, 0] + 0.5 * i - j)


@pytest.mark.parametrize("text", ["D = 2 * A + 50", " D=2*A+50 ", "D\t=\t(2 * A) + 50",
                                  "D = 2*A + 50 * (1 - 0)"])
def test_evaluate_allows_blanks_around_operators(text, inputs):
    a = inputs[1]["A"]
    np.testing.assert_array_equal(kestrel.evaluate(text, A=a).z, kestrel.evaluate("D=2*A+50", A=a).z)
    assert kestrel.evaluate(text, A=a).name == "D"


def test_a_blank_between_two_names_is_still_refused(inputs):
    with pytest.raises(ValueError, match="[Bb]lank"):
        kestrel.evaluate("D = A B", A=inputs[1]["A"], B=2.0)


def test_repeated_evaluations_use_the_operands_of_each_call(inputs):
    # The translated formula is kept between calls of the same text: values, sizes and the
    # kinds of the operands must still be those of each call.
    a, c = inputs[1]["A"], inputs[1]["C"]
    for k in (1.0, -3.0):
        np.testing.assert_array_equal(kestrel.evaluate("D=A*k", A=a, k=k).z, a.z * k)
    assert kestrel.evaluate("D=A*k", A=c, k=2.0).z.shape == c.z.shape
    np.testing.assert_array_equal(kestrel.evaluate("D=A+Amon", A=c).z, c.z + c.mon)
    # A as a number has no "Amon": an earlier call with a spectrum A must not have left one.
    with pytest.raises(ValueError):
        kestrel.evaluate("D=A+Amon", A=2.0, B=c)
    with pytest.raises(ValueError):
        kestrel.evaluate("D=A*k", A=a)  # k undefined


def test_integrals_give_what_the_sequence_logs(inputs):
    folder, s = inputs
    out = run_seq('openspectre[2,"A.2D","A"];\nopenspectre[1,"C.1D","C"];\n'
                  'IntegraleSpectre2D[A,0,5,4,15,""];\nIntegraleSpectre1D[C,0.5,4,""];\n',
                  folder).stdout.splitlines()
    assert float(out[-2]) == pytest.approx(kestrel.integral(s["A"], (0, 5, 4, 15)), rel=1e-14)
    assert float(out[-1]) == pytest.approx(kestrel.integral(s["C"], (0.5, 4)), rel=1e-14)


def test_small_angle_sum_gives_what_the_sequence_gives(inputs):
    folder, s = inputs
    out = run_seq('openspectre[2,"A.2D","A"];\nscalMult2D[0,A,"MASK"];\nscalAdd2D[1,MASK,"MASK"];\n'
                  'MasqueSecteur[MASK,7.5,5,350,60];\n'
                  'SommeDNPA[A,"SA",MASK,7.5,5,10,6,0.5,200];\nSaveSpectre[1,SA,"seq/SA.1D"];\n'
                  'SommeDNPA[A,"SB","NONE",7.5,5,10,6,0.5,200];\nSaveSpectre[1,SB,"seq/SB.1D"];\n',
                  folder)
    assert out.returncode == 0
    a = s["A"].copy()
    a.name = "A"
    mask = a * 0 + 1
    mask.name = "MASK"
    kestrel.mask_sector(mask, 7.5, 5, 350, 60)
    for name, m in (("SA", mask), ("SB", None)):
        ref = kestrel.read(folder / "seq" / f"{name}.1D")
        r = kestrel.small_angle_sum(a, m, 7.5, 5, 10, 6, 0.5, 200, name=name)
        conditions = dict(r.conditions)
        # The mask's slot: its place in the sequence's list, 1 for the module's mask, else -1.
        assert conditions.pop("Masque") == (1 if m else -1)
        ref_conditions = dict(ref.conditions)
        assert ref_conditions.pop("Masque") == (5 if m else -1)
        assert conditions == ref_conditions
        assert (r.name, r.comment, r.typx, r.nx) == (name, ref.comment.replace("NONE", ""), "q",
                                                     ref.nx)
        full = r.counts > 0
        np.testing.assert_array_equal(r.x[full], ref.x[full])
        np.testing.assert_array_equal(r.z[full], ref.z[full])
        # Empty bins: the sequence's reset points, NaN at the bin's q (b / p) in Python.
        assert (ref.x[~full] == 0).all() and (ref.z[~full] == 0).all()
        assert np.isnan(r.z[~full]).all()
        b = np.flatnonzero(full)[-1]
        np.testing.assert_allclose(r.x[~full, 0, 0], np.flatnonzero(~full) * r.x[b, 0, 0] / b,
                                   rtol=1e-12)
    assert list(dict(r.conditions)) == ["X0", "Y0", "dist Ech/detect", "Masque", "lambda", "delta"]
