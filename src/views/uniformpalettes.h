#pragma once
// Two perceptually uniform palettes of the map window, after the eight ramps of
// mappalette.h: a blue-green-yellow sequential one whose lightness rises evenly, for
// intensities, and a blue-grey-red diverging one, for values on both sides of a middle.

#include <array>
#include <cstdint>

namespace kestrel {

enum class UniformPalette { Viridis, Diverging };

// The items of the palette combo after "Custom", in this order, and their palettes.
inline constexpr const char* kUniformPaletteItems[] = {"Viridis", "Diverging"};
inline constexpr int kFirstUniformPaletteItem = 8;

// 256 opaque ARGB colours, entry v the colour of byte value v (0 the lowest); inverted
// reverses the order. Built by interpolating reference colours in CIELAB.
const std::array<std::uint32_t, 256>& uniformPalette(UniformPalette which, bool inverted);

// The CIELAB lightness (0..100) and colour of an ARGB colour, for the tests of uniformity.
struct Lab {
    double l = 0, a = 0, b = 0;
};
Lab labOf(std::uint32_t argb);

} // namespace kestrel
