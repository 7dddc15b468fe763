#include "store/arithmetic.h"

#include "common/errors.h"
#include "common/parallel.h"
#include "common/text.h"
#include "expression/parser.h"
#include "store/fields.h"
#include "store/lists.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <map>
#include <memory>
#include <type_traits>
#include <vector>

namespace kestrel {

namespace {

bool sameSizes(const spectre& a, const spectre& b) {
    return a.nx == b.nx && a.ny == b.ny && a.nz == b.nz;
}

// out[k] = f(a[k], b[k]); out may be a or b.
template <typename F>
void combine(std::vector<double>& out, const std::vector<double>& a, const std::vector<double>& b,
             F f) {
    const double* x = a.data();
    const double* y = b.data();
    storeAll(out.data(), a.size(), [=](std::size_t k) { return f(x[k], y[k]); });
}

// out[k] = f(a[k]); out may be a.
template <typename F> void transform(std::vector<double>& out, const std::vector<double>& a, F f) {
    const double* x = a.data();
    storeAll(out.data(), a.size(), [=](std::size_t k) { return f(x[k]); });
}

void copyField(std::vector<double>& out, const std::vector<double>& a) {
    if (&out == &a) return;
    transform(out, a, [](double v) { return v; });
}

// The common frame of the two-operand, scalar and square-root operations, once A (and B) are
// found and C exists: gives C A's sizes, type words and coordinates. nullptr when C's points
// cannot be resized.
spectre* prepareResult(spectre* out, const spectre* a) {
    if (out == a) return out;
    try {
        out->resize(a->nx, a->ny, a->nz);
    } catch (const MemoryError&) {
        return nullptr;
    }
    out->typX = a->typX;
    out->typY = a->typY;
    out->typZ = a->typZ;
    copyField(out->x, a->x);
    copyField(out->y, a->y);
    copyField(out->lt, a->lt);
    return out;
}

enum class MonRule { Sum, Product, Kept, Copy, Scaled, Divided };
enum class MoniteurRule { Sum, FromA, Kept, Scaled, Divided };

// A result C that is not in the list yet, built outside it with every array written once by
// the operation (one thread per array for large spectra): z by zof(begin, end, out), mon by
// monOf (nullptr: 1 everywhere), x, y, lt copied from A. False (nothing added) when the list
// is full or the points do not fit in memory.
template <typename ZOf, typename MonOf>
bool buildNewResult(spectlist& list, const spectre* a, const std::string& name, ZOf zof,
                    MonOf monOf, double moniteur) {
    if (!list.canTake(name)) return false;
    auto c = std::make_unique<spectre>();
    c->nom = name;
    c->nx = a->nx;
    c->ny = a->ny;
    c->nz = a->nz;
    c->typX = a->typX;
    c->typY = a->typY;
    c->typZ = a->typZ;
    c->moniteur = moniteur;
    const std::size_t n = a->size();
    try {
        requireMemoryFor(a->nx, a->ny, a->nz);
        buildArrays(5, n, a->nx, a->ny, a->nz, [&](int f) {
            switch (f) {
            case 0:
                buildValues(c->z, n, zof);
                break;
            case 1:
                if constexpr (std::is_same_v<MonOf, std::nullptr_t>)
                    buildConstant(c->mon, n, 1.0);
                else
                    buildValues(c->mon, n, monOf);
                break;
            case 2:
                buildCopy(c->x, n, a->x.data());
                break;
            case 3:
                buildCopy(c->y, n, a->y.data());
                break;
            default:
                buildCopy(c->lt, n, a->lt.data());
                break;
            }
        });
    } catch (const MemoryError&) {
        return false;
    }
    return list.adopt(std::move(c)) > 0;
}

// fill(begin, end, out) for out[k - begin] = f(a[k], b[k]).
template <typename F> auto pairwise(const double* a, const double* b, F f) {
    return [=](std::size_t begin, std::size_t end, double* out) {
        for (std::size_t k = begin; k < end; ++k) out[k - begin] = f(a[k], b[k]);
    };
}

template <typename F> auto pointwise(const double* a, F f) {
    return [=](std::size_t begin, std::size_t end, double* out) {
        for (std::size_t k = begin; k < end; ++k) out[k - begin] = f(a[k]);
    };
}

template <typename ZOp>
bool twoSpectra(spectlist& list, const std::string& an, const std::string& bn,
                const std::string& cn, ZOp zop, MonRule mon, MoniteurRule moniteur) {
    const spectre* a = list.find(an);
    const spectre* b = list.find(bn);
    if (!a || !b || !sameSizes(*a, *b)) return false;
    // Read before C is written: C may be A or B.
    const double am = a->moniteur, bm = b->moniteur;
    const double newMoniteur = moniteur == MoniteurRule::Sum ? am + bm : am;
    auto sum = [](double x, double y) { return x + y; };
    auto product = [](double x, double y) { return x * y; };
    spectre* c = list.find(cn);
    if (!c) {
        const auto z = pairwise(a->z.data(), b->z.data(), zop);
        if (mon == MonRule::Sum)
            return buildNewResult(list, a, cn, z, pairwise(a->mon.data(), b->mon.data(), sum),
                                  newMoniteur);
        if (mon == MonRule::Product)
            return buildNewResult(list, a, cn, z, pairwise(a->mon.data(), b->mon.data(), product),
                                  newMoniteur);
        return buildNewResult(list, a, cn, z, nullptr, newMoniteur);
    }
    if (!prepareResult(c, a)) return false;
    combine(c->z, a->z, b->z, zop);
    if (mon == MonRule::Sum) combine(c->mon, a->mon, b->mon, sum);
    if (mon == MonRule::Product) combine(c->mon, a->mon, b->mon, product);
    c->moniteur = newMoniteur;
    return true;
}

template <typename ZOp>
bool oneSpectrum(spectlist& list, const std::string& an, const std::string& cn, ZOp zop,
                 MonRule mon, MoniteurRule moniteur, double s) {
    const spectre* a = list.find(an);
    if (!a) return false;
    const double am = a->moniteur;
    auto scaled = [s](double v) { return s * v; };
    auto divided = [s](double v) { return v / s; };
    spectre* c = list.find(cn);
    if (!c) {
        const double newMoniteur = moniteur == MoniteurRule::FromA     ? am
                                   : moniteur == MoniteurRule::Scaled  ? s * am
                                   : moniteur == MoniteurRule::Divided ? am / s
                                                                       : 0.0;
        const auto z = pointwise(a->z.data(), zop);
        if (mon == MonRule::Copy)
            return buildNewResult(
                list, a, cn, z, pointwise(a->mon.data(), [](double v) { return v; }), newMoniteur);
        if (mon == MonRule::Scaled)
            return buildNewResult(list, a, cn, z, pointwise(a->mon.data(), scaled), newMoniteur);
        if (mon == MonRule::Divided)
            return buildNewResult(list, a, cn, z, pointwise(a->mon.data(), divided), newMoniteur);
        return buildNewResult(list, a, cn, z, nullptr, newMoniteur);
    }
    if (!prepareResult(c, a)) return false;
    transform(c->z, a->z, zop);
    if (mon == MonRule::Copy) copyField(c->mon, a->mon);
    if (mon == MonRule::Scaled) transform(c->mon, a->mon, scaled);
    if (mon == MonRule::Divided) transform(c->mon, a->mon, divided);
    if (moniteur == MoniteurRule::FromA) c->moniteur = am;
    if (moniteur == MoniteurRule::Scaled) c->moniteur = s * am;
    if (moniteur == MoniteurRule::Divided) c->moniteur = am / s;
    return true;
}

} // namespace

bool add(spectlist& list, const std::string& a, const std::string& b, const std::string& c) {
    return twoSpectra(
        list, a, b, c, [](double x, double y) { return x + y; }, MonRule::Sum, MoniteurRule::Sum);
}

bool subtract(spectlist& list, const std::string& a, const std::string& b, const std::string& c) {
    return twoSpectra(
        list, a, b, c, [](double x, double y) { return x - y; }, MonRule::Kept,
        MoniteurRule::FromA);
}

bool multiply(spectlist& list, const std::string& a, const std::string& b, const std::string& c) {
    return twoSpectra(
        list, a, b, c, [](double x, double y) { return x * y; }, MonRule::Product,
        MoniteurRule::FromA);
}

bool divide(spectlist& list, const std::string& a, const std::string& b, const std::string& c) {
    return twoSpectra(
        list, a, b, c, [](double x, double y) { return y == 0 || std::isnan(y) ? 0.0 : x / y; },
        MonRule::Kept, MoniteurRule::FromA);
}

bool scalarAdd(spectlist& list, const std::string& a, const std::string& c, double s) {
    return oneSpectrum(
        list, a, c, [s](double v) { return v + s; }, MonRule::Copy, MoniteurRule::FromA, s);
}

bool scalarSubtract(spectlist& list, const std::string& a, const std::string& c, double s) {
    return oneSpectrum(
        list, a, c, [s](double v) { return v - s; }, MonRule::Copy, MoniteurRule::Kept, s);
}

bool scalarMultiply(spectlist& list, const std::string& a, const std::string& c, double s) {
    return oneSpectrum(
        list, a, c, [s](double v) { return v * s; }, MonRule::Scaled, MoniteurRule::Scaled, s);
}

bool scalarDivide(spectlist& list, const std::string& a, const std::string& c, double s) {
    if (s == 0 || std::isnan(s)) return false;
    return oneSpectrum(
        list, a, c, [s](double v) { return v / s; }, MonRule::Divided, MoniteurRule::Divided, s);
}

bool squareRoot(spectlist& list, const std::string& a, const std::string& c) {
    return oneSpectrum(
        list, a, c, [](double v) { return std::sqrt(v); }, MonRule::Copy, MoniteurRule::Kept, 0);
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
    fftw_plan plan = fftw_plan_dft_1d(n, in.p, out.p, FFTW_FORWARD, FFTW_ESTIMATE);
    fftw_execute(plan);
    fftw_destroy_plan(plan);

    // C is built apart and replaces any spectrum of its name (A itself when C has A's name)
    // only once complete.
    auto c = std::make_unique<spectre>();
    c->nom = cn;
    c->nx = n;
    c->ny = 1;
    c->nz = 1;
    c->typX = a->typX;
    c->setCondition("Complex", 1.0);
    const fftw_complex* values = out.p;
    buildArrays(5, count, n, 1, 1, [&](int f) {
        switch (f) {
        case 0:
            buildValues(c->x, count, [](std::size_t b, std::size_t e, double* o) {
                for (std::size_t u = b; u < e; ++u) o[u - b] = static_cast<double>(u);
            });
            break;
        case 1:
            buildValues(c->z, count, [values](std::size_t b, std::size_t e, double* o) {
                for (std::size_t u = b; u < e; ++u) o[u - b] = values[u][0];
            });
            break;
        case 2:
            buildValues(c->mon, count, [values](std::size_t b, std::size_t e, double* o) {
                for (std::size_t u = b; u < e; ++u) o[u - b] = values[u][1];
            });
            break;
        case 3:
            buildConstant(c->y, count, 0.0);
            break;
        default:
            buildConstant(c->lt, count, 0.0);
            break;
        }
    });
    list.adopt(std::move(c));
}

void fftSpectrum(const std::string& a, int start, int n, const std::string& c) {
    fftSpectrum(liste1D, a, start, n, c);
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
    std::copy(xs.begin(), xs.end(), c->x.begin());
    std::copy(zs.begin(), zs.end(), c->z.begin());
}

void modulus(const std::string& a, const std::string& c) {
    modulus(liste1D, a, c);
}

namespace {

// The values of one field over the plane k = 0 of s, for nx x ny points in (i, j) order:
// s's own array when its layout allows, else a gathered copy kept in store.
Parser::BulkVariable planeInput(const std::string& name, const spectre& s,
                                const std::vector<double>& field, int nx, int ny,
                                std::vector<std::vector<double>>& store) {
    if (s.ny == ny) return {name, field.data(), static_cast<std::size_t>(s.nz)};
    std::vector<double>& copy = store.emplace_back(static_cast<std::size_t>(nx) * ny);
    for (int i = 0; i < nx; ++i)
        for (int j = 0; j < ny; ++j)
            copy[static_cast<std::size_t>(i) * ny + j] = field[s.index(i, j)];
    return {name, copy.data(), 1};
}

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
    // A new target of one plane whose coordinates come whole from S0 is built with them, each
    // array written once; otherwise it is created reset and its coordinates copied at the end.
    bool coordinatesDone = false;
    if (!target) {
        const std::string typX = last.typX, typY = last.typY;
        try {
            if (nz == 1 && s0 && s0->ny == ny && s0->nz == 1 && s0->nx >= nx) {
                if (!list.canTake(left)) return;
                requireMemoryFor(nx, ny, nz);
                auto t = std::make_unique<spectre>();
                t->nom = left;
                t->nx = nx;
                t->ny = ny;
                t->nz = 1;
                buildArrays(5, count, nx, ny, nz, [&](int f) {
                    if (f == 0) buildConstant(t->mon, count, 1.0);
                    if (f == 1) buildCopy(t->x, count, s0->x.data());
                    if (f == 2) buildCopy(t->y, count, s0->y.data());
                    if (f == 3) buildConstant(t->lt, count, 0.0);
                    if (f == 4) buildConstant(t->z, count, 0.0);
                });
                target = list.at(list.adopt(std::move(t)));
                coordinatesDone = true;
            } else {
                target = list.at(list.createChecked(left, nx, ny, nz));
            }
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
            inputs.push_back(planeInput(names.emplace_back(var), *s, s->z, nx, ny, store));
        if (isUsed(var + "MON"))
            inputs.push_back(
                planeInput(names.emplace_back(var + "MON"), *s, s->mon, nx, ny, store));
    }
    for (const char* index : {"I", "J"}) {
        if (!isUsed(index) || byVariable.count(index)) continue;
        std::vector<double>& v = store.emplace_back(count);
        for (std::size_t p = 0; p < count; ++p)
            v[p] = static_cast<double>(index[0] == 'I' ? p / ny : p % ny);
        inputs.push_back({names.emplace_back(index), v.data(), 1});
    }

    // The results go straight into the target when its plane is laid out as the points are
    // computed; an input that is the target itself is read at each point before it is written.
    const bool direct = target->ny == ny && target->nz == 1;
    std::vector<double> computed;
    if (!direct) computed.resize(count);
    std::span<double> results(direct ? target->z.data() : computed.data(), count);
    if (!parser.evaluateBulk(inputs, results)) {
        // A failed evaluation copies no coordinates.
        if (coordinatesDone) {
            std::fill(target->x.begin(), target->x.end(), 0.0);
            std::fill(target->y.begin(), target->y.end(), 0.0);
        }
        return;
    }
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

    if (!s0 || coordinatesDone) return;
    if (s0 == target) return;
    if (s0->ny == ny && target->ny == ny && s0->nz == 1 && target->nz == 1 && s0->nx >= nx) {
        const double* sx = s0->x.data();
        const double* sy = s0->y.data();
        storeAll(target->x.data(), count, [=](std::size_t k) { return sx[k]; });
        storeAll(target->y.data(), count, [=](std::size_t k) { return sy[k]; });
        storeAll(target->lt.data(), count, [](std::size_t) { return 0.0; });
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
}

void evaluate(spectlist& list, std::string_view text) {
    evaluate(list, evaluationParser(), text);
}

Parser& evaluationParser() {
    static Parser parser;
    return parser;
}

} // namespace kestrel
