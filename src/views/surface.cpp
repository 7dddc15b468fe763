#include "views/surface.h"

#include "common/numbers.h"
#include "common/parallel.h"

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

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// (hi - lo) / step / parts for finite bounds, also where the difference itself would
// overflow.
double stepsBetween(double lo, double hi, double step, double parts = 1) {
    const double n = (hi - lo) / step / parts;
    return std::isfinite(n) ? n : (hi / 2 - lo / 2) / step / parts * 2;
}

} // namespace

double SamplingScale::first() const {
    if (!(step > 0)) return origin;
    return origin + std::ceil((min - origin) / step - 1e-9) * step;
}

double SamplingScale::at(int k) const {
    const double f = first(), v = f + k * step;
    // k * step alone may overflow across a range wider than the largest double.
    return std::isfinite(v) ? v : (f / 2 + k * (step / 2)) * 2;
}

int SamplingScale::count() const {
    if (!(step > 0) || !std::isfinite(step) || !std::isfinite(min) || !std::isfinite(max) ||
        !std::isfinite(origin) || !(max >= min))
        return 0;
    const double f = first();
    if (!std::isfinite(f)) return 0;
    const double n = std::floor(stepsBetween(f, max, step) + 1e-9) + 1;
    if (!(n > 0)) return 0;
    return static_cast<int>(std::min(n, kMaxSamples));
}

double inverseExtent(double lo, double hi) {
    if (!(hi > lo)) return 1;
    const double d = hi - lo;
    const double r = std::isfinite(d) ? 1 / d : 0.5 / (hi / 2 - lo / 2);
    return std::isfinite(r) ? r : std::numeric_limits<double>::max();
}

float sceneCoordinate(double v) {
    constexpr double kLimit = 1e4;
    if (std::isnan(v)) return 0;
    return static_cast<float>(std::clamp(v, -kLimit, kLimit));
}

SurfaceLayout surfaceLayout(const spectre& s, const ZCensus& census, const SurfaceOffsets& off) {
    SurfaceLayout l;
    l.nx = s.nx;
    l.ny = s.ny;
    l.vmin = census.finite > 0 ? census.min : 0;
    l.vmax = census.finite > 0 ? census.max : 0;
    l.nan = census.nan;
    l.positiveInf = census.positiveInf;
    l.negativeInf = census.negativeInf;
    l.xGaugeMax = std::max(s.nx - 1, 0);
    l.yGaugeMax = std::max(s.ny - 1, 0);
    l.zGaugeMin = gaugeValue(l.vmin);
    l.zGaugeMax = gaugeValue(l.vmax);

    const double nx = l.nx, ny = l.ny;
    l.heightX = {-double(off.x), nx - off.x - 1, nx / 2, 1};
    l.heightY = {-double(off.y), ny - off.y - 1, ny / 2, 1};
    l.scale = {nx > 0 ? 1 / nx : 1, ny > 0 ? 1 / ny : 1, inverseExtent(l.vmin, l.vmax)};

    l.gridXYx = {-double(off.x), nx - off.x - 1, 0, kGridStep};
    l.gridXYy = {-double(off.y), ny - off.y - 1, 0, kGridStep};
    // Z lines at whole values of z: with a wider step (a large range) they stay on round
    // values of z rather than of the height.
    const SamplingScale z{l.vmin - off.z, l.vmax - off.z, -double(off.z), 1};
    l.gridYZy = l.gridXYy;
    l.gridYZz = z;
    l.gridXZx = l.gridXYx;
    l.gridXZz = z;
    return l;
}

namespace {

// One axis of the vertex grid: the sample of each vertex and the points [lo, hi] it stands
// for.
struct AxisPool {
    std::vector<double> at;
    std::vector<int> lo, hi;
    int pool = 1;
};

AxisPool poolAxis(const SamplingScale& s, int offset, int n, int maxSamples) {
    AxisPool p;
    const int count = s.count();
    if (count <= 0 || n <= 0) return p;
    // The layout keeps every sample inside the spectrum; the clamp keeps it so regardless.
    const auto pointOf = [&](int k) {
        return static_cast<int>(std::clamp<std::int64_t>(roundEven(s.at(k) + offset), 0, n - 1));
    };
    const int stride = std::max(1, (count + maxSamples - 1) / std::max(maxSamples, 1));
    std::vector<int> picks;
    for (int k = 0; k < count; k += stride) picks.push_back(k);
    if (picks.back() != count - 1) picks.push_back(count - 1);

    const std::size_t m = picks.size();
    p.at.resize(m);
    p.lo.resize(m);
    p.hi.resize(m);
    for (std::size_t v = 0; v < m; ++v) p.at[v] = s.at(picks[v]);
    if (stride == 1) {
        for (std::size_t v = 0; v < m; ++v) p.lo[v] = p.hi[v] = pointOf(picks[v]);
        return p;
    }
    // Each vertex takes the samples up to halfway to its neighbours.
    for (std::size_t v = 0; v < m; ++v) {
        const int firstSample = v == 0 ? 0 : (picks[v - 1] + picks[v]) / 2 + 1;
        const int lastSample = v + 1 == m ? count - 1 : (picks[v] + picks[v + 1]) / 2;
        p.lo[v] = pointOf(firstSample);
        p.hi[v] = pointOf(lastSample);
    }
    // A point no sample shows (odd sizes sample half points, every other one) joins the
    // vertex below it, so that every point between the first and the last is pooled.
    for (std::size_t v = 0; v + 1 < m; ++v) p.hi[v] = std::max(p.hi[v], p.lo[v + 1] - 1);
    for (std::size_t v = 0; v < m; ++v) p.pool = std::max(p.pool, p.hi[v] - p.lo[v] + 1);
    return p;
}

} // namespace

SurfaceGrid surfaceGrid(const spectre& s, const SurfaceLayout& l, const SurfaceOffsets& off,
                        int maxSamplesPerSide) {
    SurfaceGrid g;
    if (s.nx <= 0 || s.ny <= 0 || s.nz <= 0 ||
        s.z.size() < static_cast<std::size_t>(s.nx) * s.ny * s.nz)
        return g;
    const AxisPool px = poolAxis(l.heightX, off.x, s.nx, maxSamplesPerSide);
    const AxisPool py = poolAxis(l.heightY, off.y, s.ny, maxSamplesPerSide);
    g.xs = px.at;
    g.ys = py.at;
    g.poolX = px.pool;
    g.poolY = py.pool;
    const std::size_t columns = g.xs.size(), rows = g.ys.size();
    g.heights.assign(columns * rows, kNaN);

    // Column by column, each point column read along j in memory order: the largest value
    // of each block, NaN taking part only where the whole block is NaN. Columns are pooled
    // apart, on several threads for a large map.
    const std::size_t nz = static_cast<std::size_t>(s.nz);
    const auto poolColumns = [&](std::size_t first, std::size_t end) {
        std::vector<double> best(rows);
        for (std::size_t c = first; c < end; ++c) {
            std::fill(best.begin(), best.end(), kNaN);
            for (int i = px.lo[c]; i <= px.hi[c]; ++i) {
                const double* z = s.z.data() + s.index(i, 0);
                for (std::size_t r = 0; r < rows; ++r) {
                    double m = best[r];
                    for (int j = py.lo[r]; j <= py.hi[r]; ++j) {
                        const double v = z[static_cast<std::size_t>(j) * nz];
                        m = (v > m || m != m) ? v : m;
                    }
                    best[r] = m;
                }
            }
            for (std::size_t r = 0; r < rows; ++r) g.heights[r * columns + c] = best[r];
        }
    };
    parallelRanges(columns, poolColumns, static_cast<std::size_t>(s.nx) * s.ny);

    const double inf = std::numeric_limits<double>::infinity();
    for (double& h : g.heights) {
        if (std::isnan(h)) {
            ++g.missing;
            continue;
        }
        if (h == inf) h = l.vmax;
        if (h == -inf) h = l.vmin;
        h -= off.z;
    }
    return g;
}

ColourRamp colourRampOf(const SurfaceGrid& g) {
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (double h : g.heights) {
        if (std::isnan(h)) continue;
        lo = std::min(lo, h);
        hi = std::max(hi, h);
    }
    if (!(hi >= lo)) return {0, 0};
    return {lo, hi};
}

Rgba rampColour(double height, const ColourRamp& ramp) {
    double t = 0.5;
    if (ramp.high > ramp.low) {
        const double d = ramp.high - ramp.low;
        t = std::isfinite(d) ? (height - ramp.low) / d
                             : (height / 2 - ramp.low / 2) / (ramp.high / 2 - ramp.low / 2);
    }
    if (!std::isfinite(t)) t = 0.5;
    return {t, 0, 1 - t, 1};
}

std::array<std::uint32_t, 256> rampPalette() {
    std::array<std::uint32_t, 256> out{};
    for (int k = 0; k < 256; ++k) {
        const Rgba c = rampColour(k / 255.0, {0, 1});
        const auto byte = [](double v) {
            return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
        };
        out[k] = 0xFF000000u | byte(c.r) << 16 | byte(c.g) << 8 | byte(c.b);
    }
    return out;
}

namespace {

float clamp01(double v) {
    return static_cast<float>(std::clamp(v, 0.0, 1.0));
}

} // namespace

HeightFieldMesh buildHeightField(const SurfaceGrid& g, const Vec3& scale, const ColourRamp& ramp) {
    HeightFieldMesh m;
    m.columns = g.columns();
    m.rows = g.rows();
    const std::size_t n = std::size_t(m.columns) * m.rows;
    if (g.heights.size() != n) return {};
    m.positions.resize(n * 3);
    m.normals.resize(n * 3);
    m.colours.resize(n * 4);

    const auto drawn = [&g](std::size_t v) { return !std::isnan(g.heights[v]); };
    for (int r = 0; r < m.rows; ++r)
        for (int c = 0; c < m.columns; ++c) {
            const std::size_t v = std::size_t(r) * m.columns + c;
            const double h = g.heights[v];
            m.positions[v * 3] = sceneCoordinate(g.xs[c] * scale.x);
            m.positions[v * 3 + 1] = sceneCoordinate(g.ys[r] * scale.y);
            m.positions[v * 3 + 2] = drawn(v) ? sceneCoordinate(h * scale.z) : 0.0f;
            if (!drawn(v)) continue; // never drawn: its colour stays 0
            const Rgba colour = rampColour(h, ramp);
            m.colours[v * 4] = clamp01(colour.r);
            m.colours[v * 4 + 1] = clamp01(colour.g);
            m.colours[v * 4 + 2] = clamp01(colour.b);
            m.colours[v * 4 + 3] = clamp01(colour.a);
        }

    // Normals from the neighbouring vertices that are drawn (one-sided at edges and holes);
    // along an axis without a neighbour the surface counts as level.
    const float* p = m.positions.data();
    for (int r = 0; r < m.rows; ++r)
        for (int c = 0; c < m.columns; ++c) {
            const std::size_t v = std::size_t(r) * m.columns + c;
            const auto at = [&](int rr, int cc) {
                const std::size_t w = std::size_t(rr) * m.columns + cc;
                return p + (drawn(w) ? w : v) * 3;
            };
            const float* a = at(r, std::max(c - 1, 0));
            const float* b = at(r, std::min(c + 1, m.columns - 1));
            const float* d = at(std::max(r - 1, 0), c);
            const float* e = at(std::min(r + 1, m.rows - 1), c);
            double ux = b[0] - a[0], uz = b[2] - a[2];
            double vy = e[1] - d[1], vz = e[2] - d[2];
            if (ux == 0) ux = 1, uz = 0;
            if (vy == 0) vy = 1, vz = 0;
            // (ux, 0, uz) x (0, vy, vz)
            double nx = -uz * vy, ny = -ux * vz, nz = ux * vy;
            const double len = std::sqrt(nx * nx + ny * ny + nz * nz);
            if (!(len > 0) || !std::isfinite(len))
                nx = 0, ny = 0, nz = 1;
            else
                nx /= len, ny /= len, nz /= len;
            float* out = m.normals.data() + v * 3;
            out[0] = float(nx), out[1] = float(ny), out[2] = float(nz);
        }

    if (m.columns >= 2 && m.rows >= 2) {
        m.indices.reserve(std::size_t(m.columns - 1) * (m.rows - 1) * 6);
        const auto triangle = [&](std::uint32_t a, std::uint32_t b, std::uint32_t c) {
            if (drawn(a) && drawn(b) && drawn(c)) m.indices.insert(m.indices.end(), {a, b, c});
        };
        for (int r = 0; r + 1 < m.rows; ++r)
            for (int c = 0; c + 1 < m.columns; ++c) {
                const std::uint32_t v00 = std::uint32_t(r) * m.columns + c;
                const std::uint32_t v10 = v00 + 1;
                const std::uint32_t v01 = v00 + m.columns;
                const std::uint32_t v11 = v01 + 1;
                // Counter-clockwise seen from +Z.
                triangle(v00, v10, v11);
                triangle(v00, v11, v01);
            }
    }
    return m;
}

namespace {

// The smallest 1, 2 or 5 times a power of ten that is at least f (f >= 1).
double niceAtLeast(double f) {
    const double p = std::pow(10.0, std::floor(std::log10(f)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * p >= f * (1 - 1e-12)) return m * p;
    return 10 * p;
}

} // namespace

std::vector<double> gridLinePositions(const SamplingScale& s, int maxLines) {
    std::vector<double> lines;
    if (maxLines <= 0) return lines;
    SamplingScale wide = s;
    int count = s.count();
    if (count > maxLines) {
        wide.step =
            s.step * niceAtLeast(stepsBetween(s.first(), s.max, s.step, std::max(1, maxLines - 1)));
        count = std::min(wide.count(), maxLines);
    }
    lines.reserve(count);
    for (int k = 0; k < count; ++k) lines.push_back(wide.at(k));
    return lines;
}

std::vector<ZScaleMark> zScaleMarks(const SurfaceLayout& l, const SurfaceOffsets& off,
                                    int maxLabels, char separator) {
    std::vector<ZScaleMark> marks;
    const auto mark = [&](double value, std::string text) {
        marks.push_back({value - off.z, std::move(text)});
    };
    if (!(l.vmax > l.vmin)) {
        mark(l.vmin, tickText(l.vmin, separator));
        return marks;
    }
    for (const ScaleTick& t : colourBarTicks(l.vmin, l.vmax, false, maxLabels, separator))
        if (!t.text.empty()) mark(t.value, t.text);
    // A range too wide for round steps (beyond the largest double) shows its ends.
    if (marks.empty()) {
        mark(l.vmin, tickText(l.vmin, separator));
        mark(l.vmax, tickText(l.vmax, separator));
    }
    return marks;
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
    if (!std::isfinite(pitch) || !std::isfinite(turn)) return;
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
