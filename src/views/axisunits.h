#pragma once
// What an axis kind word of a spectrum ("raw", "deg", "q", "lambda", ...) says of the axis:
// the quantity and its unit, for axis titles and the tooltips of the readouts.

#include <string>

namespace kestrel {

struct AxisUnit {
    std::string quantity; // "q", or the axis's own name for a word without a quantity
    std::string unit;     // "Å⁻¹"; empty when the word names none
};

// The words the program writes have their quantity and unit ("raw": channel numbers); any
// other word is taken as the quantity, without unit; an empty word gives fallback (the
// axis's name, "x").
AxisUnit axisUnit(const std::string& typeWord, const std::string& fallback);

// "q (Å⁻¹)", "x (channel)", "reflec".
std::string axisTitle(const std::string& typeWord, const std::string& fallback);

} // namespace kestrel
