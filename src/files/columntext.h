#pragma once
// Column text curve files: a header line, then one point per line, fields cut at tabs
// and commas, field 1 the X and field 2 the value. When a field of the header after the
// second is "sigma" (blanks around it and case ignored), that column holds the standard
// deviation of each value; other columns are ignored.

#include "store/spectre.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kestrel {

class spectlist;

// The data lines: (x, value) pairs, and the sigma of each when the header names a sigma
// column (empty otherwise; NaN on a line whose sigma field is empty or missing). Fields that
// are not numbers give a ConvertError naming the file and line; an empty field reads as 0.
struct ColumnTextPoints {
    std::vector<std::pair<double, double>> points;
    std::vector<double> sigma;
};
ColumnTextPoints readColumnTextPoints(const std::string& path);

// Reads the file into the spectrum of that name of the 1D list, created with one point per
// data line when absent. An existing spectrum is not resized: data lines beyond its
// points are not stored. The variance is the square of the sigma column; without one the
// spectrum has none (an existing spectrum's points beyond the file's lines keep theirs, NaN
// where it had none). On any error the list is unchanged.
void readColumnText(spectlist& list1D, const std::string& path, const std::string& name);

// The file as a new spectrum of that name (one point per data line).
std::unique_ptr<spectre> readColumnTextFile(const std::string& path, const std::string& name);

} // namespace kestrel
