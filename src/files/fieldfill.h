#pragma once
// Filling the fields of a spectrum read from a file: values read straight into the field's
// memory (written once, no zero fill before), coordinates as axes.

#include "store/fields.h"

#include <cstdint>

namespace kestrel {

class InputFile;

// count doubles read from offset into out.
void readDoublesInto(const InputFile& in, std::int64_t offset, std::size_t count, double* out);

// A field made to hold the file's axis (nx x ny x nz points, each taking the value of its
// column, row or plane).
void assignAxis(Field& f, int nx, int ny, int nz, const double* values);

} // namespace kestrel
