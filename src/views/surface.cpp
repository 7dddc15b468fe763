#include "views/surface.h"

#include "common/numbers.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestrel {

namespace {

// Gauge positions are ints: values beyond their range are held at its ends.
int gaugeValue(double v) {
    const std::int64_t r = roundEven(v);
    return static_cast<int>(std::clamp<std::int64_t>(r, std::numeric_limits<int>::min(),
                                                     std::numeric_limits<int>::max()));
}

// A sampling count never exceeds this, so a wild range cannot make a loop run forever.
constexpr double kMaxSamples = 1e8;

} // namespace

double SamplingScale::first() const {
    if (!(step > 0)) return origin;
    return origin + std::ceil((min - origin) / step - 1e-9) * step;
}

int SamplingScale::count() const {
    if (!(step > 0) || !(max >= min)) return 0;
    const double n = std::floor((max - first()) / step + 1e-9) + 1;
    if (!(n > 0)) return 0;
    return static_cast<int>(std::min(n, kMaxSamples));
}

void surfaceGaugeRanges(const spectre& s, SurfaceLayout& layout) {
    layout.nx = s.nx;
    layout.ny = s.ny;
    const auto [vmin, vmax] = s.minMax();
    layout.vmin = vmin;
    layout.vmax = vmax;
    layout.xGaugeMax = std::max(s.nx - 1, 0);
    layout.yGaugeMax = std::max(s.ny - 1, 0);
    layout.zGaugeMin = gaugeValue(vmin);
    layout.zGaugeMax = gaugeValue(vmax);
}

SurfaceLayout surfaceLayout(const spectre& s, const SurfaceOffsets& off) {
    SurfaceLayout l;
    surfaceGaugeRanges(s, l);
    const double nx = l.nx, ny = l.ny;
    l.heightX = {-double(off.x), nx - off.x - 1, nx / 2, 1};
    l.heightY = {-double(off.y), ny - off.y - 1, ny / 2, 1};
    // A flat spectrum has no Z extent: it is drawn as if its values spanned one unit.
    const double range = l.vmax > l.vmin ? l.vmax - l.vmin : 1;
    l.scale = {nx > 0 ? 1 / nx : 1, ny > 0 ? 1 / ny : 1, 1 / range};

    l.gridXYx = {-double(off.x), nx - off.x - 1, 0, kGridStep};
    l.gridXYy = {-double(off.y), ny - off.y - 1, 0, kGridStep};
    const SamplingScale z{l.vmin - off.z, l.vmax - off.z, 0, 1};
    l.gridYZy = l.gridXYy;
    l.gridYZz = z;
    l.gridXZx = l.gridXYx;
    l.gridXZz = z;
    return l;
}

ColourRamp colourRampOf(const SurfaceLayout& layout, const SurfaceOffsets& offsets) {
    return {layout.vmin - offsets.z, layout.vmax - offsets.z};
}

SurfaceSample surfaceHeight(const spectre& s, const SurfaceOffsets& off, double x, double y,
                            const ColourRamp& ramp) {
    const std::int64_t i = roundEven(x + off.x);
    const std::int64_t j = roundEven(y + off.y);
    SurfaceSample out;
    if (i >= 0 && i < s.nx && j >= 0 && j < s.ny && s.nz > 0 &&
        s.z.size() == static_cast<std::size_t>(s.nx) * s.ny * s.nz)
        out.height = s.z[s.index(int(i), int(j))] - off.z;
    const double extent = ramp.high - ramp.low;
    const double t = extent > 0 && std::isfinite(extent) ? (out.height - ramp.low) / extent : 0.5;
    out.colour = {t, 0, 1 - t, 1};
    return out;
}

namespace {

// Sample numbers 0, stride, 2 * stride, ... and always the last one.
std::vector<int> decimatedSamples(int count, int maxSamples) {
    std::vector<int> picks;
    if (count <= 0) return picks;
    const int stride = std::max(1, (count + maxSamples - 1) / std::max(maxSamples, 1));
    for (int k = 0; k < count; k += stride) picks.push_back(k);
    if (picks.back() != count - 1) picks.push_back(count - 1);
    return picks;
}

float clamp01(double v) {
    return static_cast<float>(std::clamp(v, 0.0, 1.0));
}

} // namespace

HeightFieldMesh buildHeightField(const SamplingScale& xs, const SamplingScale& ys,
                                 const Vec3& scale, const HeightCallback& height,
                                 int maxSamplesPerSide) {
    HeightFieldMesh m;
    const std::vector<int> cols = decimatedSamples(xs.count(), maxSamplesPerSide);
    const std::vector<int> rows = decimatedSamples(ys.count(), maxSamplesPerSide);
    m.columns = static_cast<int>(cols.size());
    m.rows = static_cast<int>(rows.size());
    const std::size_t n = std::size_t(m.columns) * m.rows;
    m.positions.resize(n * 3);
    m.normals.resize(n * 3);
    m.colours.resize(n * 4);

    for (int r = 0; r < m.rows; ++r) {
        const double y = ys.at(rows[r]);
        for (int c = 0; c < m.columns; ++c) {
            const double x = xs.at(cols[c]);
            const SurfaceSample s = height(x, y);
            const std::size_t v = std::size_t(r) * m.columns + c;
            m.positions[v * 3] = static_cast<float>(x * scale.x);
            m.positions[v * 3 + 1] = static_cast<float>(y * scale.y);
            m.positions[v * 3 + 2] = static_cast<float>(s.height * scale.z);
            m.colours[v * 4] = clamp01(s.colour.r);
            m.colours[v * 4 + 1] = clamp01(s.colour.g);
            m.colours[v * 4 + 2] = clamp01(s.colour.b);
            m.colours[v * 4 + 3] = clamp01(s.colour.a);
        }
    }

    // Normals from the neighbouring vertices (one-sided at the edges).
    const float* p = m.positions.data();
    for (int r = 0; r < m.rows; ++r) {
        const int r0 = std::max(r - 1, 0), r1 = std::min(r + 1, m.rows - 1);
        for (int c = 0; c < m.columns; ++c) {
            const int c0 = std::max(c - 1, 0), c1 = std::min(c + 1, m.columns - 1);
            const float* a = p + (std::size_t(r) * m.columns + c0) * 3;
            const float* b = p + (std::size_t(r) * m.columns + c1) * 3;
            const float* d = p + (std::size_t(r0) * m.columns + c) * 3;
            const float* e = p + (std::size_t(r1) * m.columns + c) * 3;
            const double ux = b[0] - a[0], uz = b[2] - a[2];
            const double vy = e[1] - d[1], vz = e[2] - d[2];
            // (ux, 0, uz) x (0, vy, vz); a single row or column keeps the normal upright.
            double nx = ux != 0 && vy != 0 ? -uz * vy : 0;
            double ny = ux != 0 && vy != 0 ? -ux * vz : 0;
            double nz = ux != 0 && vy != 0 ? ux * vy : 1;
            const double len = std::sqrt(nx * nx + ny * ny + nz * nz);
            if (!(len > 0) || !std::isfinite(len))
                nx = 0, ny = 0, nz = 1;
            else
                nx /= len, ny /= len, nz /= len;
            float* out = m.normals.data() + (std::size_t(r) * m.columns + c) * 3;
            out[0] = float(nx), out[1] = float(ny), out[2] = float(nz);
        }
    }

    if (m.columns >= 2 && m.rows >= 2) {
        m.indices.reserve(std::size_t(m.columns - 1) * (m.rows - 1) * 6);
        for (int r = 0; r + 1 < m.rows; ++r)
            for (int c = 0; c + 1 < m.columns; ++c) {
                const std::uint32_t v00 = std::uint32_t(r) * m.columns + c;
                const std::uint32_t v10 = v00 + 1;
                const std::uint32_t v01 = v00 + m.columns;
                const std::uint32_t v11 = v01 + 1;
                // Counter-clockwise seen from +Z.
                m.indices.insert(m.indices.end(), {v00, v10, v11, v00, v11, v01});
            }
    }
    return m;
}

std::vector<double> gridLinePositions(const SamplingScale& s, int maxLines) {
    SamplingScale wide = s;
    const int count = s.count();
    if (count > maxLines) wide.step = s.step * std::ceil(double(count) / maxLines);
    std::vector<double> lines;
    const int n = wide.count();
    lines.reserve(n);
    for (int k = 0; k < n; ++k) lines.push_back(wide.at(k));
    return lines;
}

OrbitCamera::OrbitCamera() : distance_(std::sqrt(8.0)), elevation_(45), azimuth_(-90) {}

Vec3 OrbitCamera::position() const {
    constexpr double kDeg = 3.14159265358979323846 / 180;
    const double ce = std::cos(elevation_ * kDeg), se = std::sin(elevation_ * kDeg);
    return {distance_ * ce * std::cos(azimuth_ * kDeg), distance_ * ce * std::sin(azimuth_ * kDeg),
            distance_ * se};
}

void OrbitCamera::moveAroundTarget(double pitch, double turn) {
    // Held short of the poles, where the Z-up view would flip over.
    elevation_ = std::clamp(elevation_ + pitch, -89.0, 89.0);
    azimuth_ = std::fmod(azimuth_ + turn, 360.0);
}

void OrbitCamera::adjustDistance(double ratio) {
    if (ratio > 0 && std::isfinite(ratio)) distance_ = std::clamp(distance_ * ratio, 1e-3, 1e4);
}

double wheelZoomRatio(int delta) {
    return std::pow(1.1, delta / 120.0);
}

} // namespace kestrel
