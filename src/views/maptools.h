#pragma once
// Tools of the map window that act on a 2D spectrum with the cursors: masks that accumulate
// under one name, extraction of the box between the cursors, rotation of the map, the tick
// marks along the image and the choice of the spectrum shown after a deletion.

#include "store/spectlist.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestrel {

// The four mask kinds of the mask combo, in its order.
extern const char* const kMaskKinds[4];
// The explanation shown for a mask kind's index; nullptr for an index outside 0..3.
const char* maskExplanation(int index);

// Builds the mask of that kind (exact text of the combo) named name from s and the cursor
// coordinates, taken as point indices. A mask of that name already in the list becomes
// name + "_Z" (replacing the one there) and the new mask is the product of both. Returns
// false, changing nothing, for an unknown kind or a coordinate that is not a finite number
// (a cursor off the map has none).
bool setMask(spectlist& list2D, const spectre& s, const std::string& kind, const std::string& name,
             double x1, double y1, double x2, double y2);

// The sizes of a spectrum built by extraction or rotation.
struct MapSize {
    int nx = 0;
    int ny = 0;
};

// s's name + "_e": the points of the plane k = 0 whose coordinates lie in the box of the
// cursors, on s's grid. Nothing (no result) when s has fewer than 2 points along an axis, a
// grid step is 0, or the list cannot hold the result. Source points whose rounded target
// falls outside the result are dropped.
std::optional<MapSize> extractSelection(spectlist& list2D, const spectre& s, double x1, double y1,
                                        double x2, double y2);

// s's name + "_r": the plane k = 0 rotated by angleDegrees about (round(x extent / 2),
// round(y extent / 2)), each source value added to the target point nearest to its rotated
// coordinates. Nothing under the same conditions as extractSelection.
std::optional<MapSize> rotateMap(spectlist& list2D, const spectre& s, double angleDegrees);

// One tick mark: a line and a label placed at (textX, textY), its top-left corner. A label
// over the image (the image's edge is out of the view) is drawn on a backdrop.
struct Tick {
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    int textX = 0, textY = 0;
    std::string text;
    bool overImage = false;
};

// One axis of the map as the view draws it: the coordinates of its first and last point, its
// number of points, where its first point's edge lies in the view (pixels) and the pixels per
// point (zoom times stretch). reversed: point 0 is drawn at the far end (rows counted from
// the bottom). step: the tick step asked for.
struct TickAxis {
    double first = 0, last = 0;
    int points = 0;
    double offset = 0;
    double scale = 1;
    bool reversed = false;
    double step = 0;
};

// The ticks drawn and the step each axis uses (0: no tick along it).
struct TickLayout {
    std::vector<Tick> ticks;
    double xStep = 0, yStep = 0;
};

// The ticks of a view of viewWidth x viewHeight pixels: along the bottom edge of the image
// (x) and its left edge (y), or along the view's bottom and left edges, over the image, when
// those are out of the view. A tick labels coordinate first + k * step (k = 0, 1, ... up to
// last, the end included) and sits on the pixel that shows that coordinate (its point's
// middle, as the mouse readout maps it); only ticks on the visible part of the image are
// given. The step grows to 2, 5, 10, ... times the one asked for until no two labels
// overlap, and where fewer than two ticks would be in view it shrinks to 1/2, 1/5, 1/10, ...
// of it while the labels still fit. The y tick lines end left of the image's column 0.
// textWidth measures a label; textHeight is a label's height; labels use the general format
// with the decimal separator sep. An axis whose step is not positive, whose first and last
// coordinates are equal (of several points) or not finite gets no tick.
TickLayout layoutTicks(const TickAxis& x, const TickAxis& y, int viewWidth, int viewHeight,
                       const std::function<int(const std::string&)>& textWidth, int textHeight,
                       char sep);

// The name to show after a deletion: the spectrum of the highest occupied slot (fromTop), or
// of the lowest; empty when the list holds none.
std::string nameAfterDeletion(const spectlist& list, bool fromTop);

} // namespace kestrel
