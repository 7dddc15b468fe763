#include "views/uniformpalettes.h"

#include <algorithm>
#include <cmath>

namespace kestrel {

namespace {

// Reference colours at palette entries 0, 16, 32, ..., 240 and 255.
constexpr std::uint32_t kViridis[17] = {0x440154, 0x48186A, 0x472D7B, 0x424086, 0x3B528B, 0x33638D,
                                        0x2C728E, 0x26828E, 0x21918C, 0x1FA088, 0x28AE80, 0x3FBC73,
                                        0x5EC962, 0x84D44B, 0xADDC30, 0xD8E219, 0xFDE725};
constexpr std::uint32_t kDiverging[17] = {
    0x3B4CC0, 0x4E68D8, 0x6282EA, 0x779AF7, 0x8DB0FE, 0xA3C2FE, 0xB9D0F9, 0xCCD9ED, 0xDDDCDC,
    0xECD3C5, 0xF5C4AC, 0xF7B093, 0xF4987A, 0xEB7D62, 0xDD5F4B, 0xCA3B37, 0xB40426};

double toLinear(double c) {
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
double toGamma(double c) {
    return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
}

// The D65 white point.
constexpr double kXn = 0.95047, kYn = 1.0, kZn = 1.08883;

double f(double t) {
    constexpr double d = 6.0 / 29;
    return t > d * d * d ? std::cbrt(t) : t / (3 * d * d) + 4.0 / 29;
}
double fInverse(double t) {
    constexpr double d = 6.0 / 29;
    return t > d ? t * t * t : 3 * d * d * (t - 4.0 / 29);
}

std::uint32_t argbOf(const Lab& c) {
    const double fy = (c.l + 16) / 116;
    const double x = kXn * fInverse(fy + c.a / 500), y = kYn * fInverse(fy),
                 z = kZn * fInverse(fy - c.b / 200);
    const double rgb[3] = {3.2404542 * x - 1.5371385 * y - 0.4985314 * z,
                           -0.9692660 * x + 1.8760108 * y + 0.0415560 * z,
                           0.0556434 * x - 0.2040259 * y + 1.0572252 * z};
    std::uint32_t out = 0xFF000000u;
    for (int k = 0; k < 3; ++k) {
        const double v = std::clamp(toGamma(std::clamp(rgb[k], 0.0, 1.0)) * 255, 0.0, 255.0);
        out |= static_cast<std::uint32_t>(std::lround(v)) << (16 - 8 * k);
    }
    return out;
}

std::array<std::uint32_t, 256> build(const std::uint32_t (&reference)[17], bool inverted) {
    std::array<std::uint32_t, 256> out{};
    for (int v = 0; v < 256; ++v) {
        const int segment = std::min(v / 16, 15);
        const int from = segment * 16, to = segment == 15 ? 255 : from + 16;
        const double t = double(v - from) / (to - from);
        const Lab a = labOf(reference[segment]), b = labOf(reference[segment + 1]);
        const std::uint32_t c =
            argbOf({a.l + t * (b.l - a.l), a.a + t * (b.a - a.a), a.b + t * (b.b - a.b)});
        out[inverted ? 255 - v : v] = c;
    }
    return out;
}

} // namespace

Lab labOf(std::uint32_t argb) {
    const double r = toLinear(((argb >> 16) & 0xFF) / 255.0);
    const double g = toLinear(((argb >> 8) & 0xFF) / 255.0);
    const double b = toLinear((argb & 0xFF) / 255.0);
    const double x = 0.4124564 * r + 0.3575761 * g + 0.1804375 * b;
    const double y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
    const double z = 0.0193339 * r + 0.1191920 * g + 0.9503041 * b;
    const double fx = f(x / kXn), fy = f(y / kYn), fz = f(z / kZn);
    return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

const std::array<std::uint32_t, 256>& uniformPalette(UniformPalette which, bool inverted) {
    static const std::array<std::uint32_t, 256> tables[2][2] = {
        {build(kViridis, false), build(kViridis, true)},
        {build(kDiverging, false), build(kDiverging, true)}};
    return tables[which == UniformPalette::Viridis ? 0 : 1][inverted ? 1 : 0];
}

} // namespace kestrel
