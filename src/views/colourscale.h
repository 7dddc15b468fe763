#pragma once
// The map window's colour scale: what the values of a map are (finite range, NaN and
// infinities), the automatic Z range on finite values only or by percentiles, the range the
// image is drawn with, the ticks of the colour bar's axis and the colour of NaN points.

#include "store/spectre.h"
#include "views/mapimage.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestrel {

// The values of the plane k = 0: the smallest and largest finite value, and how many points
// are NaN, +Inf and -Inf. min and max are 0 when no value is finite.
struct ZCensus {
    double min = 0;
    double max = 0;
    std::size_t finite = 0;
    std::size_t nan = 0;
    std::size_t positiveInf = 0;
    std::size_t negativeInf = 0;
};
ZCensus zCensus(const spectre& s);

// The automatic Z range of s from the finite values (census is s's): [min, max]; on a
// logarithmic scale a minimum that is not positive becomes the smallest positive finite
// value, so that every decade of the values is drawn, or (max - min) / 100 when no value
// below max is positive.
std::pair<double, double> finiteZRange(const spectre& s, const ZCensus& census, bool logScale);
// The smallest positive finite value of the plane k = 0, if any.
std::optional<double> smallestPositive(const spectre& s);
// A logarithmic range's minimum that is not positive replaced as finiteZRange does.
std::pair<double, double> positiveLogRange(const spectre& s, std::pair<double, double> range);

// The values at the low and high percentiles (0..100, linear between the nearest ranks) of
// the finite values of the plane k = 0; none when no value is finite. Percentiles outside
// 0..100 are held to it, and low above high are swapped.
std::optional<std::pair<double, double>> percentileZRange(const spectre& s, double lowPercent,
                                                          double highPercent);

// The range the image is drawn with for the Z boxes' values: [zmin, zmin + 1] when both are
// equal (the byte image counts a range of width 0 as 1); on a logarithmic scale the range
// logRange gives (a minimum that is not positive is drawn as zmax / 100). centred (a
// diverging palette): a linear range that spans 0 is widened to [-m, m], m the larger of
// -zmin and zmax, so that 0 takes the palette's middle colour.
std::pair<double, double> drawnZRange(double zmin, double zmax, bool logScale,
                                      bool centred = false);
// [zmin, zmax] widened as drawnZRange does for a centred scale (unchanged when it does not
// span 0).
std::pair<double, double> centredOnZero(double zmin, double zmax);

// One tick of the colour bar's axis: its value, its place along the bar (0 at the bottom, the
// drawn minimum, 1 at the top) and its label (empty for a minor tick).
struct ScaleTick {
    double value = 0;
    double position = 0;
    std::string text;
    bool operator==(const ScaleTick&) const = default;
};
// Ticks at round values: steps of 1, 2 or 5 times a power of ten on a linear scale, at most
// about maxLabels labels; decades on a logarithmic scale (every n-th decade when there are
// many, minor ticks at 2..9 between few), or 1, 2, 5 steps when the range holds less than
// two decades. Ranges that are empty or not finite give no tick.
std::vector<ScaleTick> colourBarTicks(double lo, double hi, bool logScale, int maxLabels,
                                      char separator);

// Labels for tick values that tell every one apart, in one number style for all: fixed
// ("12345700", "0.25") or scientific ("1.5E-06", "1E+05"), whichever makes the longest label
// shorter (fixed on a tie), with the fewest digits that give each value back to within a
// billionth of the smallest step between them. With evenDecimals (a linear axis) every label
// has as many decimals (mantissa digits) as the one that needs most. 0 reads "0"; the
// locale's separator.
std::vector<std::string> tickLabels(const std::vector<double>& values, bool evenDecimals,
                                    char separator);
// One value's label: the shortest text (up to 15 significant digits) that gives it back.
std::string tickText(double v, char separator);

// The colour NaN points are drawn in over a palette: of a few distinct colours, the one
// farthest from every colour of the palette (256 ARGB entries).
std::uint32_t nanColourFor(const std::uint32_t* palette);

// The NaN points of the plane k = 0 as a byte image (1 at a NaN point, 0 elsewhere).
ByteImage nanPoints(const spectre& s);

// Writes colour into argb (the image of s as mapThroughPalette lays it out: row j, column i
// at j * nx + i) at the points of s whose z is NaN.
void paintNaNPoints(const spectre& s, std::uint32_t colour, std::uint32_t* argb);

} // namespace kestrel
