#pragma once
// One pass over a map for what the map window's refresh and cursor click need: the census of
// its values, its total, the sum inside the cursors' box, the box's projections on the two
// axes and the byte image for a Z range. Each result has the bits of the separate operation
// (zCensus, spectre::total, integral2D, projectOnX, projectOnY, buildByteImage); the pass
// reads each array once instead of once per operation, which on one core is what bounds them
// on a detector image.

#include "views/colourscale.h"
#include "views/mapimage.h"

#include <optional>
#include <vector>

namespace kestrel {

// A box in coordinates, bounds included.
struct MapBox {
    double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
};

// The Z range and scale of a byte image, as buildByteImage takes them.
struct ByteRange {
    double zmin = 0, zmax = 0;
    bool logScale = false;
    bool operator==(const ByteRange&) const = default;
};

struct MapScanRequest {
    std::optional<MapBox> box; // the sum of z inside the box
    bool projections = false;  // with a box: its projections
    std::optional<ByteRange> bytes;
};

struct MapScan {
    ZCensus census;
    double total = 0;
    std::optional<double> boxSum;
    // With projections: for each column i the sum of z over the points whose y lies in the
    // box (projectOnX, "PH"), and for each row j over those whose x lies in it (projectOnY,
    // "PV").
    std::vector<double> columnSums;
    std::vector<double> rowSums;
    // With bytes: whether the image differs from the previous one.
    bool bytesChanged = false;
};

// Scans the plane k = 0 of s for what request asks; the bytes go to image (resized to the
// map), compared with previous (which may be image itself, or nullptr: changed).
MapScan scanMap(const spectre& s, const MapScanRequest& request, ByteImage* image = nullptr,
                const ByteImage* previous = nullptr);

// The box sum and the projections of the box alone (what a cursor click needs), with the
// bits scanMap gives them; census and total are left empty. Where x and y are axes and the
// rows inside the box follow one another, only what the box reaches is read: for every
// column its values in those rows, and the columns inside the box whole. Otherwise scanMap.
MapScan scanBox(const spectre& s, const MapBox& box);

// The same from the separate operations, one pass each (each shared among threads): what
// scanMap does for maps of several planes or whose arrays do not match their sizes.
MapScan scanMapSeparately(const spectre& s, const MapScanRequest& request,
                          ByteImage* image = nullptr, const ByteImage* previous = nullptr);

} // namespace kestrel
