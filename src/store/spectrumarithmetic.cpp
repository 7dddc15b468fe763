#include "store/spectrumarithmetic.h"

#include "common/parallel.h"

#include <cmath>

namespace kestrel {

namespace {

// out[k] = f(a[k]) for the n points, shared among threads for large spectra.
template <typename F> void fill(double* out, const double* a, std::size_t n, F f) {
    storeAll(out, n, [=](std::size_t k) { return f(a[k]); });
}

template <typename F> void fill(double* out, const double* a, const double* b, std::size_t n, F f) {
    storeAll(out, n, [=](std::size_t k) { return f(a[k], b[k]); });
}

void copyField(double* out, const double* a, std::size_t n) {
    fill(out, a, n, [](double v) { return v; });
}

void fillWith(double* out, std::size_t n, double value) {
    storeAll(out, n, [=](std::size_t) { return value; });
}

// A new spectrum of A's sizes with A's type words and coordinates; z and mon are the caller's.
std::unique_ptr<spectre> resultLike(const spectre& a, const std::string& name) {
    auto c = std::make_unique<spectre>();
    c->nom = name;
    c->resize(a.nx, a.ny, a.nz);
    c->typX = a.typX;
    c->typY = a.typY;
    c->typZ = a.typZ;
    const std::size_t n = c->size();
    copyField(c->x.data(), a.x.data(), n);
    copyField(c->y.data(), a.y.data(), n);
    copyField(c->lt.data(), a.lt.data(), n);
    return c;
}

} // namespace

std::unique_ptr<spectre> combineSpectra(const spectre& a, const spectre& b, ArithmeticOp op,
                                        const std::string& name) {
    if (a.nx != b.nx || a.ny != b.ny || a.nz != b.nz) return nullptr;
    auto c = resultLike(a, name);
    const std::size_t n = c->size();
    double* z = c->z.data();
    double* mon = c->mon.data();
    const double *az = a.z.data(), *bz = b.z.data(), *am = a.mon.data(), *bm = b.mon.data();
    switch (op) {
    case ArithmeticOp::Add:
        fill(z, az, bz, n, [](double x, double y) { return x + y; });
        fill(mon, am, bm, n, [](double x, double y) { return x + y; });
        c->moniteur = a.moniteur + b.moniteur;
        break;
    case ArithmeticOp::Subtract:
        fill(z, az, bz, n, [](double x, double y) { return x - y; });
        fillWith(mon, n, 1.0);
        c->moniteur = a.moniteur;
        break;
    case ArithmeticOp::Multiply:
        fill(z, az, bz, n, [](double x, double y) { return x * y; });
        fill(mon, am, bm, n, [](double x, double y) { return x * y; });
        c->moniteur = a.moniteur;
        break;
    case ArithmeticOp::Divide:
        fill(z, az, bz, n,
             [](double x, double y) { return y == 0 || std::isnan(y) ? 0.0 : x / y; });
        fillWith(mon, n, 1.0);
        c->moniteur = a.moniteur;
        break;
    }
    return c;
}

std::unique_ptr<spectre> combineScalar(const spectre& a, double s, ArithmeticOp op,
                                       const std::string& name) {
    if (op == ArithmeticOp::Divide && (s == 0 || std::isnan(s))) return nullptr;
    auto c = resultLike(a, name);
    const std::size_t n = c->size();
    double* z = c->z.data();
    double* mon = c->mon.data();
    const double *az = a.z.data(), *am = a.mon.data();
    switch (op) {
    case ArithmeticOp::Add:
        fill(z, az, n, [s](double v) { return v + s; });
        copyField(mon, am, n);
        c->moniteur = a.moniteur;
        break;
    case ArithmeticOp::Subtract:
        fill(z, az, n, [s](double v) { return v - s; });
        copyField(mon, am, n);
        break;
    case ArithmeticOp::Multiply:
        fill(z, az, n, [s](double v) { return v * s; });
        fill(mon, am, n, [s](double v) { return s * v; });
        c->moniteur = s * a.moniteur;
        break;
    case ArithmeticOp::Divide:
        fill(z, az, n, [s](double v) { return v / s; });
        fill(mon, am, n, [s](double v) { return v / s; });
        c->moniteur = a.moniteur / s;
        break;
    }
    return c;
}

std::unique_ptr<spectre> squareRootOf(const spectre& a, const std::string& name) {
    auto c = resultLike(a, name);
    const std::size_t n = c->size();
    fill(c->z.data(), a.z.data(), n, [](double v) { return std::sqrt(v); });
    copyField(c->mon.data(), a.mon.data(), n);
    return c;
}

} // namespace kestrel
