#include "store/spectre.h"

#include "common/encoding.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <stdexcept>

namespace kestrel {

std::string expcond::name() const {
    const std::size_t n = std::min<std::size_t>(nameLength, sizeof nameBytes);
    return cp1252ToUtf8(std::string_view(nameBytes, n));
}

void expcond::setName(const std::string& utf8) {
    std::string bytes = utf8ToCp1252(utf8);
    if (bytes.size() > sizeof nameBytes) bytes.resize(sizeof nameBytes);
    std::memset(nameBytes, 0, sizeof nameBytes);
    std::memcpy(nameBytes, bytes.data(), bytes.size());
    nameLength = static_cast<std::uint8_t>(bytes.size());
}

bool spectre::validSizes(std::int64_t nx, std::int64_t ny, std::int64_t nz) {
    if (nx < 0 || ny < 0 || nz < 0) return false;
    if (nx == 0 || ny == 0 || nz == 0) return true;
    return nx <= kMaxPoints / ny && nx * ny <= kMaxPoints / nz;
}

pointspectre spectre::point(int i, int j, int k) const {
    const std::size_t n = index(i, j, k);
    return {mon[n], x[n], y[n], lt[n], z[n]};
}

void spectre::setPoint(int i, int j, int k, const pointspectre& p) {
    const std::size_t n = index(i, j, k);
    mon[n] = p.mon;
    x[n] = p.x;
    y[n] = p.y;
    lt[n] = p.lt;
    z[n] = p.z;
}

void spectre::resize(std::int32_t newNx, std::int32_t newNy, std::int32_t newNz) {
    if (!validSizes(newNx, newNy, newNz)) throw std::length_error("invalid spectrum sizes");
    const std::size_t count = static_cast<std::size_t>(newNx) * newNy * newNz;
    if (newNy == ny && newNz == nz) {
        // Same row layout: the kept points stay where they are.
        for (auto* f : {&mon, &x, &y, &lt, &z}) f->resize(count, 0.0);
    } else {
        const int ci = std::min(nx, newNx), cj = std::min(ny, newNy), ck = std::min(nz, newNz);
        for (auto* f : {&mon, &x, &y, &lt, &z}) {
            std::vector<double> next(count, 0.0);
            for (int i = 0; i < ci; ++i)
                for (int j = 0; j < cj; ++j) {
                    const double* src = f->data() + index(i, j, 0);
                    double* dst = next.data() + (static_cast<std::size_t>(i) * newNy + j) * newNz;
                    std::copy(src, src + ck, dst);
                }
            f->swap(next);
        }
    }
    nx = newNx;
    ny = newNy;
    nz = newNz;
}

void spectre::reset() {
    std::fill(mon.begin(), mon.end(), 1.0);
    for (auto* f : {&x, &y, &lt, &z}) std::fill(f->begin(), f->end(), 0.0);
    curi = curj = curk = 0;
}

std::pair<double, double> spectre::minMax() const {
    if (z.empty()) return {0.0, 0.0};
    double lo = z[0], hi = z[0];
    for (int i = 0; i < nx; ++i)
        for (int j = 0; j < ny; ++j) {
            const double v = z[index(i, j, 0)];
            if (lo > v) lo = v;
            if (hi < v) hi = v;
        }
    return {lo, hi};
}

double spectre::total() const {
    return std::accumulate(z.begin(), z.end(), 0.0);
}

int spectre::conditionIndex(const std::string& name) const {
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
}

} // namespace kestrel
