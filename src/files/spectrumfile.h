#pragma once
// The spectrum file (".1D", ".2D", ".3D"): a 328-byte header, the conditions from byte
// 448, then from byte dataOffset(nbcond) the X, Y and third axes and every value.

#include "store/spectre.h"

#include <cstdint>
#include <string>

namespace kestrel {

// The most conditions the layout holds before the conditions run into the data.
constexpr int kMaxSpectrumFileConditions = 21;

// D = 8 * (62 + round(3.7 * nbcond)), rounding half to even.
std::int64_t spectrumFileDataOffset(std::int64_t nbcond);

// Writes the spectrum file at exactly that path, replacing what was there only once the
// whole file is written. A spectrum of more than 21 conditions is refused (IoError) and
// nothing is written.
void saveSpectre(const spectre& s, const std::string& path);

// Fills s from a spectrum file: texts, monitor, sizes, conditions, axes spread over every
// point and the values. The name and the monitor counts of the points stay. A file whose
// sizes are invalid or do not fit its length is refused before s is touched.
void openSpectre(spectre& s, const std::string& path);

} // namespace kestrel
