#include "store/spectrumarithmetic.h"

#include "common/errors.h"
#include "common/parallel.h"
#include "store/fields.h"

#include <cmath>
#include <cstddef>
#include <type_traits>
#include <vector>

namespace kestrel {

namespace {

enum class MonRule { Sum, Product, Kept, Copy, Scaled, Divided };
enum class MoniteurRule { Sum, FromA, Kept, Scaled, Divided };

// The rule of one operation: z's function of the operands' values, and how mon and moniteur
// follow.
template <typename Z> struct Rule {
    Z z;
    MonRule mon;
    MoniteurRule moniteur;
};
template <typename Z> Rule<Z> rule(Z z, MonRule mon, MoniteurRule moniteur) {
    return {z, mon, moniteur};
}

// Calls f with the rule of op between two spectra.
template <typename F> auto withPairRule(ArithmeticOp op, F f) {
    switch (op) {
    case ArithmeticOp::Add:
        return f(rule([](double x, double y) { return x + y; }, MonRule::Sum, MoniteurRule::Sum));
    case ArithmeticOp::Subtract:
        return f(
            rule([](double x, double y) { return x - y; }, MonRule::Kept, MoniteurRule::FromA));
    case ArithmeticOp::Multiply:
        return f(
            rule([](double x, double y) { return x * y; }, MonRule::Product, MoniteurRule::FromA));
    case ArithmeticOp::Divide:
        break;
    }
    return f(rule([](double x, double y) { return y == 0 || std::isnan(y) ? 0.0 : x / y; },
                  MonRule::Kept, MoniteurRule::FromA));
}

// Calls f with the rule of op with the number s.
template <typename F> auto withScalarRule(ArithmeticOp op, double s, F f) {
    switch (op) {
    case ArithmeticOp::Add:
        return f(rule([s](double v) { return v + s; }, MonRule::Copy, MoniteurRule::FromA));
    case ArithmeticOp::Subtract:
        return f(rule([s](double v) { return v - s; }, MonRule::Copy, MoniteurRule::Kept));
    case ArithmeticOp::Multiply:
        return f(rule([s](double v) { return v * s; }, MonRule::Scaled, MoniteurRule::Scaled));
    case ArithmeticOp::Divide:
        break;
    }
    return f(rule([s](double v) { return v / s; }, MonRule::Divided, MoniteurRule::Divided));
}

auto squareRootRule() {
    return rule([](double v) { return std::sqrt(v); }, MonRule::Copy, MoniteurRule::Kept);
}

bool refusedDivisor(ArithmeticOp op, double s) {
    return op == ArithmeticOp::Divide && (s == 0 || std::isnan(s));
}

bool sameSizes(const spectre& a, const spectre& b) {
    return a.nx == b.nx && a.ny == b.ny && a.nz == b.nz;
}

// C's moniteur, from A's and B's moniteur, the number s and C's own (kept).
double moniteurOf(MoniteurRule r, double a, double b, double s, double kept) {
    switch (r) {
    case MoniteurRule::Sum:
        return a + b;
    case MoniteurRule::FromA:
        return a;
    case MoniteurRule::Scaled:
        return s * a;
    case MoniteurRule::Divided:
        return a / s;
    case MoniteurRule::Kept:
        break;
    }
    return kept;
}

const auto kSum = [](double x, double y) { return x + y; };
const auto kProduct = [](double x, double y) { return x * y; };
const auto kSame = [](double v) { return v; };

// ---- new results: every array written once by the pass that computes it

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

// A new C of A's sizes, type words and coordinates, one thread per array for large spectra:
// z by zOf(begin, end, out), mon by monOf (nullptr: 1 everywhere), x, y, lt copied from A.
template <typename ZOf, typename MonOf>
std::unique_ptr<spectre> newResult(const spectre& a, const std::string& name, ZOf zOf, MonOf monOf,
                                   double moniteur) {
    requireMemoryFor(a.nx, a.ny, a.nz);
    auto c = std::make_unique<spectre>();
    c->nom = name;
    c->nx = a.nx;
    c->ny = a.ny;
    c->nz = a.nz;
    c->typX = a.typX;
    c->typY = a.typY;
    c->typZ = a.typZ;
    c->moniteur = moniteur;
    const std::size_t n = a.size();
    buildArrays(5, n, a.nx, a.ny, a.nz, [&](int f) {
        switch (f) {
        case 0:
            buildValues(c->z, n, zOf);
            break;
        case 1:
            if constexpr (std::is_same_v<MonOf, std::nullptr_t>)
                buildConstant(c->mon, n, 1.0);
            else
                buildValues(c->mon, n, monOf);
            break;
        case 2:
            buildCopy(c->x, n, a.x.data());
            break;
        case 3:
            buildCopy(c->y, n, a.y.data());
            break;
        default:
            buildCopy(c->lt, n, a.lt.data());
            break;
        }
    });
    return c;
}

template <typename Z>
std::unique_ptr<spectre> newPairResult(const spectre& a, const spectre& b, const std::string& name,
                                       const Rule<Z>& r) {
    const double moniteur = moniteurOf(r.moniteur, a.moniteur, b.moniteur, 0, 0);
    const auto z = pairwise(a.z.data(), b.z.data(), r.z);
    const double *am = a.mon.data(), *bm = b.mon.data();
    if (r.mon == MonRule::Sum) return newResult(a, name, z, pairwise(am, bm, kSum), moniteur);
    if (r.mon == MonRule::Product)
        return newResult(a, name, z, pairwise(am, bm, kProduct), moniteur);
    return newResult(a, name, z, nullptr, moniteur);
}

template <typename Z>
std::unique_ptr<spectre> newSingleResult(const spectre& a, double s, const std::string& name,
                                         const Rule<Z>& r) {
    const double moniteur = moniteurOf(r.moniteur, a.moniteur, 0, s, 0);
    const auto z = pointwise(a.z.data(), r.z);
    const double* am = a.mon.data();
    auto scaled = [s](double v) { return s * v; };
    auto divided = [s](double v) { return v / s; };
    if (r.mon == MonRule::Copy) return newResult(a, name, z, pointwise(am, kSame), moniteur);
    if (r.mon == MonRule::Scaled) return newResult(a, name, z, pointwise(am, scaled), moniteur);
    if (r.mon == MonRule::Divided) return newResult(a, name, z, pointwise(am, divided), moniteur);
    return newResult(a, name, z, nullptr, moniteur);
}

// ---- results written over an existing C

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
    if (&out != &a) transform(out, a, kSame);
}

// Gives C A's sizes, type words and coordinates; false when C's points cannot be resized.
bool prepareResult(spectre& c, const spectre& a) {
    if (&c == &a) return true;
    try {
        c.resize(a.nx, a.ny, a.nz);
    } catch (const MemoryError&) {
        return false;
    }
    c.typX = a.typX;
    c.typY = a.typY;
    c.typZ = a.typZ;
    copyField(c.x, a.x);
    copyField(c.y, a.y);
    copyField(c.lt, a.lt);
    return true;
}

template <typename Z>
bool overwritePair(spectre& c, const spectre& a, const spectre& b, const Rule<Z>& r) {
    // Read before C is written: C may be A or B.
    const double moniteur = moniteurOf(r.moniteur, a.moniteur, b.moniteur, 0, c.moniteur);
    if (!prepareResult(c, a)) return false;
    combine(c.z, a.z, b.z, r.z);
    if (r.mon == MonRule::Sum) combine(c.mon, a.mon, b.mon, kSum);
    if (r.mon == MonRule::Product) combine(c.mon, a.mon, b.mon, kProduct);
    c.moniteur = moniteur;
    return true;
}

template <typename Z>
bool overwriteSingle(spectre& c, const spectre& a, double s, const Rule<Z>& r) {
    const double moniteur = moniteurOf(r.moniteur, a.moniteur, 0, s, c.moniteur);
    if (!prepareResult(c, a)) return false;
    transform(c.z, a.z, r.z);
    if (r.mon == MonRule::Copy) copyField(c.mon, a.mon);
    if (r.mon == MonRule::Scaled) transform(c.mon, a.mon, [s](double v) { return s * v; });
    if (r.mon == MonRule::Divided) transform(c.mon, a.mon, [s](double v) { return v / s; });
    c.moniteur = moniteur;
    return true;
}

} // namespace

std::unique_ptr<spectre> combineSpectra(const spectre& a, const spectre& b, ArithmeticOp op,
                                        const std::string& name) {
    if (!sameSizes(a, b)) return nullptr;
    return withPairRule(op, [&](const auto& r) { return newPairResult(a, b, name, r); });
}

std::unique_ptr<spectre> combineScalar(const spectre& a, double s, ArithmeticOp op,
                                       const std::string& name) {
    if (refusedDivisor(op, s)) return nullptr;
    return withScalarRule(op, s, [&](const auto& r) { return newSingleResult(a, s, name, r); });
}

std::unique_ptr<spectre> squareRootOf(const spectre& a, const std::string& name) {
    return newSingleResult(a, 0, name, squareRootRule());
}

bool combineSpectraInto(spectre& c, const spectre& a, const spectre& b, ArithmeticOp op) {
    if (!sameSizes(a, b)) return false;
    return withPairRule(op, [&](const auto& r) { return overwritePair(c, a, b, r); });
}

bool combineScalarInto(spectre& c, const spectre& a, double s, ArithmeticOp op) {
    if (refusedDivisor(op, s)) return false;
    return withScalarRule(op, s, [&](const auto& r) { return overwriteSingle(c, a, s, r); });
}

bool squareRootInto(spectre& c, const spectre& a) {
    return overwriteSingle(c, a, 0, squareRootRule());
}

} // namespace kestrel
