#include "store/spectrumarithmetic.h"

#include "common/errors.h"
#include "common/parallel.h"
#include "store/fields.h"
#include "store/uncertainty.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace kestrel {

namespace {

enum class MonRule { Sum, Product, Kept, Copy, Scaled, Divided };
enum class MoniteurRule { Sum, FromA, Kept, Scaled, Divided };
enum class VarianceOf { Sum, Product, Quotient, Copy, Scaled, Divided, SquareRoot };

// The rule of one operation: z's function of the operands' values, and how mon, moniteur and
// the variance follow.
template <typename Z> struct Rule {
    Z z;
    MonRule mon;
    MoniteurRule moniteur;
    VarianceOf variance;
};
template <typename Z> Rule<Z> rule(Z z, MonRule mon, MoniteurRule moniteur, VarianceOf variance) {
    return {z, mon, moniteur, variance};
}

// Calls f with the rule of op between two spectra.
template <typename F> auto withPairRule(ArithmeticOp op, F f) {
    switch (op) {
    case ArithmeticOp::Add:
        return f(rule([](double x, double y) { return x + y; }, MonRule::Sum, MoniteurRule::Sum,
                      VarianceOf::Sum));
    case ArithmeticOp::Subtract:
        return f(rule([](double x, double y) { return x - y; }, MonRule::Kept, MoniteurRule::FromA,
                      VarianceOf::Sum));
    case ArithmeticOp::Multiply:
        return f(rule([](double x, double y) { return x * y; }, MonRule::Product,
                      MoniteurRule::FromA, VarianceOf::Product));
    case ArithmeticOp::Divide:
        break;
    }
    return f(rule([](double x, double y) { return y == 0 || std::isnan(y) ? 0.0 : x / y; },
                  MonRule::Kept, MoniteurRule::FromA, VarianceOf::Quotient));
}

// Calls f with the rule of op with the number s.
template <typename F> auto withScalarRule(ArithmeticOp op, double s, F f) {
    switch (op) {
    case ArithmeticOp::Add:
        return f(rule([s](double v) { return v + s; }, MonRule::Copy, MoniteurRule::FromA,
                      VarianceOf::Copy));
    case ArithmeticOp::Subtract:
        return f(rule([s](double v) { return v - s; }, MonRule::Copy, MoniteurRule::Kept,
                      VarianceOf::Copy));
    case ArithmeticOp::Multiply:
        return f(rule([s](double v) { return v * s; }, MonRule::Scaled, MoniteurRule::Scaled,
                      VarianceOf::Scaled));
    case ArithmeticOp::Divide:
        break;
    }
    return f(rule([s](double v) { return v / s; }, MonRule::Divided, MoniteurRule::Divided,
                  VarianceOf::Divided));
}

auto squareRootRule() {
    return rule([](double v) { return std::sqrt(v); }, MonRule::Copy, MoniteurRule::Kept,
                VarianceOf::SquareRoot);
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

// out[k] = f(a[k], b[k]) for k < n, large arrays on a few threads with streaming stores; out
// may be a or b (each point is read before it is written).
template <typename F>
void pairInto(double* out, const double* a, const double* b, std::size_t n, F f) {
    storeAll(out, n, [=](std::size_t k) { return f(a[k], b[k]); });
}

template <typename F> void singleInto(double* out, const double* a, std::size_t n, F f) {
    storeAll(out, n, [=](std::size_t k) { return f(a[k]); });
}

// The operands' memory is read through pointers taken before the result is written: a result
// that is an operand either reuses its memory in place (each point is read before it is
// written) or, when that memory is shared, takes fresh memory while another owner keeps the
// old.

// The mon of a result (of A's sizes), f of A's and B's mon: a constant when both are, else
// per point.
template <typename F> void monOfPair(Field& out, const Field& a, const Field& b, F f) {
    const std::size_t n = a.size();
    if (a.isConstant() && b.isConstant()) {
        out.fill(f(a.constant(), b.constant()));
        return;
    }
    const FieldView va = a.view(), vb = b.view();
    // mon is either per point or a constant.
    const double c = va.sk == 1 ? *vb.p : *va.p;
    double* o = out.overwrite();
    if (va.sk == 1 && vb.sk == 1)
        pairInto(o, va.p, vb.p, n, f);
    else if (va.sk == 1)
        singleInto(o, va.p, n, [=](double v) { return f(v, c); });
    else
        singleInto(o, vb.p, n, [=](double v) { return f(c, v); });
}

// The mon of a result, f of A's mon.
template <typename F> void monOfSingle(Field& out, const Field& a, F f) {
    if (a.isConstant()) {
        out.fill(f(a.constant()));
        return;
    }
    const double* p = a.perPointData();
    double* o = out.overwrite();
    singleInto(o, p, a.size(), f);
}

// Gives C A's sizes (resized: kept records keep their contents, new ones are zero), type
// words and coordinates (shared with A). False when C's points cannot be resized.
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
    c.x = a.x;
    c.y = a.y;
    c.lt = a.lt;
    return true;
}

// A new C of A's sizes and type words, sharing A's coordinates, with mon 1 (what the rules
// that keep mon leave in a new spectrum) and moniteur.
std::unique_ptr<spectre> newResult(const spectre& a, const std::string& name, double moniteur) {
    auto c = std::make_unique<spectre>();
    c->nom = name;
    c->nx = a.nx;
    c->ny = a.ny;
    c->nz = a.nz;
    c->typX = a.typX;
    c->typY = a.typY;
    c->typZ = a.typZ;
    c->moniteur = moniteur;
    c->x = a.x;
    c->y = a.y;
    c->lt = a.lt;
    c->mon.assign(static_cast<std::size_t>(std::max(a.nx, 0)),
                  static_cast<std::size_t>(std::max(a.ny, 0)),
                  static_cast<std::size_t>(std::max(a.nz, 0)), 1.0);
    return c;
}

// The per-point arrays a result computes: z, mon when it is computed per point, and the
// variance when the operands have one.
int newArrays(MonRule rule, const spectre& a, const spectre* b) {
    const bool perPoint = a.mon.perPoint() || (b && b->mon.perPoint());
    const bool computed = rule == MonRule::Sum || rule == MonRule::Product ||
                          rule == MonRule::Scaled || rule == MonRule::Divided;
    const bool variance = a.hasVariance() && (!b || b->hasVariance());
    return 1 + (computed && perPoint) + variance;
}

// C's variance from A's and B's; none unless both have one. Written before C's z: C may be
// A or B, whose values the rules read.
void pairVariance(spectre& c, const spectre& a, const spectre& b, VarianceOf rule) {
    if (!a.hasVariance() || !b.hasVariance()) {
        c.variance.clear();
        return;
    }
    const std::size_t n = a.size();
    const double *az = a.z.data(), *bz = b.z.data();
    const double *av = a.variance.data(), *bv = b.variance.data();
    double* cv = c.variance.overwrite(n);
    if (rule == VarianceOf::Product)
        storeAll(cv, n,
                 [=](std::size_t k) { return propagate::product(az[k], av[k], bz[k], bv[k]); });
    else if (rule == VarianceOf::Quotient)
        storeAll(cv, n,
                 [=](std::size_t k) { return propagate::quotient(az[k], av[k], bz[k], bv[k]); });
    else
        pairInto(cv, av, bv, n, propagate::sum);
}

// C's variance from A's with the number s; none when A has none.
void singleVariance(spectre& c, const spectre& a, double s, VarianceOf rule) {
    if (!a.hasVariance()) {
        c.variance.clear();
        return;
    }
    if (rule == VarianceOf::Copy) {
        if (&c != &a) c.variance = a.variance;
        return;
    }
    const std::size_t n = a.size();
    const double *az = a.z.data(), *av = a.variance.data();
    double* cv = c.variance.overwrite(n);
    if (rule == VarianceOf::SquareRoot)
        storeAll(cv, n, [=](std::size_t k) { return propagate::squareRoot(az[k], av[k]); });
    else if (rule == VarianceOf::Divided)
        singleInto(cv, av, n, [d = s * s](double v) { return v / d; });
    else
        singleInto(cv, av, n, [s](double v) { return propagate::scaled(s, v); });
}

template <typename Z>
void pairFields(spectre& c, const spectre& a, const spectre& b, const Rule<Z>& r) {
    const std::size_t n = a.size();
    pairVariance(c, a, b, r.variance);
    const double *az = a.z.data(), *bz = b.z.data();
    pairInto(c.z.overwrite(n), az, bz, n, r.z);
    if (r.mon == MonRule::Sum) monOfPair(c.mon, a.mon, b.mon, kSum);
    if (r.mon == MonRule::Product) monOfPair(c.mon, a.mon, b.mon, kProduct);
}

template <typename Z> void singleFields(spectre& c, const spectre& a, double s, const Rule<Z>& r) {
    const std::size_t n = a.size();
    singleVariance(c, a, s, r.variance);
    const double* az = a.z.data();
    singleInto(c.z.overwrite(n), az, n, r.z);
    if (r.mon == MonRule::Copy && &c != &a) c.mon = a.mon;
    if (r.mon == MonRule::Scaled) monOfSingle(c.mon, a.mon, [s](double v) { return s * v; });
    if (r.mon == MonRule::Divided) monOfSingle(c.mon, a.mon, [s](double v) { return v / s; });
}

template <typename Z>
std::unique_ptr<spectre> newPairResult(const spectre& a, const spectre& b, const std::string& name,
                                       const Rule<Z>& r) {
    requireMemoryFor(a.nx, a.ny, a.nz, newArrays(r.mon, a, &b));
    auto c = newResult(a, name, moniteurOf(r.moniteur, a.moniteur, b.moniteur, 0, 0));
    try {
        pairFields(*c, a, b, r);
    } catch (const std::bad_alloc&) {
        throw MemoryError(a.nx, a.ny, a.nz);
    }
    return c;
}

template <typename Z>
std::unique_ptr<spectre> newSingleResult(const spectre& a, double s, const std::string& name,
                                         const Rule<Z>& r) {
    requireMemoryFor(a.nx, a.ny, a.nz, newArrays(r.mon, a, nullptr));
    auto c = newResult(a, name, moniteurOf(r.moniteur, a.moniteur, 0, s, 0));
    try {
        singleFields(*c, a, s, r);
    } catch (const std::bad_alloc&) {
        throw MemoryError(a.nx, a.ny, a.nz);
    }
    return c;
}

template <typename Z>
bool overwritePair(spectre& c, const spectre& a, const spectre& b, const Rule<Z>& r) {
    // Read before C is written: C may be A or B.
    const double moniteur = moniteurOf(r.moniteur, a.moniteur, b.moniteur, 0, c.moniteur);
    if (!prepareResult(c, a)) return false;
    try {
        pairFields(c, a, b, r);
    } catch (const std::bad_alloc&) {
        return false;
    }
    c.moniteur = moniteur;
    return true;
}

template <typename Z>
bool overwriteSingle(spectre& c, const spectre& a, double s, const Rule<Z>& r) {
    const double moniteur = moniteurOf(r.moniteur, a.moniteur, 0, s, c.moniteur);
    if (!prepareResult(c, a)) return false;
    try {
        singleFields(c, a, s, r);
    } catch (const std::bad_alloc&) {
        return false;
    }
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
