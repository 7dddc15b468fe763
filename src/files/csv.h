#pragma once
// Comma-separated values for numpy and spreadsheet programs (write only): one header line
// "# " followed by the column names, each with its axis kind word in brackets, then one line
// per point (i outermost, k innermost). Numbers are written in the shortest form that reads
// back to the same double, always with a '.', whatever the user's decimal separator, so
// numpy.loadtxt(path, delimiter=",") reads the file anywhere.
//
// Columns: a 1D spectrum "x [typX]", "<name> [typY]", "mon"; a 2D spectrum "x [typX]",
// "y [typY]", "<name>", "mon"; a 3D spectrum adds "lt [typZ]" after y. A spectrum with a
// variance has a last column "sigma", the square root of its variance (the column text
// reader reads it back).

#include "store/spectre.h"

#include <string>

namespace kestrel {

void saveCsv(const spectre& s, const std::string& path);

} // namespace kestrel
