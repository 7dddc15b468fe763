#pragma once
// What the 1D graph and map windows select, published for the other windows (the fitting
// window fits between the 1D cursors, inside the map's box or outside its mask): the x of
// the 1D window's two cursors, the map window's box between its cursors and the name of its
// mask. One for the program, as the spectrum lists are, written and read on the
// user-interface thread. With several windows of a kind, the last one used speaks.

#include "views/mapcursors.h"

#include <optional>
#include <string>

namespace kestrel {

struct ViewSelections {
    // x of the red and blue cursors of the 1D window, once placed.
    std::optional<double> curveRed;
    std::optional<double> curveBlue;
    // The map window's cursors (coordinates) and the map they were placed on, once placed.
    std::optional<CursorCoordinates> mapBox;
    std::string mapBoxSpectrum;
    // The mask last set in the map window (a spectrum of liste2D); empty before.
    std::string mapMask;
};

ViewSelections& viewSelections();

// The calls the windows make when their selection changes.
void publishCurveCursor(bool red, double x);
void publishMapBox(const std::string& spectrum, const CursorCoordinates& box);
void publishMapMask(const std::string& name);

} // namespace kestrel
