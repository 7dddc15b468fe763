#include "store/spectre.h"

#include "common/encoding.h"
#include "store/planestats.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <stdexcept>

namespace kestrel {

std::string expcond::name() const {
    const std::size_t n = std::min<std::size_t>(nameLength, sizeof nameBytes);
    return cp1252ToUtf8(std::string_view(nameBytes, n));
}

void expcond::setName(const std::string& utf8) {
    std::string bytes = utf8ToCp1252(utf8);
    // CP1252 uses one byte per character, so cutting an overlong name here never splits a
    // character.
    if (bytes.size() > sizeof nameBytes) bytes.resize(sizeof nameBytes);
    std::memset(nameBytes, 0, sizeof nameBytes);
    std::memcpy(nameBytes, bytes.data(), bytes.size());
    nameLength = static_cast<std::uint8_t>(bytes.size());
}

bool spectre::validSizes(std::int64_t nx, std::int64_t ny, std::int64_t nz) {
    if (nx < 0 || ny < 0 || nz < 0) return false;
    if (nx == 0 || ny == 0 || nz == 0) return true;
    // Dividing the limit avoids overflow in the products: with a limit of 10, 3 x 3 passes since 3
    // <= 10 / 3 = 3, while 4 x 3 fails.
    return nx <= kMaxPoints / ny && nx * ny <= kMaxPoints / nz;
}

std::size_t spectre::heldBytes() const {
    return mon.heldBytes() + x.heldBytes() + y.heldBytes() + lt.heldBytes() + z.heldBytes() +
           variance.heldBytes();
}

pointspectre spectre::point(int i, int j, int k) const {
    const std::size_t n = index(i, j, k);
    return {mon[n], x[n], y[n], lt[n], z[n]};
}

void spectre::setPoint(int i, int j, int k, const pointspectre& p) {
    const std::size_t n = index(i, j, k);
    mon.set(n, p.mon);
    x.set(n, p.x);
    y.set(n, p.y);
    lt.set(n, p.lt);
    z.write()[n] = p.z;
    // The record holds no variance: the point's new value has none known.
    if (hasVariance()) variance.write()[n] = std::numeric_limits<double>::quiet_NaN();
}

namespace {

// z of an onx x ony x onz spectrum laid out for nx x ny x nz: values kept at the same
// (i, j, k), new points `added`. Memory stays shared where the kept values lead the array.
Values resizedValues(const Values& z, std::size_t onx, std::size_t ony, std::size_t onz,
                     std::size_t nx, std::size_t ny, std::size_t nz, double added = 0.0) {
    Values out = z;
    const std::size_t n = nx * ny * nz;
    if (ony == ny && onz == nz) {
        const std::size_t kept = out.size();
        out.resize(n);
        if (n > kept && added != 0.0) {
            double* to = out.write();
            std::fill(to + kept, to + n, added);
        }
        return out;
    }
    out.assign(n, added);
    const std::size_t ci = std::min(onx, nx), cj = std::min(ony, ny), ck = std::min(onz, nz);
    if (ci * cj * ck == 0) return out;
    double* to = out.write();
    for (std::size_t i = 0; i < ci; ++i)
        for (std::size_t j = 0; j < cj; ++j)
            std::copy_n(z.data() + (i * ony + j) * onz, ck, to + (i * ny + j) * nz);
    return out;
}

} // namespace

void spectre::resize(std::int32_t newNx, std::int32_t newNy, std::int32_t newNz, double addedMon) {
    if (!validSizes(newNx, newNy, newNz)) throw std::length_error("invalid spectrum sizes");
    if (newNx == nx && newNy == ny && newNz == nz) return;
    const auto ni = static_cast<std::size_t>(newNx), nj = static_cast<std::size_t>(newNy),
               nk = static_cast<std::size_t>(newNz);
    // The fields held per point stay so; the others take no memory worth checking.
    int perPointArrays = 1 + hasVariance();
    for (const Field* f : {&mon, &x, &y, &lt}) perPointArrays += f->perPoint();
    requireMemoryFor(newNx, newNy, newNz, perPointArrays);
    // The new fields are all made before any is swapped in, so a failed allocation leaves
    // the spectrum as it was.
    try {
        Field m = mon, fx = x, fy = y, flt = lt;
        m.resize(ni, nj, nk, addedMon);
        fx.resize(ni, nj, nk);
        fy.resize(ni, nj, nk);
        flt.resize(ni, nj, nk);
        const auto onx = static_cast<std::size_t>(std::max(nx, 0)),
                   ony = static_cast<std::size_t>(std::max(ny, 0)),
                   onz = static_cast<std::size_t>(std::max(nz, 0));
        Values fz = resizedValues(z, onx, ony, onz, ni, nj, nk);
        Values fv;
        if (hasVariance())
            fv = resizedValues(variance, onx, ony, onz, ni, nj, nk,
                               std::numeric_limits<double>::quiet_NaN());
        mon = std::move(m);
        x = std::move(fx);
        y = std::move(fy);
        lt = std::move(flt);
        z = std::move(fz);
        variance = std::move(fv);
    } catch (const std::bad_alloc&) {
        throw MemoryError(newNx, newNy, newNz);
    }
    nx = newNx;
    ny = newNy;
    nz = newNz;
    touch();
}

void spectre::clearTo(std::int32_t newNx, std::int32_t newNy, std::int32_t newNz) {
    if (!validSizes(newNx, newNy, newNz)) throw std::length_error("invalid spectrum sizes");
    requireMemoryFor(newNx, newNy, newNz);
    const auto ni = static_cast<std::size_t>(newNx), nj = static_cast<std::size_t>(newNy),
               nk = static_cast<std::size_t>(newNz);
    try {
        z.assignZeros(ni * nj * nk);
    } catch (const std::bad_alloc&) {
        throw MemoryError(newNx, newNy, newNz);
    }
    variance.clear();
    mon.assign(ni, nj, nk, 1.0);
    x.assign(ni, nj, nk, 0.0);
    y.assign(ni, nj, nk, 0.0);
    lt.assign(ni, nj, nk, 0.0);
    nx = newNx;
    ny = newNy;
    nz = newNz;
    curi = curj = curk = 0;
    touch();
}

void spectre::reset() {
    mon.fill(1.0);
    x.fill(0.0);
    y.fill(0.0);
    lt.fill(0.0);
    z.assignZeros(z.size());
    variance.clear();
    curi = curj = curk = 0;
    touch();
}

spectre spectre::forReading(const spectre& s) {
    spectre c;
    c.nx = s.nx;
    c.ny = s.ny;
    c.nz = s.nz;
    c.nom = s.nom;
    c.com = s.com;
    c.typX = s.typX;
    c.typY = s.typY;
    c.typZ = s.typZ;
    c.moniteur = s.moniteur;
    c.curi = s.curi;
    c.curj = s.curj;
    c.curk = s.curk;
    c.conds = s.conds;
    c.mon = Field(s.mon, ForReading{});
    c.x = Field(s.x, ForReading{});
    c.y = Field(s.y, ForReading{});
    c.lt = Field(s.lt, ForReading{});
    c.z = Values(s.z, ForReading{});
    c.variance = Values(s.variance, ForReading{});
    c.version_ = s.version_;
    return c;
}

void spectre::compact() {
    mon.compact();
    x.compact();
    y.compact();
    lt.compact();
}

std::pair<double, double> spectre::minMax() const {
    if (z.empty() || nx <= 0 || ny <= 0 || nz <= 0) return {0.0, 0.0};
    const PlaneRange r = planeRange(*this, static_cast<std::size_t>(nx) * ny);
    return {r.min, r.max};
}

double spectre::total() const {
    return blockedSum(z.data(), z.size());
}

int spectre::conditionIndex(const std::string& name) const {
    // Searching backwards makes the last of several equal names win; case matters.
    for (int n = nbcond() - 1; n >= 0; --n)
        if (conds[n].name() == name) return n;
    return -1;
}

void spectre::setCondition(const std::string& name, double value) {
    int n = conditionIndex(name);
    if (n < 0) {
        expcond c;
        c.setName(name);
        conds.push_back(c);
        n = nbcond() - 1;
    }
    conds[n].value = value;
    touch();
}

} // namespace kestrel
