#pragma once
// Building the fields of a spectrum read from a file: values written in one pass (no zero
// fill followed by a second pass), on threads of their own for large spectra, and axes.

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

// count doubles read from offset into out.
void readDoublesInto(const InputFile& in, std::int64_t offset, std::size_t count, double* out);

// A field made to hold the file's axis (nx x ny x nz points, each taking the value of its
// column, row or plane).
void assignAxis(Field& f, int nx, int ny, int nz, const double* values);

} // namespace kestrel
