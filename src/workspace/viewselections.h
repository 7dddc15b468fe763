#pragma once
// What the 1D graph and map windows select, published for the other windows (the fitting
// window fits between the 1D cursors, inside the map's box or outside its mask): the x of
// the 1D window's two cursors, the map window's box between its cursors and the name of its
// mask; and the scale exponents of the four curve slots, which every 1D window shares. One
// per workspace, as the spectrum lists are, written and read on the user-interface thread.
// With several windows of a kind, the last one used speaks.

#include <array>
#include <optional>
#include <string>

namespace kestrel {

// The cursor coordinates read from the map window's cursor boxes.
struct CursorCoordinates {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

// The curve slots A to D of the 1D windows and the exponent that plots them at factor 1.
constexpr int kCurveSlots = 4;
constexpr int kUnitScaleExponent = 6;

struct ViewSelections {
    // x of the red and blue cursors of the 1D window, once placed.
    std::optional<double> curveRed;
    std::optional<double> curveBlue;
    // The map window's cursors (coordinates) and the map they were placed on, once placed.
    std::optional<CursorCoordinates> mapBox;
    std::string mapBoxSpectrum;
    // The mask last set in the map window (a spectrum of liste2D); empty before.
    std::string mapMask;
    // The scale exponent of each curve slot (1..31, 6 is factor 1).
    std::array<int, kCurveSlots> curveExponents{kUnitScaleExponent, kUnitScaleExponent,
                                                kUnitScaleExponent, kUnitScaleExponent};
};

// The calls the windows make when their selection changes.
void publishCurveCursor(ViewSelections& v, bool red, double x);
void publishMapBox(ViewSelections& v, const std::string& spectrum, const CursorCoordinates& box);
void publishMapMask(ViewSelections& v, const std::string& name);

} // namespace kestrel
