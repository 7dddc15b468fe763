#pragma once
// The map window's colour tables: eight palettes of 256 ARGB colours built from hue,
// saturation and lightness ramps, and the custom palette set by six gauges.

#include <array>
#include <cstdint>

namespace kestrel {

constexpr int kPaletteCount = 8;
constexpr int kPaletteSize = 256;

// Block b of the table is palette b; entry v of a block is the colour of byte value v.
using PaletteTable = std::array<std::uint32_t, kPaletteCount * kPaletteSize>;

// The custom palette's gauges, as positions 0..100: slopes h, s, l and offsets h2, s2, l2.
struct PaletteGauges {
    int h = 50;
    int s = 50;
    int l = 50;
    int h2 = 50;
    int s2 = 50;
    int l2 = 50;
};

// The block shown for an item of the palette combo ("Gray", "Rainbow", "MultiColor", "Red",
// "Green", "Blue", "Purple", "Custom"); any other index gives the custom block.
int paletteBlockOfItem(int comboIndex);

// HSL (nominally 0..1) to opaque ARGB. Channels that fall outside 0..255 (only the custom
// palette gets there) are held to that range.
std::uint32_t hslToArgb(float h, float s, float l);

PaletteTable buildPalettes(bool inverted, const PaletteGauges& gauges);

} // namespace kestrel
