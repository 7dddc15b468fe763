#include "views/axisunits.h"

#include <array>

namespace kestrel {

AxisUnit axisUnit(const std::string& typeWord, const std::string& fallback) {
    struct Known {
        const char* word;
        const char* quantity; // nullptr: the axis's own name
        const char* unit;
    };
    // Channel numbers, angles in degrees, momentum transfer and wavelength in ångström (the
    // small-angle sums take the wavelength in Å and give q in 1/Å).
    static constexpr std::array<Known, 4> known{{{"raw", nullptr, "channel"},
                                                 {"deg", "angle", "°"},
                                                 {"q", "q", "Å⁻¹"},
                                                 {"lambda", "λ", "Å"}}};
    if (typeWord.empty()) return {fallback, {}};
    for (const Known& k : known)
        if (typeWord == k.word) return {k.quantity ? k.quantity : fallback, k.unit};
    return {typeWord, {}};
}

std::string axisTitle(const std::string& typeWord, const std::string& fallback) {
    const AxisUnit u = axisUnit(typeWord, fallback);
    return u.unit.empty() ? u.quantity : u.quantity + " (" + u.unit + ")";
}

} // namespace kestrel
