#pragma once
// Building the field arrays of a spectrum read from a file, each written in one pass
// (no zero fill followed by a second pass), which is what large images cost most.

#include <cstdint>
#include <vector>

namespace kestrel {

class InputFile;

// count doubles read from offset.
std::vector<double> readDoubles(const InputFile& in, std::int64_t offset, std::size_t count);

struct SpreadFields {
    std::vector<double> x, y, lt;
};
// x, y and lt of an nx x ny x nz spectrum whose every point takes the coordinates of its
// column, row and plane.
SpreadFields spreadAxes(int nx, int ny, int nz, const double* ax, const double* ay,
                        const double* alt);

// Lays out a field of an onx x ony x onz spectrum for nx x ny x nz, values kept at the
// same (i, j, k) and new points zero. A field that does not match its sizes counts as
// holding zeros.
void resizeField(std::vector<double>& f, int onx, int ony, int onz, int nx, int ny, int nz);

} // namespace kestrel
