#include "views/mappalette.h"

#include <cmath>

namespace kestrel {

namespace {

// The ramps are single-precision values; the conversion itself runs in double precision,
// so that values just below a half (229.49999...) round down as intended.
std::uint32_t channelByte(double v) {
    const double scaled = std::nearbyint(255.0 * v); // ties to even in the default mode
    if (!(scaled > 0.0)) return 0;
    if (scaled >= 255.0) return 255;
    return static_cast<std::uint32_t>(scaled);
}

double channel(double m1, double m2, double h) {
    h -= std::floor(h);
    if (6.0 * h < 1.0) return m1 + (m2 - m1) * 6.0 * h;
    if (2.0 * h < 1.0) return m2;
    if (3.0 * h < 2.0) return m1 + (m2 - m1) * (2.0 / 3.0 - h) * 6.0;
    return m1;
}

struct Hsl {
    double h, s, l;
};

// The ramp of a block at t = index / 255, computed in double precision and kept as the
// single-precision values the conversion takes.
Hsl ramp(int block, double t, bool inverted, const PaletteGauges& g) {
    Hsl c{};
    switch (block) {
    case 0:
        c = {0.0, 0.0, t};
        break;
    case 1:
        c = {0.4 * t, 0.5, 0.4 * t + 0.2};
        break;
    case 2:
        c = {0.3 * t + 0.8, 0.3 * t + 0.7, 0.85 * t + 0.1};
        break;
    case 3:
        c = {0.9 * t, 1.0, 0.5};
        break;
    case 4:
        c = {1.2 * t, 0.6, 0.8 * t + 0.2};
        break;
    case 5:
        c = {0.7, t, t};
        break;
    case 6:
        c = {0.9, t, t};
        break;
    default:
        c = {g.h2 / 100.0 + g.h / 100.0 * t, g.s2 / 100.0 + g.s / 100.0 * t,
             g.l2 / 100.0 + g.l / 100.0 * t};
        break;
    }
    if (inverted) {
        // Inversion mirrors the ramps that vary; the custom palette keeps its hue ramp.
        switch (block) {
        case 0:
            c = {0.0, 0.0, 1.0 - c.l};
            break;
        case 1:
        case 4:
            c = {1.0 - c.h, c.s, 1.0 - c.l};
            break;
        case 2:
            c = {1.0 - c.h, 1.0 - c.s, 1.0 - c.l};
            break;
        case 3:
            c = {1.0 - c.h, c.s, c.l};
            break;
        default:
            c = {c.h, 1.0 - c.s, 1.0 - c.l};
            break;
        }
    }
    return {static_cast<float>(c.h), static_cast<float>(c.s), static_cast<float>(c.l)};
}

} // namespace

int paletteBlockOfItem(int comboIndex) {
    static constexpr int blocks[] = {0, 3, 4, 2, 1, 5, 6, 7};
    return comboIndex >= 0 && comboIndex < 8 ? blocks[comboIndex] : 7;
}

std::uint32_t hslToArgb(float hf, float sf, float lf) {
    const double h = hf, s = sf, l = lf;
    std::uint32_t r, g, b;
    if (s == 0.0) {
        r = g = b = channelByte(l);
    } else {
        const double m2 = l <= 0.5 ? l * (1.0 + s) : l + s - l * s;
        const double m1 = 2.0 * l - m2;
        r = channelByte(channel(m1, m2, h + 1.0 / 3.0));
        g = channelByte(channel(m1, m2, h));
        b = channelByte(channel(m1, m2, h - 1.0 / 3.0));
    }
    return 0xFF000000u | (r << 16) | (g << 8) | b;
}

PaletteTable buildPalettes(bool inverted, const PaletteGauges& gauges) {
    PaletteTable table{};
    for (int block = 0; block < kPaletteCount; ++block)
        for (int i = 0; i < kPaletteSize; ++i) {
            const Hsl c = ramp(block, i / 255.0, inverted, gauges);
            table[block * kPaletteSize + i] = hslToArgb(
                static_cast<float>(c.h), static_cast<float>(c.s), static_cast<float>(c.l));
        }
    return table;
}

} // namespace kestrel
