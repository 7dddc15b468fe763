#pragma once
// Column text curve files: a header line, then one point per line, fields cut at tabs
// and commas, field 1 the X and field 2 the value.

#include "store/spectre.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kestrel {

class spectlist;

// The (x, value) pairs of the data lines. Fields that are not numbers give a ConvertError
// naming the file and line; an empty field reads as 0.
std::vector<std::pair<double, double>> readColumnTextPoints(const std::string& path);

// Reads the file into the spectrum of that name of the 1D list, created with one point per
// data line when absent. An existing spectrum is not resized: data lines beyond its
// points are not stored. On any error the list is unchanged.
void readColumnText(spectlist& list1D, const std::string& path, const std::string& name);

// The file as a new spectrum of that name (one point per data line).
std::unique_ptr<spectre> readColumnTextFile(const std::string& path, const std::string& name);

} // namespace kestrel
