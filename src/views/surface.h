#pragma once
// The geometry of the 3D surface view, kept apart from OpenGL: how a 2D spectrum and the
// three offsets become sampling ranges and scales, the vertex grid of the height field
// (pooled for large maps), its triangle mesh and colours, grid lines, the labels of the Z
// scale and the orbit camera. Only finite values set a range or a scale: NaN and infinities
// never reach a count, an index or a vertex position.

#include "store/spectre.h"
#include "views/colourscale.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kestrel {

// Samples origin + k * step that lie within [min, max].
struct SamplingScale {
    double min = 0;
    double max = 0;
    double origin = 0;
    double step = 1;

    // The first sample at or after min; count() is 0 when no sample lies in the range or
    // when a bound is not finite, and at most 1e8 however wide the range.
    double first() const;
    int count() const;
    double at(int k) const;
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
    // The smallest and largest finite z of the plane k = 0 (both 0 when none is finite).
    double vmin = 0;
    double vmax = 0;
    // Points of the plane k = 0 that are NaN, +Inf and -Inf.
    std::size_t nan = 0;
    std::size_t positiveInf = 0;
    std::size_t negativeInf = 0;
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

// The layout of s for the offsets (whose z must already be the Z gauge's position), from
// the census of s: the gauges run X 0..nx-1, Y 0..ny-1 and Z from round(vmin) to
// round(vmax), held to the range of int.
SurfaceLayout surfaceLayout(const spectre& s, const ZCensus& census, const SurfaceOffsets& offsets);

// 1 / (hi - lo) without overflow, for finite lo < hi; 1 for a range of no extent (a flat map
// is drawn as if its values spanned one unit).
double inverseExtent(double lo, double hi);

// A coordinate in scene units as OpenGL receives it: finite and within +-1e4 (ten thousand
// times the surface's size, far beyond the camera's depth of view).
float sceneCoordinate(double v);

// Large sampling ranges are pooled so that at most this many vertices, plus the last one,
// stand on a side: a 2400 x 2400 map becomes 241 x 241 vertices (115 200 triangles).
// Measured under Xvfb's software renderer at 800 x 600, 481 x 481 vertices drew 5 frames a
// second, 301 x 301 drew 9, 241 x 241 drew 12.
constexpr int kMaxSamplesPerSide = 256;

// The vertices of the height field, columns along X and rows along Y, at the samples of the
// layout. Up to kMaxSamplesPerSide samples a side, each vertex is one sample and shows the
// point at (round(x + X offset), round(y + Y offset)), halves to even. Beyond, the vertices
// stand at every n-th sample and the last (n the smallest stride that leaves at most
// kMaxSamplesPerSide), and each vertex stands for the points nearer to it than to its
// neighbours: it takes the largest of their values, so that no peak or hot pixel is lost.
// Heights are the values less the Z offset; +Inf and -Inf are held at the top and the bottom
// of the finite range; a vertex whose points are all NaN has a NaN height and is left out
// of the mesh.
struct SurfaceGrid {
    std::vector<double> xs;      // sample x of each column
    std::vector<double> ys;      // sample y of each row
    std::vector<double> heights; // row * columns + column
    // The most points a vertex stands for along X and along Y (1 when not reduced).
    int poolX = 1;
    int poolY = 1;
    // Vertices left out (NaN).
    std::size_t missing = 0;

    int columns() const { return static_cast<int>(xs.size()); }
    int rows() const { return static_cast<int>(ys.size()); }
    bool reduced() const { return poolX > 1 || poolY > 1; }
};

SurfaceGrid surfaceGrid(const spectre& s, const SurfaceLayout& layout,
                        const SurfaceOffsets& offsets, int maxSamplesPerSide = kMaxSamplesPerSide);

// The colour ramp of the surface, in heights: blue at low, red at high, linear between.
struct ColourRamp {
    double low = 0;
    double high = 1;
};
// The ramp over the heights drawn (NaN left out); low = high = 0 when none is drawn.
ColourRamp colourRampOf(const SurfaceGrid& grid);
// The colour of a height: blue (0, 0, 1) + (red - blue) * (height - low) / (high - low),
// not clamped; halfway for a ramp of no extent.
Rgba rampColour(double height, const ColourRamp& ramp);
// The ramp from blue to red in 256 opaque ARGB colours (entry 0 the lowest), for a colour bar.
std::array<std::uint32_t, 256> rampPalette();

// The height field as triangles: positions (x * scale.x, y * scale.y, height * scale.z),
// unit normals and colours clamped to 0..1 (as OpenGL would), three or four floats per
// vertex, two triangles per cell whose four vertices have heights. Rows run along Y,
// columns along X.
struct HeightFieldMesh {
    int columns = 0;
    int rows = 0;
    std::vector<float> positions;
    std::vector<float> normals;
    std::vector<float> colours;
    std::vector<std::uint32_t> indices;

    int triangleCount() const { return static_cast<int>(indices.size() / 3); }
};

HeightFieldMesh buildHeightField(const SurfaceGrid& grid, const Vec3& scale,
                                 const ColourRamp& ramp);

// The positions of a grid's lines along one axis: every sample while there are at most
// maxLines; beyond, the step grows to the smallest 1, 2 or 5 times a power of ten times the
// step that leaves at most maxLines (a Z range of a million counts at step 1 draws every
// 10 000th). A range that is not finite draws no line.
std::vector<double> gridLinePositions(const SamplingScale& s, int maxLines = 100);

// One label of the Z scale: its height (the value less the Z offset) and its text.
struct ZScaleMark {
    double height = 0;
    std::string text;
};
// Round values over the finite range [vmin, vmax] (about maxLabels of them, as on the map's
// colour bar), or the one value of a flat map.
std::vector<ZScaleMark> zScaleMarks(const SurfaceLayout& layout, const SurfaceOffsets& offsets,
                                    int maxLabels, char separator);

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
