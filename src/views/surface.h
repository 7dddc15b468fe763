#pragma once
// The geometry of the 3D surface view, kept apart from OpenGL: how a 2D spectrum and the
// three offsets become sampling ranges and scales, the height and colour of one sample, the
// triangle mesh of the height field (decimated for large maps), grid lines and the orbit
// camera.

#include "store/spectre.h"

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace kestrel {

// Samples origin + k * step that lie within [min, max].
struct SamplingScale {
    double min = 0;
    double max = 0;
    double origin = 0;
    double step = 1;

    // The first sample at or after min; count() is 0 when no sample lies in the range.
    double first() const;
    int count() const;
    double at(int k) const { return first() + k * step; }
};

// Shifts of the shown part: X and Y in point indices, Z in units of z.
struct SurfaceOffsets {
    int x = 64;
    int y = 64;
    int z = 64;
};

struct Vec3 {
    double x = 0, y = 0, z = 0;
};

struct Rgba {
    double r = 0, g = 0, b = 0, a = 1;
};

// Everything the view derives from a spectrum and the offsets.
struct SurfaceLayout {
    int nx = 0;
    int ny = 0;
    double vmin = 0;
    double vmax = 0;
    // Ranges of the offset gauges.
    int xGaugeMax = 0;
    int yGaugeMax = 0;
    int zGaugeMin = 0;
    int zGaugeMax = 0;
    // The height field's sampling and its scale to scene units.
    SamplingScale heightX, heightY;
    Vec3 scale;
    // Grid planes, in the height field's sample units.
    SamplingScale gridXYx, gridXYy;
    SamplingScale gridYZy, gridYZz;
    SamplingScale gridXZx, gridXZz;
};

// The grids' X and Y spacing, in points.
constexpr double kGridStep = 10;

// The gauge ranges of a spectrum: X 0..nx-1, Y 0..ny-1, Z from round(vmin) to round(vmax).
void surfaceGaugeRanges(const spectre& s, SurfaceLayout& layout);
// The full layout for the offsets (whose z must already be the Z gauge's position).
SurfaceLayout surfaceLayout(const spectre& s, const SurfaceOffsets& offsets);

struct SurfaceSample {
    double height = 0;
    Rgba colour;
};

// The colour ramp of the surface, in heights: blue at low, red at high, linear between.
struct ColourRamp {
    double low = 0;
    double high = 1;
};
// The ramp over the drawn values: from vmin to vmax of the layout, less the Z offset.
ColourRamp colourRampOf(const SurfaceLayout& layout, const SurfaceOffsets& offsets);

// The height and colour of sample (x, y): the point at (round(x + X offset),
// round(y + Y offset)) less the Z offset, coloured along the ramp (not clamped; a ramp of no
// extent gives the colour halfway). A sample outside the spectrum (which the layout never
// produces, but the spectrum may have changed since) has height 0.
SurfaceSample surfaceHeight(const spectre& s, const SurfaceOffsets& offsets, double x, double y,
                            const ColourRamp& ramp);

// The height field as triangles: positions (x * scale.x, y * scale.y, height * scale.z),
// unit normals and colours clamped to 0..1 (as OpenGL would), three or four floats per
// vertex, two triangles per cell. Rows run along Y, columns along X.
struct HeightFieldMesh {
    int columns = 0;
    int rows = 0;
    std::vector<float> positions;
    std::vector<float> normals;
    std::vector<float> colours;
    std::vector<std::uint32_t> indices;

    int triangleCount() const { return static_cast<int>(indices.size() / 3); }
};

using HeightCallback = std::function<SurfaceSample(double x, double y)>;

// Larger sampling ranges take every n-th sample, n the smallest stride that leaves at most
// this many, plus the last sample: a 2400 x 2400 map becomes 241 x 241 vertices (115 200
// triangles). Measured under Xvfb's software renderer at 800 x 600, 481 x 481 vertices drew
// 5 frames a second, 301 x 301 drew 9, 241 x 241 drew 12.
constexpr int kMaxSamplesPerSide = 256;

HeightFieldMesh buildHeightField(const SamplingScale& xs, const SamplingScale& ys,
                                 const Vec3& scale, const HeightCallback& height,
                                 int maxSamplesPerSide = kMaxSamplesPerSide);

// The positions of a grid's lines along one axis; a range that would draw more than
// maxLines lines (a Z range of a million counts at step 1) is drawn with a wider step.
std::vector<double> gridLinePositions(const SamplingScale& s, int maxLines = 100);

// A camera that turns around its target (the origin) with Z up.
class OrbitCamera {
public:
    // At (0, -2, 2), looking at the origin.
    OrbitCamera();

    Vec3 position() const;
    double distance() const { return distance_; }
    // Pitch lifts the camera over the target, turn moves it around the Z axis (degrees).
    void moveAroundTarget(double pitch, double turn);
    void adjustDistance(double ratio);

private:
    double distance_;
    double elevation_; // degrees above the XY plane
    double azimuth_;   // degrees from +X, counter-clockwise seen from above
};

// The wheel's zoom ratio: 1.1 to the power (delta / 120).
double wheelZoomRatio(int delta);

} // namespace kestrel
