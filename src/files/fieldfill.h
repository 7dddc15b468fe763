#pragma once
// Building the field arrays of a spectrum read from a file, each written in one pass
// (no zero fill followed by a second pass), on threads of their own for large spectra:
// for a 2400 x 2400 image the five fields are 230 MB of fresh memory.

#include "store/fields.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace kestrel {

class InputFile;

// Runs the tasks (each building its own field) one per thread when the spectrum has
// `points` points or more, else one after the other; an exception of a task is rethrown
// once all have ended.
void buildFields(std::size_t points, const std::vector<std::function<void()>>& tasks);

// count doubles read from offset.
std::vector<double> readDoubles(const InputFile& in, std::int64_t offset, std::size_t count);

// The x, y or lt field of an nx x ny x nz spectrum whose every point takes the
// coordinate of its column, row or plane.
std::vector<double> spreadX(int nx, int ny, int nz, const double* ax);
std::vector<double> spreadY(int nx, int ny, int nz, const double* ay);
std::vector<double> spreadLt(int nx, int ny, int nz, const double* alt);

// A field of an onx x ony x onz spectrum laid out for nx x ny x nz, values kept at the
// same (i, j, k) and new points zero. A field that does not match its sizes counts as
// holding zeros.
std::vector<double> resizedField(const std::vector<double>& f, int onx, int ony, int onz, int nx,
                                 int ny, int nz);
// The same in place (nothing happens when the sizes stay).
void resizeField(std::vector<double>& f, int onx, int ony, int onz, int nx, int ny, int nz);

} // namespace kestrel
