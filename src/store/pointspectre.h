#pragma once
// The two fixed-size records that file layouts write byte for byte.

#include <cstddef>
#include <cstdint>
#include <string>

namespace kestrel {

// One point of a spectrum: monitor, coordinates, value. Used where a whole point is read
// or written at once; spectra themselves keep each field in its own array.
struct pointspectre {
    double mon = 0;
    double x = 0;
    double y = 0;
    double lt = 0;
    double z = 0;
};
static_assert(sizeof(pointspectre) == 40, "pointspectre is written byte for byte");

// An experimental condition: a length-prefixed name of at most 20 bytes, 3 bytes of
// padding, then the value at byte 24. The name bytes are Windows-1252, as in files.
struct expcond {
    std::uint8_t nameLength = 0;
    char nameBytes[20] = {};
    char padding[3] = {};
    double value = 0;

    // The name as UTF-8.
    std::string name() const;
    // Stores the UTF-8 name converted to Windows-1252 and cut to its first 20 characters.
    void setName(const std::string& utf8);
};
static_assert(sizeof(expcond) == 32, "expcond is written byte for byte");
static_assert(offsetof(expcond, nameBytes) == 1 && offsetof(expcond, value) == 24,
              "expcond byte layout");

} // namespace kestrel
