#include "files/floattiff.h"

#include "common/atomicfile.h"
#include "common/errors.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace kestrel {

namespace {

enum Type : std::uint16_t { Short = 3, Long = 4, Rational = 5 };

void put16(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

void put32(std::string& out, std::uint32_t v) {
    for (int b = 0; b < 4; ++b) out.push_back(static_cast<char>((v >> (8 * b)) & 0xFF));
}

// One entry of the image's directory: a single value held in the entry itself, or (for a
// rational) the offset of its two words.
void entry(std::string& out, std::uint16_t tag, Type type, std::uint32_t value) {
    put16(out, tag);
    put16(out, type);
    put32(out, 1);
    if (type == Short) {
        put16(out, static_cast<std::uint16_t>(value));
        put16(out, 0);
    } else {
        put32(out, value);
    }
}

// The nearest 32-bit float, as IEEE rounding gives it: beyond the largest float by half a
// step or more, the infinite of the value's sign (converting such a double directly is
// undefined behaviour); NaN stays NaN.
float toFloat(double v) {
    constexpr float kMax = std::numeric_limits<float>::max();
    // The largest float plus half its step (2^104): the doubles below round to it.
    constexpr double kRoundsToMax = double(kMax) + 0x1p103;
    if (std::fabs(v) > double(kMax)) {
        const float m = std::fabs(v) < kRoundsToMax ? kMax : std::numeric_limits<float>::infinity();
        return std::signbit(v) ? -m : m;
    }
    return static_cast<float>(v);
}

} // namespace

std::string floatTiff(const spectre& s, const std::string& path) {
    const std::uint64_t width = s.nx > 0 ? static_cast<std::uint64_t>(s.nx) : 0;
    const std::uint64_t height = s.ny > 0 ? static_cast<std::uint64_t>(s.ny) : 0;
    const std::uint64_t cells = width * height;
    if (cells == 0 || s.nz < 1 || s.z.size() != cells * static_cast<std::uint64_t>(s.nz))
        throw IoError(path, "the spectrum has no points to write as an image");
    const std::uint64_t bytes = cells * 4;
    // Offsets are 32-bit: a TIFF file holds at most 4 GiB.
    if (bytes > std::numeric_limits<std::uint32_t>::max() - 1024)
        throw IoError(path, "the map is too large for a TIFF file (4 GiB at most)");

    constexpr std::uint16_t kEntries = 13;
    constexpr std::uint32_t kDirectory = 8;
    constexpr std::uint32_t kResolution = kDirectory + 2 + kEntries * 12 + 4;
    constexpr std::uint32_t kData = kResolution + 8;
    std::string out;
    out.reserve(kData + bytes);
    out += "II";
    put16(out, 42);
    put32(out, kDirectory);
    put16(out, kEntries);
    // In ascending order of tags, as the format asks.
    entry(out, 256, Long, static_cast<std::uint32_t>(width));  // ImageWidth
    entry(out, 257, Long, static_cast<std::uint32_t>(height)); // ImageLength
    entry(out, 258, Short, 32);                                // BitsPerSample
    entry(out, 259, Short, 1);                                 // Compression: none
    entry(out, 262, Short, 1);                                 // Photometric: black is 0
    entry(out, 273, Long, kData);                              // StripOffsets
    entry(out, 277, Short, 1);                                 // SamplesPerPixel
    entry(out, 278, Long, static_cast<std::uint32_t>(height)); // RowsPerStrip
    entry(out, 279, Long, static_cast<std::uint32_t>(bytes));  // StripByteCounts
    entry(out, 282, Rational, kResolution);                    // XResolution
    entry(out, 283, Rational, kResolution);                    // YResolution
    entry(out, 284, Short, 1);                                 // PlanarConfiguration
    entry(out, 339, Short, 3);                                 // SampleFormat: IEEE float
    put32(out, 0);                                             // no further image
    put32(out, 1);                                             // resolution 1/1, no unit
    put32(out, 1);
    // Row j holds the points (i, j) for i = 0 .. nx - 1; the points are stored with j
    // fastest, plane 0 of each.
    const std::size_t nz = static_cast<std::size_t>(s.nz);
    for (std::uint64_t j = 0; j < height; ++j)
        for (std::uint64_t i = 0; i < width; ++i) {
            const float v = toFloat(s.z[(i * height + j) * nz]);
            std::uint32_t word;
            std::memcpy(&word, &v, sizeof word);
            put32(out, word);
        }
    return out;
}

void saveFloatTiff(const spectre& s, const std::string& path) {
    writeFileAtomically(path, floatTiff(s, path));
}

} // namespace kestrel
