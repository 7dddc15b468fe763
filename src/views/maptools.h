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
// false, changing nothing, for an unknown kind.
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

// One tick mark: a line and a label placed at (textX, textY), its top-left corner.
struct Tick {
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    int textX = 0, textY = 0;
    std::string text;
};
// The ticks along the bottom (horizontal) and left (vertical) edges of the image whose
// rectangle in the view is (left, top, right, bottom), for the coordinates x0..xL, y0..yL of
// points (0, 0) and (nx-1, ny-1). textWidth measures a label; textHeight is a label's height;
// labels use the decimal separator sep. A direction whose step is not positive or whose
// range is empty or not finite gets no tick.
std::vector<Tick> computeTicks(int left, int top, int right, int bottom, double x0, double xL,
                               double y0, double yL, double xStep, double yStep,
                               const std::function<int(const std::string&)>& textWidth,
                               int textHeight, char sep);

// The name to show after a deletion: the spectrum of the highest occupied slot (fromTop), or
// of the lowest; empty when the list holds none.
std::string nameAfterDeletion(const spectlist& list, bool fromTop);

} // namespace kestrel
