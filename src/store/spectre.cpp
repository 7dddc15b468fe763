#include "store/spectre.h"

#include "common/encoding.h"
#include "store/fields.h"
#include "store/planestats.h"

#include <algorithm>
#include <cstring>
#include <iterator>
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
    touch();
    mon[n] = p.mon;
    x[n] = p.x;
    y[n] = p.y;
    lt[n] = p.lt;
    z[n] = p.z;
}

void spectre::resize(std::int32_t newNx, std::int32_t newNy, std::int32_t newNz) {
    if (!validSizes(newNx, newNy, newNz)) throw std::length_error("invalid spectrum sizes");
    const std::size_t count = static_cast<std::size_t>(newNx) * newNy * newNz;
    const std::size_t oldCount =
        static_cast<std::size_t>(std::max(nx, 0)) * std::max(ny, 0) * std::max(nz, 0);
    std::vector<double>* fields[] = {&mon, &x, &y, &lt, &z};
    const bool sameLayout = newNy == ny && newNz == nz;
    const bool fits =
        std::all_of(std::begin(fields), std::end(fields),
                    [&](const std::vector<double>* f) { return f->capacity() >= count; });
    if (sameLayout && fits) {
        // No allocation, so nothing can fail: the kept points stay where they are.
        for (auto* f : fields) f->resize(count, 0.0);
    } else {
        // The new arrays are all made before any is swapped in, so a failed allocation
        // leaves the spectrum as it was.
        requireMemoryFor(newNx, newNy, newNz);
        std::vector<double> next[5];
        const int ci = std::min(nx, newNx), cj = std::min(ny, newNy), ck = std::min(nz, newNz);
        buildArrays(5, count, newNx, newNy, newNz, [&](int n) {
            const std::vector<double>& f = *fields[n];
            std::vector<double>& out = next[n];
            reserveValues(out, count);
            if (f.size() != oldCount) {
                out.insert(out.end(), count, 0.0);
            } else if (sameLayout) {
                const std::size_t kept = std::min(oldCount, count);
                out.insert(out.end(), f.begin(), f.begin() + static_cast<std::ptrdiff_t>(kept));
                out.insert(out.end(), count - kept, 0.0);
            } else {
                out.insert(out.end(), count, 0.0);
                for (int i = 0; i < ci; ++i)
                    for (int j = 0; j < cj; ++j) {
                        const double* src = f.data() + index(i, j, 0);
                        double* dst =
                            out.data() + (static_cast<std::size_t>(i) * newNy + j) * newNz;
                        std::copy(src, src + ck, dst);
                    }
            }
        });
        for (int n = 0; n < 5; ++n) fields[n]->swap(next[n]);
    }
    nx = newNx;
    ny = newNy;
    nz = newNz;
    touch();
}

void spectre::reset() {
    std::vector<double>* fields[] = {&mon, &x, &y, &lt, &z};
    parallelTasks(
        5, [&](int n) { std::fill(fields[n]->begin(), fields[n]->end(), n == 0 ? 1.0 : 0.0); },
        5 * size());
    curi = curj = curk = 0;
    touch();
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
