// kestrel.Spectrum: a spectrum of the program, its texts and conditions as attributes and its
// five fields as numpy arrays that share its memory.

#include "binding.h"

#include <pybind11/stl.h>

#include "store/uncertainty.h"

#include <algorithm>
#include <optional>
#include <tuple>

namespace kestrel::python {

namespace {

std::string sizeText(const spectre& s) {
    return std::to_string(s.nx) + " x " + std::to_string(s.ny) + " x " + std::to_string(s.nz);
}

// A spectrum as the lists' create makes one: reset points (mon 1, the rest 0), empty texts.
SpectrumPtr created(long long nx, long long ny, long long nz, const std::string& name) {
    if (!spectre::validSizes(nx, ny, nz))
        throwValueError("invalid spectrum sizes " + std::to_string(nx) + " x " +
                        std::to_string(ny) + " x " + std::to_string(nz) +
                        " (each at least 0, at most 2147483647 points in all)");
    auto s = std::make_shared<spectre>();
    s->nom = name;
    withoutGil(
        [&] { s->clearTo(static_cast<int>(nx), static_cast<int>(ny), static_cast<int>(nz)); });
    return s;
}

// An array over memory of a spectrum's field; the array keeps that memory alive (not the
// spectrum). While it lives, the memory is not shared with copies of the spectrum, so a write
// through the array reaches this spectrum alone; it stays the spectrum's as long as the
// spectrum's sizes stay (they cannot change in Python).
py::array arrayOver(double* data, const void* token, std::vector<py::ssize_t> shape,
                    std::vector<py::ssize_t> strides) {
    if (!token) return py::array_t<double>(shape, strides);
    py::capsule keep(token, [](void* t) { Values::releaseView(t); });
    return py::array_t<double>(shape, strides, data, keep);
}

// A field as an (nx, ny, nz) array: the field is held per point from then on.
py::array pointView(spectre& s, Field& f) {
    const py::ssize_t d = sizeof(double);
    const std::vector<py::ssize_t> shape{s.nx, s.ny, s.nz}, strides{d * s.ny * s.nz, d * s.nz, d};
    if (s.size() == 0) return py::array_t<double>(shape, strides);
    // With the GIL held: operations on other threads read copies of the spectrum
    // (readingCopy), never the fields this changes.
    const void* token = f.acquireView();
    return arrayOver(const_cast<double*>(f.perPointData()), token, shape, strides);
}

py::array valuesView(spectre& s) {
    const py::ssize_t d = sizeof(double);
    const std::vector<py::ssize_t> shape{s.nx, s.ny, s.nz}, strides{d * s.ny * s.nz, d * s.nz, d};
    if (s.size() == 0) return py::array_t<double>(shape, strides);
    double* data = s.z.write();
    return arrayOver(data, s.z.acquireView(), shape, strides);
}

// The variance as an (nx, ny, nz) array over the spectrum's memory; None while unknown.
py::object varianceView(spectre& s) {
    if (!s.hasVariance()) return py::none();
    const py::ssize_t d = sizeof(double);
    const std::vector<py::ssize_t> shape{s.nx, s.ny, s.nz}, strides{d * s.ny * s.nz, d * s.nz, d};
    if (s.size() == 0) return py::array_t<double>(shape, strides);
    double* data = s.variance.write();
    return arrayOver(data, s.variance.acquireView(), shape, strides);
}

// s.variance = None forgets it; an array of the spectrum's shape (or one that broadcasts to
// it) is copied in. Negative values are refused: no variance is below 0.
void setVariance(spectre& s, const py::object& value) {
    if (value.is_none()) {
        s.variance.clear();
        return;
    }
    const py::module_ np = py::module_::import("numpy");
    py::array a;
    try {
        a = np.attr("ascontiguousarray")(np.attr("broadcast_to")(
            np.attr("asarray")(value, "float64"), py::make_tuple(s.nx, s.ny, s.nz)));
    } catch (const py::error_already_set& e) {
        if (!e.matches(PyExc_ValueError) && !e.matches(PyExc_TypeError)) throw;
        throwValueError("Spectrum.variance must be None or an array of shape (" +
                        std::to_string(s.nx) + ", " + std::to_string(s.ny) + ", " +
                        std::to_string(s.nz) + ") or one that broadcasts to it");
    }
    const auto values = a.cast<py::array_t<double, py::array::c_style>>();
    const double* p = values.data();
    const std::size_t n = s.size();
    if (std::any_of(p, p + n, [](double v) { return v < 0; }))
        throwValueError("Spectrum.variance: a variance cannot be negative");
    // Written in place while an array shows the variance, so that the array shows it too.
    if (s.hasVariance() && s.variance.viewed())
        std::copy(p, p + n, s.variance.write());
    else
        s.variance.assign(p, n);
}

// The axis of a coordinate field (nx, ny or nz values). A field held per point is first
// turned back into an axis when its values allow; else ValueError.
py::array axisView(spectre& s, Field& f, const char* name) {
    const auto n = static_cast<py::ssize_t>(f.axisLength());
    if (s.size() == 0) return py::array_t<double>(std::vector<py::ssize_t>{n});
    if (f.perPoint()) f.compact();
    if (f.perPoint())
        throwValueError(std::string(name) + " is held per point (its values differ along the " +
                        "other indices, or an array of " + name + " is in use): read " + name +
                        " instead");
    const void* token = f.acquireAxisView();
    return arrayOver(const_cast<double*>(f.axis().data()), token, {n},
                     {static_cast<py::ssize_t>(sizeof(double))});
}

using Condition = std::pair<std::string, double>;

// Builds a new list on each call. Appending to it in Python leaves the spectrum as it was; a
// change takes effect only when a whole list is assigned, through setConditions.
py::list conditionsOf(const spectre& s) {
    py::list out;
    for (const expcond& c : s.conds) out.append(py::make_tuple(toPython(c.name()), c.value));
    return out;
}

// The new conditions are built aside and moved in at the end, so an exception on the way leaves
// the old ones in place. An empty list clears them.
void setConditions(spectre& s, const std::vector<Condition>& conditions) {
    std::vector<expcond> conds(conditions.size());
    for (std::size_t n = 0; n < conditions.size(); ++n) {
        conds[n].setName(conditions[n].first);
        conds[n].value = conditions[n].second;
    }
    s.conds = std::move(conds);
}

// The setters check their value themselves, so that a wrong one is named in the message
// (pybind11 would only list "arg0").
std::string textValue(const py::handle& value, const char* attribute) {
    if (!py::isinstance<py::str>(value))
        throw py::type_error(std::string("Spectrum.") + attribute + " must be a str, not " +
                             typeName(value));
    return value.cast<std::string>();
}

std::vector<Condition> conditionsValue(const py::handle& value) {
    const char* shape = "Spectrum.conditions must be a list of (name, value) pairs";
    if (py::isinstance<py::str>(value) || !py::isinstance<py::iterable>(value))
        throw py::type_error(std::string(shape) + ", not " + typeName(value));
    std::vector<Condition> out;
    for (const py::handle item : value) {
        const std::string at = std::string(shape) + ": item " + std::to_string(out.size());
        if (!py::isinstance<py::sequence>(item) || py::isinstance<py::str>(item) ||
            py::len(item) != 2)
            throw py::type_error(at + " is " + std::string(py::repr(item)));
        const py::sequence pair = py::reinterpret_borrow<py::sequence>(item);
        out.emplace_back(textValue(pair[0], "conditions name"),
                         numberArgument(pair[1], at + ": the value"));
    }
    return out;
}

std::tuple<int, int, int> cursorValue(const py::handle& value) {
    const char* shape = "Spectrum.cursor must be (i, j, k), three whole numbers";
    if (!py::isinstance<py::sequence>(value) || py::isinstance<py::str>(value) ||
        py::len(value) != 3)
        throw py::type_error(std::string(shape) + ", not " + std::string(py::repr(value)));
    int ijk[3];
    const py::sequence seq = py::reinterpret_borrow<py::sequence>(value);
    for (int n = 0; n < 3; ++n) {
        const py::object v = seq[n];
        if (!PyIndex_Check(v.ptr()))
            throw py::type_error(std::string(shape) + ", not " + std::string(py::repr(value)));
        const long long k = PyNumber_AsSsize_t(v.ptr(), nullptr);
        if (k < INT32_MIN || k > INT32_MAX)
            throw py::value_error(std::string(shape) + " of 32 bits, not " +
                                  std::string(py::repr(value)));
        ijk[n] = static_cast<int>(k);
    }
    return {ijk[0], ijk[1], ijk[2]};
}

// A contiguous copy of an array of doubles.
using Doubles = py::array_t<double, py::array::c_style | py::array::forcecast>;

// The number of dimensions is tested first, since a 0-dimensional array has no shape(0) to read.
// An array of shape (1, n) is refused although it holds n values.
void requireLength(const Doubles& a, py::ssize_t n, const char* what, const char* size) {
    if (a.ndim() != 1 || a.shape(0) != n)
        throwValueError(std::string(what) + " must have the shape (" + size + ",), here (" +
                        std::to_string(n) + ",)");
}

SpectrumPtr fromArrays(const Doubles& z, const py::object& xs, const py::object& ys,
                       const std::string& name) {
    if (z.ndim() < 1 || z.ndim() > 3) throwValueError("z must have 1, 2 or 3 dimensions");
    const long long nx = z.shape(0), ny = z.ndim() > 1 ? z.shape(1) : 1,
                    nz = z.ndim() > 2 ? z.shape(2) : 1;
    std::optional<Doubles> x, y;
    if (!xs.is_none()) {
        x = xs.cast<Doubles>();
        requireLength(*x, nx, "x", "nx");
    }
    if (!ys.is_none()) {
        y = ys.cast<Doubles>();
        requireLength(*y, ny, "y", "ny");
    }
    SpectrumPtr s = created(nx, ny, nz, name);
    const double* zp = z.data();
    const double* xp = x ? x->data() : nullptr;
    const double* yp = y ? y->data() : nullptr;
    withoutGil([&] {
        s->z.assign(zp, s->size());
        if (s->size() == 0) return;
        // The coordinates as axes: the x of each column, the y of each row.
        double* ax = s->x.overwriteAxis();
        for (long long i = 0; i < nx; ++i) ax[i] = xp ? xp[i] : static_cast<double>(i);
        double* ay = s->y.overwriteAxis();
        for (long long j = 0; j < ny; ++j) ay[j] = yp ? yp[j] : static_cast<double>(j);
    });
    return s;
}

// Pickling (Dask sends spectra between processes): the texts, numbers, conditions and the five
// fields, each as it is held: a number for a constant, a 1-tuple of the axis for an axis, the
// values of every point otherwise (z always; older pickles hold every field so), and the
// variance's values or None.
py::array arrayCopy(const double* p, std::size_t n) {
    py::array_t<double> out(static_cast<py::ssize_t>(n));
    double* dst = out.mutable_data();
    withoutGil([&] { std::copy(p, p + n, dst); });
    return out;
}

py::object fieldState(const Field& f) {
    if (f.isConstant()) return py::float_(f.constant());
    if (f.isAxis()) return py::make_tuple(arrayCopy(f.axis().data(), f.axisLength()));
    return arrayCopy(f.perPointData(), f.size());
}

py::tuple stateOf(const spectre& spectrum) {
    // The copies of the fields' values are made with the GIL released, from memory this
    // reading copy keeps.
    const spectre s = readingCopy(spectrum);
    return py::make_tuple(
        py::make_tuple(s.nx, s.ny, s.nz), toPython(s.nom), toPython(s.com), toPython(s.typX),
        toPython(s.typY), toPython(s.typZ), s.moniteur, py::make_tuple(s.curi, s.curj, s.curk),
        conditionsOf(s), fieldState(s.mon), fieldState(s.x), fieldState(s.y), fieldState(s.lt),
        arrayCopy(s.z.data(), s.z.size()),
        s.hasVariance() ? py::object(arrayCopy(s.variance.data(), s.variance.size()))
                        : py::object(py::none()));
}

// A state that is not one (pickling turns this into ValueError).
[[noreturn]] void notAState() {
    throw py::cast_error();
}

// The values of a field from its state (for z, values per point only).
void restoreField(const py::handle& state, Field* f, Values* z, std::size_t points) {
    if (f && py::isinstance<py::float_>(state)) {
        f->fill(state.cast<double>());
        return;
    }
    if (f && py::isinstance<py::tuple>(state)) {
        const auto t = state.cast<py::tuple>();
        if (t.size() != 1 || f->along() == AxisOf::None) notAState();
        const Doubles a = t[0].cast<Doubles>();
        if (static_cast<std::size_t>(a.size()) != f->axisLength()) notAState();
        if (points > 0) f->assignAxis(a.data());
        return;
    }
    const Doubles a = state.cast<Doubles>();
    if (static_cast<std::size_t>(a.size()) != points) notAState();
    if (points == 0) return;
    if (z) {
        z->assign(a.data(), points);
    } else {
        double* p = f->overwrite();
        std::copy(a.data(), a.data() + points, p);
    }
}

SpectrumPtr fromState(const py::tuple& t) {
    // Pickles made before the variance hold 14 items.
    if (t.size() != 14 && t.size() != 15) notAState();
    const auto [nx, ny, nz] = t[0].cast<std::tuple<long long, long long, long long>>();
    SpectrumPtr s = created(nx, ny, nz, t[1].cast<std::string>());
    s->com = t[2].cast<std::string>();
    s->typX = t[3].cast<std::string>();
    s->typY = t[4].cast<std::string>();
    s->typZ = t[5].cast<std::string>();
    s->moniteur = t[6].cast<double>();
    std::tie(s->curi, s->curj, s->curk) = t[7].cast<std::tuple<int, int, int>>();
    setConditions(*s, t[8].cast<std::vector<Condition>>());
    Field* fields[] = {&s->mon, &s->x, &s->y, &s->lt};
    for (int f = 0; f < 4; ++f) restoreField(t[9 + f], fields[f], nullptr, s->size());
    restoreField(t[13], nullptr, &s->z, s->size());
    if (t.size() == 15 && !t[14].is_none()) restoreField(t[14], nullptr, &s->variance, s->size());
    return s;
}

constexpr const char* kSpectrumDoc = R"(A spectrum of the program: nx x ny x nz points.

Spectrum(nx, ny=1, nz=1, name="") makes a spectrum as the program's lists create one: every
point has mon = 1 and x = y = lt = z = 0, the texts are empty, the monitor is 0 and there are
no conditions.

The fields mon, x, y, lt and z are writable numpy arrays of shape (nx, ny, nz) over the
spectrum's own memory: a change through them is what the program's operations see. The sizes
cannot change. A spectrum holds its coordinates as axes while x depends on i only, y on j only
and lt on k only, and a constant mon as one value: xaxis, yaxis and ltaxis are writable arrays
of the nx, ny and nz axis values (a write changes every point of that column, row or plane).
The first use of x, y, lt or mon makes that field one value per point (8 bytes a point) for
the life of the spectrum; use the axes where they suffice.

An array keeps the memory it was taken on alive. It keeps showing its spectrum: copies of the
spectrum (copy(), pickling, the program's lists) get memory of their own while the array
lives, so a write through the array never reaches another spectrum.

Operators follow the program's arithmetic: a + b, a - b, a * b, a / b between spectra of the
same sizes, and with a number (a + 2, 2 * a, a / 2, ...). The result is a new spectrum.)";

} // namespace

SpectrumPtr copyOfSpectrum(const spectre& s) {
    const spectre read = readingCopy(s);
    return withoutGilIfLarge(s.size(), [&] { return std::make_shared<spectre>(read); });
}

// A null pointer becomes None; otherwise the Python object shares ownership with any other holder
// of the pointer.
py::object wrap(SpectrumPtr s) {
    if (!s) return py::none();
    return py::cast(std::move(s));
}

py::object wrap(std::unique_ptr<spectre> s) {
    return wrap(SpectrumPtr(std::move(s)));
}

void bindSpectrum(py::module_& m) {
    py::class_<spectre, SpectrumPtr> c(m, "Spectrum", kSpectrumDoc);
    refuseUninitialised<spectre>();
    c.def(py::init(&created), py::arg("nx"), py::arg("ny") = 1, py::arg("nz") = 1,
          py::arg("name") = "");
    c.def_static("from_arrays", &fromArrays, py::arg("z"), py::arg("x") = py::none(),
                 py::arg("y") = py::none(), py::arg("name") = "",
                 R"(A spectrum holding a copy of z, of shape (nx,), (nx, ny) or (nx, ny, nz).

x (shape (nx,)) and y (shape (ny,)) give the coordinate of each column and row, written
into every point (default: the indices). mon is 1 and lt 0 everywhere; the texts are empty
(set typx to "raw" for a detector image that small_angle_sum should reduce).)");

    c.def_property_readonly("nx", [](const spectre& s) { return s.nx; });
    c.def_property_readonly("ny", [](const spectre& s) { return s.ny; });
    c.def_property_readonly("nz", [](const spectre& s) { return s.nz; });
    c.def_property_readonly(
        "mon", [](spectre& s) { return pointView(s, s.mon); },
        "Monitor count of each point (counts; 1 for a spectrum made here). Held per point from "
        "then on.");
    c.def_property_readonly(
        "x", [](spectre& s) { return pointView(s, s.x); },
        "X coordinate of each point, in the unit that typx names (pixels for \"raw\", "
        "1/angstrom for \"q\", degrees for \"deg\", ...). Held per point from then on; see "
        "xaxis.");
    c.def_property_readonly(
        "y", [](spectre& s) { return pointView(s, s.y); },
        "Y coordinate of each point, in the unit that typy names. Held per point from then on; "
        "see yaxis.");
    c.def_property_readonly(
        "lt", [](spectre& s) { return pointView(s, s.lt); },
        "Third-axis coordinate of each point, in the unit that typz names (angstroms for "
        "\"lambda\", ...). Held per point from then on; see ltaxis.");
    c.def_property_readonly("z", &valuesView,
                            "The value of each point (counts for a detector image).");
    c.def_property(
        "variance", &varianceView, &setVariance,
        R"(The variance of each z (z's unit squared), a writable (nx, ny, nz) array over the
spectrum's memory, or None while it is unknown (then it takes no memory). Assign an array of
z's shape (or one that broadcasts to it) to set it, None to forget it. The operations carry
it by first-order propagation (see the manual's page on uncertainties); those without a
rule give a result without one.)");
    c.def(
        "set_poisson", [](spectre& s) { setPoissonVariance(s); },
        "Sets the variance of a spectrum of raw counts to its Poisson variance: max(z, 1) at "
        "every point (a count of 0 keeps the uncertainty of one count).");
    c.def_property_readonly(
        "nbytes", [](const spectre& s) { return s.heldBytes(); },
        "The bytes of memory the points hold (memory shared with copies counted whole).");
    c.def_property_readonly(
        "xaxis", [](spectre& s) { return axisView(s, s.x, "x"); },
        "The x of each column (nx values); ValueError when x is held per point.");
    c.def_property_readonly(
        "yaxis", [](spectre& s) { return axisView(s, s.y, "y"); },
        "The y of each row (ny values); ValueError when y is held per point.");
    c.def_property_readonly(
        "ltaxis", [](spectre& s) { return axisView(s, s.lt, "lt"); },
        "The lt of each plane (nz values); ValueError when lt is held per point.");

    auto text = [&](const char* name, std::string spectre::*field, const char* doc) {
        c.def_property(
            name, [field](const spectre& s) { return toPython(s.*field); },
            [field, name](spectre& s, const py::object& v) { s.*field = textValue(v, name); }, doc);
    };
    text("name", &spectre::nom, "The name.");
    text("comment", &spectre::com, "The comment.");
    text("typx", &spectre::typX, "The kind word of the X axis (\"raw\", \"q\", \"deg\", ...).");
    text("typy", &spectre::typY, "The kind word of the Y axis.");
    text("typz", &spectre::typZ, "The kind word of the third axis.");
    c.def_property(
        "monitor", [](const spectre& s) { return s.moniteur; },
        [](spectre& s, const py::object& v) { s.moniteur = numberArgument(v, "Spectrum.monitor"); },
        "The monitor total of the spectrum (counts), by which runs are normalised.");
    c.def_property(
        "cursor", [](const spectre& s) { return std::make_tuple(s.curi, s.curj, s.curk); },
        [](spectre& s, const py::object& v) { std::tie(s.curi, s.curj, s.curk) = cursorValue(v); },
        "The add-point cursor (i, j, k), point indices.");
    c.def_property(
        "conditions", &conditionsOf,
        [](spectre& s, const py::object& v) { setConditions(s, conditionsValue(v)); },
        "The experimental conditions, a list of (name, value) pairs in order; names are kept "
        "to 20 characters.");

    c.def("copy", &copyOfSpectrum, "A full copy: texts, monitor, cursor, conditions and points.");
    c.def("__repr__", [](const spectre& s) {
        return py::str("<kestrel.Spectrum {!r} {}>").format(toPython(s.nom), sizeText(s));
    });
    c.def("__copy__", &copyOfSpectrum);
    c.def(
        "__deepcopy__", [](const spectre& s, const py::object&) { return copyOfSpectrum(s); },
        py::arg("memo"));
    py::class_<BinnedSpectrum, spectre, std::shared_ptr<BinnedSpectrum>>(
        m, "BinnedSpectrum",
        "The curve of a circular average or small-angle sum: a Spectrum that also holds the "
        "points summed into each bin (copies and pickles are plain Spectrum objects).")
        .def_property_readonly(
            "counts",
            [](const BinnedSpectrum& s) {
                return py::array_t<double>(static_cast<py::ssize_t>(s.counts.size()),
                                           s.counts.data());
            },
            "The number of points summed into each bin, an (nx,) array (0 for an empty bin, "
            "whose z and variance are NaN).");
    refuseUninitialised<BinnedSpectrum>();
    definePickling(
        m, c, "_spectrum_from_state",
        [](const py::object& self) { return stateOf(self.cast<const spectre&>()); }, &fromState);
}

} // namespace kestrel::python
