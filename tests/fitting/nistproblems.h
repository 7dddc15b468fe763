#pragma once
// The nonlinear regression problems of NIST's Statistical Reference Datasets (public domain):
// a reader of their data files, which give the model, two starting points, the certified
// parameter values with their standard deviations, the certified residual sum of squares and
// the data, and the measure of agreement with the certified values.

#include <string>
#include <vector>

namespace kestrel::nist {

struct Problem {
    std::string name;
    std::vector<std::vector<double>> starts; // "Start 1", "Start 2": one value per parameter
    std::vector<double> certified;           // the parameter values
    std::vector<double> certifiedSd;         // their standard deviations
    double certifiedRss = 0;                 // the residual sum of squares at them
    std::vector<double> x, y;
};

// Reads a problem file; throws std::runtime_error naming the file, and the line where one
// is wrong, when the file cannot be read or is not such a file.
Problem readProblem(const std::string& path);

// The number of significant digits in which value agrees with the certified value c (the
// "log relative error"), from 0 to 11, the digits the certified values are given with.
double correctDigits(double value, double c);

} // namespace kestrel::nist
