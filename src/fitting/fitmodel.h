#pragma once
// A model expression compared with the points of one spectrum: the deviation (sum of squared
// differences between each point's z and the model), the model values and the residuals.
// The parser's X, Y, Z take a point's x, y and lt; A..E are the five parameters.

#include "expression/parser.h"
#include "store/spectre.h"

#include <array>
#include <cstddef>
#include <span>
#include <vector>

namespace kestrel {

inline constexpr int kFitParameterCount = 5;
using FitVector = std::array<double, kFitParameterCount>;

// The parser variables of the parameters, in the order of a FitVector.
inline constexpr std::array<const char*, kFitParameterCount> kFitParameterNames = {"A", "B", "C",
                                                                                   "D", "E"};

class FitModel {
public:
    // The points compared depend on the dimension: 1, x along i (j = k = 0); 2, x and y over
    // i then j (k = 0); 3, x, y and lt over every point. Any other dimension compares no
    // point. data and parser must outlive the model; data is only read.
    FitModel(Parser& parser, const spectre& data, int dimension);

    std::size_t pointCount() const { return count_; }
    int dimension() const { return dimension_; }

    // Sets the parser's A..E to p, then returns the sum over the points of (z - model)^2.
    double cost(const FitVector& p);
    // z - model at every point for the parameters p (sets A..E as cost does).
    void residuals(const FitVector& p, std::span<double> out);
    // The model at every point with the parser's current A..E.
    void modelValues(std::span<double> out);

    // Which of A..E the compiled model reads.
    std::array<bool, kFitParameterCount> usedParameters();

    // The value of field f (one of data's five arrays) at compared point n.
    double at(const std::vector<double>& f, std::size_t n) const { return f[n * stride_]; }

private:
    void setParameters(const FitVector& p);

    Parser& parser_;
    const spectre& data_;
    int dimension_;
    std::size_t count_ = 0;
    std::size_t stride_ = 1;
    std::vector<Parser::BulkVariable> inputs_;
    std::array<double*, kFitParameterCount> parameterRefs_{};
    std::vector<double> scratch_;
};

} // namespace kestrel
