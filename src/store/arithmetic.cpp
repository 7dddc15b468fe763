#include "store/arithmetic.h"

#include "common/errors.h"
#include "common/parallel.h"
#include "common/text.h"
#include "expression/parser.h"
#include "store/fields.h"
#include "store/spectrumarithmetic.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace kestrel {

namespace {

// FFTW's planner (making and destroying plans) serves one thread at a time; plans execute on
// any number at once. Sequences of several workspaces and the Python module run at once.
std::mutex& fftwPlanner() {
    static std::mutex planner;
    return planner;
}

// C found in the list is overwritten by overwrite(C); a C not there yet is made by make(name)
// apart from the list and adopted once complete, when the list can take it.
template <typename Make, typename Overwrite>
bool intoList(spectlist& list, const std::string& cn, Make make, Overwrite overwrite) {
    if (spectre* c = list.find(cn)) {
        // Written in place: its version tells the views.
        const bool written = overwrite(*c);
        c->touch();
        return written;
    }
    if (!list.canTake(cn)) return false;
    std::unique_ptr<spectre> c;
    try {
        c = make(cn);
    } catch (const MemoryError&) {
        return false;
    }
    return c && list.adopt(std::move(c)) > 0;
}

// Both operands are looked up before anything changes. The lambdas capture by reference, which
// holds because intoList runs them before returning, and A and B stay in the list while a new C is
// built apart.
bool twoSpectra(spectlist& list, const std::string& an, const std::string& bn,
                const std::string& cn, ArithmeticOp op) {
    const spectre* a = list.find(an);
    const spectre* b = list.find(bn);
    if (!a || !b) return false;
    return intoList(
        list, cn, [&](const std::string& name) { return combineSpectra(*a, *b, op, name); },
        [&](spectre& c) { return combineSpectraInto(c, *a, *b, op); });
}

// The value of s is not tested here: a refusal comes from combineScalar or combineScalarInto and
// is passed back as false.
bool withNumber(spectlist& list, const std::string& an, const std::string& cn, double s,
                ArithmeticOp op) {
    const spectre* a = list.find(an);
    if (!a) return false;
    return intoList(
        list, cn, [&](const std::string& name) { return combineScalar(*a, s, op, name); },
        [&](spectre& c) { return combineScalarInto(c, *a, s, op); });
}

} // namespace

bool add(spectlist& list, const std::string& a, const std::string& b, const std::string& c) {
    return twoSpectra(list, a, b, c, ArithmeticOp::Add);
}

bool subtract(spectlist& list, const std::string& a, const std::string& b, const std::string& c) {
    return twoSpectra(list, a, b, c, ArithmeticOp::Subtract);
}

bool multiply(spectlist& list, const std::string& a, const std::string& b, const std::string& c) {
    return twoSpectra(list, a, b, c, ArithmeticOp::Multiply);
}

bool divide(spectlist& list, const std::string& a, const std::string& b, const std::string& c) {
    return twoSpectra(list, a, b, c, ArithmeticOp::Divide);
}

bool scalarAdd(spectlist& list, const std::string& a, const std::string& c, double s) {
    return withNumber(list, a, c, s, ArithmeticOp::Add);
}

bool scalarSubtract(spectlist& list, const std::string& a, const std::string& c, double s) {
    return withNumber(list, a, c, s, ArithmeticOp::Subtract);
}

bool scalarMultiply(spectlist& list, const std::string& a, const std::string& c, double s) {
    return withNumber(list, a, c, s, ArithmeticOp::Multiply);
}

bool scalarDivide(spectlist& list, const std::string& a, const std::string& c, double s) {
    return withNumber(list, a, c, s, ArithmeticOp::Divide);
}

bool squareRoot(spectlist& list, const std::string& an, const std::string& cn) {
    const spectre* a = list.find(an);
    if (!a) return false;
    return intoList(
        list, cn, [&](const std::string& name) { return squareRootOf(*a, name); },
        [&](spectre& c) { return squareRootInto(c, *a); });
}

void fftSpectrum(spectlist& list, const std::string& an, int start, int n, const std::string& cn) {
    const spectre* a = list.find(an);
    if (!a) return;
    if (n <= 0 || (n & (n - 1)) != 0) throw KestrelError("Length is not power of two!");
    if (!list.canTake(cn)) return;
    const std::size_t count = static_cast<std::size_t>(n);
    requireMemoryFor(n, 1, 1);
    // FFTW's own arrays (aligned for its vector code), written once each.
    struct Buffer {
        fftw_complex* p;
        explicit Buffer(std::size_t size) : p(fftw_alloc_complex(size)) {
            if (!p) throw MemoryError(static_cast<std::int64_t>(size), 1, 1);
        }
        ~Buffer() { fftw_free(p); }
    };
    Buffer in(count), out(count);
    for (int t = 0; t < n; ++t) {
        const long long i = static_cast<long long>(start) + t;
        double re = 0, im = 0;
        if (i >= 0 && i < a->nx && a->contains(static_cast<int>(i), 0, 0)) {
            const std::size_t k = a->index(static_cast<int>(i), 0, 0);
            re = a->z[k];
            im = a->mon[k];
        }
        in.p[t][0] = re;
        in.p[t][1] = im;
    }
    fftw_plan plan = nullptr;
    {
        const std::lock_guard<std::mutex> lock(fftwPlanner());
        plan = fftw_plan_dft_1d(n, in.p, out.p, FFTW_FORWARD, FFTW_ESTIMATE);
    }
    fftw_execute(plan);
    {
        const std::lock_guard<std::mutex> lock(fftwPlanner());
        fftw_destroy_plan(plan);
    }

    // C is built apart and replaces any spectrum of its name (A itself when C has A's name)
    // only once complete.
    auto c = std::make_unique<spectre>();
    c->nom = cn;
    c->typX = a->typX;
    c->setCondition("Complex", 1.0);
    c->clearTo(n, 1, 1);
    try {
        double* x = c->x.overwriteAxis();
        double* z = c->z.overwrite(count);
        double* mon = c->mon.overwrite();
        for (std::size_t u = 0; u < count; ++u) {
            x[u] = static_cast<double>(u);
            z[u] = out.p[u][0];
            mon[u] = out.p[u][1];
        }
    } catch (const std::bad_alloc&) {
        throw MemoryError(n, 1, 1);
    }
    list.adopt(std::move(c));
}

void modulus(spectlist& list, const std::string& an, const std::string& cn) {
    const spectre* a = list.find(an);
    if (!a) return;
    const int n = a->nx;
    std::vector<double> xs(static_cast<std::size_t>(n)), zs(xs.size());
    for (int t = 0; t < n; ++t) {
        if (!a->contains(t, 0, 0)) continue;
        const std::size_t k = a->index(t, 0, 0);
        xs[t] = a->x[k];
        zs[t] = std::hypot(a->z[k], a->mon[k]);
    }
    const std::string typX = a->typX; // create may destroy A when C has its name
    spectre* c = list.at(list.create(cn, n, 1, 1));
    if (!c) return;
    c->typX = typX;
    c->x.assignAxis(xs.data());
    c->z.assign(zs.data(), zs.size());
}

namespace {

// The values of one field over the plane k = 0, for nx x ny points in (i, j) order: the
// field's own memory when its layout allows (point i * ny + j at a fixed stride), else a
// gathered copy kept in store.
Parser::BulkVariable planeInput(const std::string& name, const FieldView& field, int nx, int ny,
                                std::vector<std::vector<double>>& store) {
    if (field.si == field.sj * static_cast<std::size_t>(ny)) return {name, field.p, field.sj};
    std::vector<double>& copy = store.emplace_back(static_cast<std::size_t>(nx) * ny);
    for (int i = 0; i < nx; ++i)
        for (int j = 0; j < ny; ++j) copy[static_cast<std::size_t>(i) * ny + j] = field.at(i, j);
    return {name, copy.data(), 1};
}

FieldView valuesView(const spectre& s) {
    const std::size_t nz = static_cast<std::size_t>(s.nz);
    return {s.z.data(), static_cast<std::size_t>(s.ny) * nz, nz, 1};
}

// One plane is enough because just k = 0 is read or written. A 10 x 5 spectrum covers 8 x 5 points
// but not 8 x 6.
bool coversPlane(const spectre& s, int nx, int ny) {
    return s.nx >= nx && s.ny >= ny && s.nz >= 1;
}

std::string sizeText(const spectre& s) {
    return std::to_string(s.nx) + " x " + std::to_string(s.ny) + " x " + std::to_string(s.nz);
}

} // namespace

void evaluate(spectlist& list, Parser& parser, std::string_view text) {
    constexpr std::size_t kMaxOperands = 10;
    std::vector<spectre*> named;
    for (int slot = 1; slot <= spectlist::kSlots && named.size() < kMaxOperands; ++slot) {
        spectre* s = list.at(slot);
        if (s && !s->nom.empty() && text.find(s->nom) != std::string_view::npos) named.push_back(s);
    }
    const std::size_t eq = text.find('=');
    if (eq == std::string_view::npos || eq == 0 || named.empty()) return;
    const spectre& last = *named.back();
    const int nx = last.nx, ny = last.ny, nz = last.nz;
    if (nx == 0 || ny == 0 || nz == 0) return;
    const std::string left(text.substr(0, eq));
    const std::string_view right = text.substr(eq + 1);

    // The variables hold the first point's values while the formula is compiled; names that
    // cannot be variables (blanks, signs) are simply not offered to the formula. Of two
    // spectra whose names differ only in case, the later slot gives the variable.
    std::map<std::string, spectre*> byVariable;
    for (spectre* s : named) {
        const bool has = s->contains(0, 0, 0);
        if (parser.setVariable(s->nom, has ? s->z[0] : 0.0) &&
            parser.setVariable(s->nom + "mon", has ? s->mon[0] : 1.0))
            byVariable[toUpperAscii(s->nom)] = s;
    }
    parser.setVariable("i", 0);
    parser.setVariable("j", 0);
    if (!parser.setExpression(right)) return;

    const std::vector<std::string> used = parser.usedVariables();
    auto isUsed = [&](const std::string& v) {
        return std::binary_search(used.begin(), used.end(), v);
    };
    // Reading or writing outside a spectrum smaller than the points to compute is refused.
    auto tooSmall = [&](const spectre& s) {
        if (coversPlane(s, nx, ny)) return false;
        parser.reportError("evaluate: " + s.nom + " (" + sizeText(s) +
                           ") has fewer points than the " + std::to_string(nx) + " x " +
                           std::to_string(ny) + " to compute");
        return true;
    };
    for (const auto& [var, s] : byVariable)
        if ((isUsed(var) || isUsed(var + "MON")) && tooSmall(*s)) return;

    const auto source =
        std::find_if(named.begin(), named.end(), [&](const spectre* s) { return s->nom != left; });
    const spectre* s0 = source == named.end() ? nullptr : *source;
    const std::size_t count = static_cast<std::size_t>(nx) * ny;
    spectre* target = list.find(left);
    if (target && tooSmall(*target)) return;
    if (!target) {
        const std::string typX = last.typX, typY = last.typY;
        try {
            target = list.at(list.createChecked(left, nx, ny, nz));
        } catch (const MemoryError& e) {
            parser.reportError(std::string("evaluate: ") + e.what());
            return;
        }
        if (!target) return;
        target->typX = typX;
        target->typY = typY;
    }

    std::vector<std::vector<double>> store;
    std::vector<std::string> names; // keeps the input names alive
    names.reserve(2 * byVariable.size() + 2);
    std::vector<Parser::BulkVariable> inputs;
    for (const auto& [var, s] : byVariable) {
        if (isUsed(var))
            inputs.push_back(planeInput(names.emplace_back(var), valuesView(*s), nx, ny, store));
        if (isUsed(var + "MON"))
            inputs.push_back(
                planeInput(names.emplace_back(var + "MON"), s->mon.view(), nx, ny, store));
    }
    for (const char* index : {"I", "J"}) {
        if (!isUsed(index) || byVariable.count(index)) continue;
        std::vector<double>& v = store.emplace_back(count);
        for (std::size_t p = 0; p < count; ++p)
            v[p] = static_cast<double>(index[0] == 'I' ? p / ny : p % ny);
        inputs.push_back({names.emplace_back(index), v.data(), 1});
    }

    // The results go straight into the target when its plane is laid out as the points are
    // computed; an input that is the target itself is read at each point before it is written
    // (or, when its memory is shared, from the memory the other owner keeps).
    const bool direct = target->ny == ny && target->nz == 1;
    std::vector<double> computed;
    if (!direct) computed.resize(count);
    std::span<double> results(direct ? target->z.write() : computed.data(), count);
    const bool evaluated = parser.evaluateBulk(inputs, results);
    target->touch(); // points computed before an error are kept
    // A formula has no propagation rule: values it wrote have no known variance.
    if (direct || evaluated) target->variance.clear();
    // A failed evaluation copies no coordinates.
    if (!evaluated) return;
    if (!direct)
        for (int i = 0; i < nx; ++i)
            for (int j = 0; j < ny; ++j)
                target->z[target->index(i, j)] = computed[static_cast<std::size_t>(i) * ny + j];

    // As after a point-by-point run, the variables are left with the last point's values.
    parser.setVariable("i", nx - 1);
    parser.setVariable("j", ny - 1);
    for (const auto& [var, s] : byVariable)
        if (s->contains(nx - 1, ny - 1, 0)) {
            const std::size_t k = s->index(nx - 1, ny - 1);
            parser.setVariable(var, s->z[k]);
            parser.setVariable(var + "MON", s->mon[k]);
        }

    if (!s0 || s0 == target) return;
    if (target->nx == nx && target->ny == ny && target->nz == 1 && coversPlane(*s0, nx, ny)) {
        // The whole target takes S0's plane: shared when S0 is one plane of these sizes.
        target->x = s0->x.block(nx, ny, 1);
        target->y = s0->y.block(nx, ny, 1);
        target->lt.fill(0.0);
        return;
    }
    for (int i = 0; i < nx; ++i)
        for (int j = 0; j < ny; ++j) {
            if (!s0->contains(i, j, 0)) continue;
            const std::size_t t = target->index(i, j), k = s0->index(i, j);
            target->x[t] = s0->x[k];
            target->y[t] = s0->y[k];
            target->lt[t] = 0;
        }
    target->compact();
}

} // namespace kestrel
