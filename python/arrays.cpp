// kestrel.Spectrum as numpy users expect it: np.asarray(s) is z, shape/ndim/len, numpy
// operands and ufuncs that give a Spectrum (or raise TypeError, never an object array), the
// unary and reflected operators, in-place operators and the curve's 1D views.
//
// The rules for z, mon and the monitor, beside the program's own operations:
// - a number on either side of + and *, on the right of - and /: the program's scalar
//   operations (scalarAdd, ...); a spectrum on both sides: its operations between spectra;
// - an array a (of the spectrum's shape, or one that broadcasts to it without growing it)
//   acts per point as a number does: s + a and s - a change z; s * a and s / a change z and
//   mon (s / a is refused where a holds 0 or NaN, as a division by 0 is); the monitor is the
//   one the scalar operation leaves, except that * and / keep it (there is no one factor);
// - what the program has no operation for (-s, abs(s), s ** p, c - s, c / s, and numpy's
//   other one-argument functions of floats: np.exp, np.log, ...) changes z alone, c / s
//   giving 0 where z is 0 or NaN as divide does; mon, the monitor, the coordinates and the
//   axis words stay those of s. np.sqrt(s) is the program's square root (kestrel.sqrt).
// Results are new spectra without a name, comment or conditions, as the operators make them.
// The variance follows the program's rules (store/uncertainty.h): an array or number operand
// is exact (s * a scales the variance by a^2); -s, abs(s) and c - s keep s's; the other
// functions of z alone (s ** p, c / s, np.exp, ...) have no rule and give no variance.

#include "binding.h"

#include "store/spectrumarithmetic.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestrel::python {

namespace {

using Op = ArithmeticOp;

const py::module_& numpy() {
    // Never released: the module lives as long as the interpreter.
    static const py::module_* np = new py::module_(py::module_::import("numpy"));
    return *np;
}

py::object npAttr(const char* name) {
    return numpy().attr(name);
}

std::string sizeText(const spectre& s) {
    return std::to_string(s.nx) + " x " + std::to_string(s.ny) + " x " + std::to_string(s.nz);
}

py::tuple shapeOf(const spectre& s) {
    return py::make_tuple(s.nx, s.ny, s.nz);
}

// What the other side of an operation is.
struct Operand {
    enum Kind { Spectrum, Number, Array, Other } kind = Other;
    SpectrumPtr spectrum;
    double number = 0;
    py::array array; // float64, broadcast to the spectrum's shape once fitted
};

// True for the numeric kinds of numpy: booleans, integers and floats.
bool numericKind(const py::dtype& d) {
    const char k = d.kind();
    return k == 'b' || k == 'i' || k == 'u' || k == 'f';
}

Operand classify(const py::handle& o) {
    Operand out;
    if (PyFloat_Check(o.ptr()) || PyLong_Check(o.ptr())) {
        out.kind = Operand::Number;
        out.number = numberArgument(o, "the operand");
        return out;
    }
    if (py::isinstance<spectre>(o)) {
        out.kind = Operand::Spectrum;
        out.spectrum = o.cast<SpectrumPtr>();
        return out;
    }
    if (py::isinstance<py::str>(o) || py::isinstance<py::bytes>(o)) return out;
    const bool numpyScalar = py::isinstance(o, npAttr("generic"));
    if (!numpyScalar && !py::isinstance<py::array>(o) && !py::isinstance<py::list>(o) &&
        !py::isinstance<py::tuple>(o))
        return out;
    py::array a = npAttr("asarray")(o);
    if (!numericKind(a.dtype())) return out;
    if (a.ndim() == 0) {
        out.kind = Operand::Number;
        out.number = numberArgument(a, "the operand");
        return out;
    }
    out.kind = Operand::Array;
    out.array = npAttr("asarray")(a, "float64");
    return out;
}

// The array broadcast to the spectrum's shape (a view); ValueError when it does not fit.
py::array fitted(const py::array& a, const spectre& s) {
    try {
        return npAttr("broadcast_to")(a, shapeOf(s));
    } catch (const py::error_already_set& e) {
        if (!e.matches(PyExc_ValueError)) throw;
    }
    std::string shape = py::str(py::tuple(a.attr("shape")));
    throwValueError("an array of shape " + shape + " does not fit a spectrum of " + sizeText(s) +
                    " points: it must have the shape (" + std::to_string(s.nx) + ", " +
                    std::to_string(s.ny) + ", " + std::to_string(s.nz) +
                    ") or one that broadcasts to it without growing it (a 2D map's array of "
                    "shape (nx, ny) is a[:, :, None])");
}

// z of an operand spectrum as a read-only array over its memory, for the length of one
// operation (the Python spectrum, alive meanwhile, is its base): reading it neither copies
// nor detaches memory the spectrum shares with its copies.
py::array readOnlyZ(const SpectrumPtr& s) {
    const py::ssize_t d = sizeof(double);
    const std::vector<py::ssize_t> shape{s->nx, s->ny, s->nz},
        strides{d * s->ny * s->nz, d * s->nz, d};
    if (s->size() == 0) return py::array_t<double>(shape, strides);
    const double* data = std::as_const(s->z).data();
    py::array a(py::dtype::of<double>(), shape, strides, data, py::cast(s));
    a.attr("flags").attr("writeable") = false;
    return a;
}

// The values of an operand point by point: z of a spectrum, the (broadcast) array, the number.
py::object values(const Operand& o) {
    switch (o.kind) {
    case Operand::Spectrum:
        return readOnlyZ(o.spectrum);
    case Operand::Array:
        return o.array;
    default:
        return py::float_(o.number);
    }
}

py::object field(const SpectrumPtr& s, const char* name) {
    return py::cast(s).attr(name);
}

// A new spectrum from a: its coordinates, axis words, z and mon, with the monitor that the
// scalar operation op with any number leaves (the values are then written over).
SpectrumPtr base(const spectre& a, Op op) {
    const double identity = op == Op::Add || op == Op::Subtract ? 0.0 : 1.0;
    const spectre ra = readingCopy(a);
    return withoutGilIfLarge(a.size(),
                             [&] { return SpectrumPtr(combineScalar(ra, identity, op, "")); });
}

void requireSameSizes(const spectre& a, const spectre& b, const char* what) {
    if (a.nx != b.nx || a.ny != b.ny || a.nz != b.nz)
        throwValueError(std::string(what) + ": the spectra differ in size (" + sizeText(a) +
                        " and " + sizeText(b) + ")");
}

// The operation's name in messages, which is also the numpy ufunc that computes it.
const char* opName(Op op) {
    switch (op) {
    case Op::Add:
        return "add";
    case Op::Subtract:
        return "subtract";
    case Op::Multiply:
        return "multiply";
    case Op::Divide:
        return "divide";
    }
    return "";
}

// Refuses a divisor array holding 0 or NaN, as the scalar division refuses 0 and NaN.
void requireDivisor(const py::array& a) {
    const py::object bad =
        npAttr("logical_or")(npAttr("equal")(a, 0.0), npAttr("isnan")(a)).attr("any")();
    if (bad.cast<bool>()) throwValueError("divide: the array holds 0 or NaN");
}

// z := c / z, 0 where z is 0 or NaN (the rule of divide).
void divideInPlace(const py::object& c, const py::object& z) {
    const py::object unusable = npAttr("logical_or")(npAttr("equal")(z, 0.0), npAttr("isnan")(z));
    npAttr("divide")(c, z, py::arg("out") = z, py::arg("where") = npAttr("logical_not")(unusable));
    npAttr("copyto")(z, 0.0, py::arg("where") = unusable);
}

// A copy of s (its z, mon, monitor, coordinates and axis words) whose z f then changes in
// place: f works on the new spectrum's own z, never on s's memory. The copy has no variance:
// these functions have no propagation rule, unless keepVariance (c - s, whose variance is s's).
template <typename F> py::object withZ(const spectre& s, F&& f, bool keepVariance = false) {
    SpectrumPtr c = base(s, Op::Add);
    if (!keepVariance) c->variance.clear();
    f(field(c, "z"));
    return wrap(std::move(c));
}

// The variance of c after z and mon were changed in place by op with the exact array a: kept
// for + and -, times a^2 for *, divided by a^2 for /.
void scaleVariance(spectre& c, Op op, const py::array& a) {
    if (!c.hasVariance() || op == Op::Add || op == Op::Subtract) return;
    const py::object v = py::cast(c, py::return_value_policy::reference).attr("variance");
    const py::object square = npAttr("square")(a);
    npAttr(op == Op::Multiply ? "multiply" : "divide")(v, square, py::arg("out") = v);
}

// s op other, the spectrum on the left.
py::object leftOperation(const SpectrumPtr& s, Op op, Operand other) {
    switch (other.kind) {
    case Operand::Spectrum: {
        const spectre rs = readingCopy(*s), ro = readingCopy(*other.spectrum);
        auto c = withoutGilIfLarge(s->size(), [&] { return combineSpectra(rs, ro, op, ""); });
        if (!c)
            throwValueError(std::string(opName(op)) + ": the spectra differ in size (" +
                            sizeText(*s) + " and " + sizeText(*other.spectrum) + ")");
        return wrap(std::move(c));
    }
    case Operand::Number: {
        const double v = other.number;
        const spectre rs = readingCopy(*s);
        auto c = withoutGilIfLarge(s->size(), [&] { return combineScalar(rs, v, op, ""); });
        if (!c)
            throwValueError(std::string(opName(op)) + ": division by " + (v == 0 ? "zero" : "NaN"));
        return wrap(std::move(c));
    }
    case Operand::Array: {
        const py::array a = fitted(other.array, *s);
        if (op == Op::Divide) requireDivisor(a);
        // The new spectrum's own z and mon (s's values) are changed in place.
        SpectrumPtr c = base(*s, op);
        const py::object f = npAttr(opName(op));
        const py::object z = field(c, "z");
        f(z, a, py::arg("out") = z);
        if (op == Op::Multiply || op == Op::Divide) {
            const py::object mon = field(c, "mon");
            f(mon, a, py::arg("out") = mon);
        }
        scaleVariance(*c, op, a);
        return wrap(std::move(c));
    }
    case Operand::Other:
        break;
    }
    return py::reinterpret_borrow<py::object>(Py_NotImplemented);
}

// other op s, the spectrum on the right.
py::object rightOperation(const SpectrumPtr& s, Op op, Operand other) {
    if (other.kind == Operand::Other) return py::reinterpret_borrow<py::object>(Py_NotImplemented);
    if (other.kind == Operand::Spectrum) return leftOperation(other.spectrum, op, std::move(other));
    if (op == Op::Add || op == Op::Multiply) return leftOperation(s, op, std::move(other));
    if (other.kind == Operand::Array) other.array = fitted(other.array, *s);
    const py::object left = values(other);
    return withZ(
        *s,
        [&](const py::object& z) {
            if (op == Op::Subtract)
                npAttr("subtract")(left, z, py::arg("out") = z);
            else
                divideInPlace(left, z);
        },
        op == Op::Subtract);
}

// left ** right with at least one spectrum; the first spectrum gives everything but z.
py::object power(const Operand& left, const Operand& right) {
    if (left.kind == Operand::Other || right.kind == Operand::Other)
        return py::reinterpret_borrow<py::object>(Py_NotImplemented);
    const SpectrumPtr& s = left.kind == Operand::Spectrum ? left.spectrum : right.spectrum;
    if (left.kind == Operand::Spectrum && right.kind == Operand::Spectrum)
        requireSameSizes(*left.spectrum, *right.spectrum, "power");
    Operand l = left, r = right;
    if (l.kind == Operand::Array) l.array = fitted(l.array, *s);
    if (r.kind == Operand::Array) r.array = fitted(r.array, *s);
    // The spectrum that gives the result's other fields is read from the result's own z.
    const bool sLeft = l.kind == Operand::Spectrum;
    return withZ(*s, [&](const py::object& z) {
        npAttr("power")(sLeft ? z : values(l), sLeft ? values(r) : z, py::arg("out") = z);
    });
}

// s op= other: the same spectrum, its name and texts kept, its points changed in place.
py::object inPlace(const py::object& self, Op op, const py::object& otherArg) {
    const SpectrumPtr s = self.cast<SpectrumPtr>();
    const Operand other = classify(otherArg);
    switch (other.kind) {
    case Operand::Spectrum: {
        // With the GIL held throughout: writing s may change how it holds its fields (memory
        // that reading copies of other threads share is copied first), which no other thread
        // may see half done. The other operand is read as it was.
        const spectre ro = readingCopy(*other.spectrum);
        if (!combineSpectraInto(*s, *s, ro, op))
            throwValueError(std::string(opName(op)) + ": the spectra differ in size (" +
                            sizeText(*s) + " and " + sizeText(*other.spectrum) + ")");
        return self;
    }
    case Operand::Number: {
        const double v = other.number;
        if (!combineScalarInto(*s, *s, v, op)) // with the GIL held, as above
            throwValueError(std::string(opName(op)) + ": division by " + (v == 0 ? "zero" : "NaN"));
        return self;
    }
    case Operand::Array: {
        const py::array a = fitted(other.array, *s);
        if (op == Op::Divide) requireDivisor(a);
        const py::object f = npAttr(opName(op));
        const py::object z = self.attr("z");
        f(z, a, py::arg("out") = z);
        if (op == Op::Multiply || op == Op::Divide) {
            const py::object mon = self.attr("mon");
            f(mon, a, py::arg("out") = mon);
        }
        scaleVariance(*s, op, a);
        return self;
    }
    case Operand::Other:
        break;
    }
    return py::reinterpret_borrow<py::object>(Py_NotImplemented);
}

py::object inPlacePower(const py::object& self, const py::object& otherArg) {
    const SpectrumPtr s = self.cast<SpectrumPtr>();
    Operand other = classify(otherArg);
    if (other.kind == Operand::Other) return py::reinterpret_borrow<py::object>(Py_NotImplemented);
    if (other.kind == Operand::Spectrum) requireSameSizes(*s, *other.spectrum, "power");
    if (other.kind == Operand::Array) other.array = fitted(other.array, *s);
    const py::object z = self.attr("z");
    npAttr("power")(z, values(other), py::arg("out") = z);
    s->variance.clear(); // no propagation rule
    return self;
}

std::optional<Op> arithmeticUfunc(const std::string& name) {
    if (name == "add") return Op::Add;
    if (name == "subtract") return Op::Subtract;
    if (name == "multiply") return Op::Multiply;
    if (name == "divide" || name == "true_divide") return Op::Divide;
    return std::nullopt;
}

[[noreturn]] void refuseUfunc(const std::string& what) {
    throw py::type_error(what + " does not apply to a kestrel.Spectrum; use its array s.z (" +
                         "np.asarray(s)) for a plain numpy result");
}

// numpy calls this for every ufunc that has a Spectrum among its operands, also for
// ndarray + Spectrum and np.float64 * Spectrum.
py::object arrayUfunc(const py::object&, const py::object& ufunc, const std::string& method,
                      const py::args& inputs, const py::kwargs& options) {
    const std::string name = py::str(ufunc.attr("__name__"));
    if (method != "__call__") refuseUfunc("numpy's " + name + "." + method);
    for (const auto& [key, value] : options)
        if (!(std::string(py::str(key)) == "out" && value.is_none()))
            refuseUfunc("numpy's " + name + " with " + std::string(py::str(key)) + "=");
    std::vector<Operand> operands;
    for (const py::handle in : inputs) operands.push_back(classify(in));
    for (const Operand& o : operands)
        if (o.kind == Operand::Other) return py::reinterpret_borrow<py::object>(Py_NotImplemented);

    if (operands.size() == 2) {
        if (name == "power") return power(operands[0], operands[1]);
        const std::optional<Op> op = arithmeticUfunc(name);
        if (!op) refuseUfunc("numpy's " + name);
        if (operands[0].kind == Operand::Spectrum)
            return leftOperation(operands[0].spectrum, *op, operands[1]);
        return rightOperation(operands[1].spectrum, *op, operands[0]);
    }
    if (operands.size() != 1 || operands[0].kind != Operand::Spectrum)
        refuseUfunc("numpy's " + name);
    const SpectrumPtr& s = operands[0].spectrum;
    if (name == "sqrt") {
        const spectre rs = readingCopy(*s);
        return wrap(withoutGilIfLarge(s->size(), [&] { return squareRootOf(rs, ""); }));
    }
    // One float in, one float out: the function of z.
    const py::list types = ufunc.attr("types");
    bool floats = ufunc.attr("nout").cast<int>() == 1;
    if (floats) {
        floats = false;
        for (const py::handle t : types)
            if (std::string(py::str(t)) == "d->d") floats = true;
    }
    if (!floats) refuseUfunc("numpy's " + name);
    // -z, +z and |z| have z's variance; no other function has a propagation rule here.
    const bool sameVariance = name == "negative" || name == "positive" || name == "absolute";
    return withZ(
        *s, [&](const py::object& z) { ufunc(z, py::arg("out") = z); }, sameVariance);
}

py::object asArray(const py::object& self, const py::object& dtype, const py::object& copy) {
    const py::object view = self.attr("z");
    py::object z = view;
    if (!dtype.is_none()) z = view.attr("astype")(dtype, py::arg("copy") = false);
    if (!copy.is_none() && copy.cast<bool>() && z.is(view)) z = view.attr("copy")();
    return z;
}

// [:, 0, 0], the index of a curve's points.
py::tuple firstColumn() {
    return py::make_tuple(py::reinterpret_steal<py::object>(PySlice_New(nullptr, nullptr, nullptr)),
                          0, 0);
}

py::tuple curve(const py::object& self) {
    const spectre& s = self.cast<const spectre&>();
    if (s.ny != 1 || s.nz != 1)
        throwValueError("curve: the spectrum is not a curve (" + sizeText(s) +
                        " points); its first column is s.z1d");
    return py::make_tuple(self.attr("x")[firstColumn()], self.attr("z")[firstColumn()]);
}

} // namespace

void bindArrays(py::module_& m) {
    py::class_<spectre, SpectrumPtr> c =
        py::reinterpret_borrow<py::class_<spectre, SpectrumPtr>>(m.attr("Spectrum"));
    c.def("__array__", &asArray, py::arg("dtype") = py::none(), py::arg("copy") = py::none(),
          "z as a numpy array of shape (nx, ny, nz), without a copy unless dtype or copy ask "
          "for one.");
    c.def("__array_ufunc__", &arrayUfunc, py::arg("ufunc"), py::arg("method"));
    c.def_property_readonly(
        "shape", [](const spectre& s) { return shapeOf(s); }, "(nx, ny, nz), as z.shape.");
    c.def_property_readonly(
        "ndim", [](const spectre&) { return 3; }, "3: the fields are (nx, ny, nz) arrays.");
    c.def("__len__", [](const spectre& s) { return s.nx; });
    c.def_property_readonly(
        "z1d", [](const py::object& self) -> py::object { return self.attr("z")[firstColumn()]; },
        "z[:, 0, 0], a 1D view: the values of a curve (the first column of a map).");
    c.def("curve", &curve,
          "(x, z) of a curve as two 1D views (x in the unit that typx names), for "
          "plt.plot(*s.curve()); ValueError for a spectrum that is not a curve.");

    using Obj = const py::object&;
    auto left = [](Op op) {
        return [op](const SpectrumPtr& s, Obj o) { return leftOperation(s, op, classify(o)); };
    };
    auto right = [](Op op) {
        return [op](const SpectrumPtr& s, Obj o) { return rightOperation(s, op, classify(o)); };
    };
    c.def("__add__", left(Op::Add), py::is_operator());
    c.def("__sub__", left(Op::Subtract), py::is_operator());
    c.def("__mul__", left(Op::Multiply), py::is_operator());
    c.def("__truediv__", left(Op::Divide), py::is_operator());
    c.def("__radd__", right(Op::Add), py::is_operator());
    c.def("__rsub__", right(Op::Subtract), py::is_operator());
    c.def("__rmul__", right(Op::Multiply), py::is_operator());
    c.def("__rtruediv__", right(Op::Divide), py::is_operator());
    c.def(
        "__pow__",
        [](const SpectrumPtr& s, Obj o) {
            Operand self;
            self.kind = Operand::Spectrum;
            self.spectrum = s;
            return power(self, classify(o));
        },
        py::is_operator());
    c.def(
        "__rpow__",
        [](const SpectrumPtr& s, Obj o) {
            Operand self;
            self.kind = Operand::Spectrum;
            self.spectrum = s;
            return power(classify(o), self);
        },
        py::is_operator());
    c.def(
        "__iadd__", [](Obj self, Obj o) { return inPlace(self, Op::Add, o); }, py::is_operator());
    c.def(
        "__isub__", [](Obj self, Obj o) { return inPlace(self, Op::Subtract, o); },
        py::is_operator());
    c.def(
        "__imul__", [](Obj self, Obj o) { return inPlace(self, Op::Multiply, o); },
        py::is_operator());
    c.def(
        "__itruediv__", [](Obj self, Obj o) { return inPlace(self, Op::Divide, o); },
        py::is_operator());
    c.def("__ipow__", &inPlacePower, py::is_operator());
    // -s, +s and abs(s) keep s's variance.
    c.def("__neg__", [](const spectre& s) {
        return withZ(
            s, [&](const py::object& z) { npAttr("negative")(z, py::arg("out") = z); }, true);
    });
    c.def("__pos__", [](const spectre& s) {
        return withZ(
            s, [](const py::object&) {}, true);
    });
    c.def("__abs__", [](const spectre& s) {
        return withZ(
            s, [&](const py::object& z) { npAttr("absolute")(z, py::arg("out") = z); }, true);
    });
}

} // namespace kestrel::python
