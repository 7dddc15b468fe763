#include "fitting/fitmodel.h"

namespace kestrel {

FitModel::FitModel(Parser& parser, const spectre& data, int dimension)
    : parser_(parser), data_(data), dimension_(dimension) {
    const std::size_t nx = data.nx > 0 ? static_cast<std::size_t>(data.nx) : 0;
    const std::size_t ny = data.ny > 0 ? static_cast<std::size_t>(data.ny) : 0;
    const std::size_t nz = data.nz > 0 ? static_cast<std::size_t>(data.nz) : 0;
    switch (dimension) {
    case 1: // points (i, 0, 0)
        count_ = ny > 0 && nz > 0 ? nx : 0;
        stride_ = ny * nz;
        inputs_ = {{"X", data.x.data(), stride_}};
        break;
    case 2: // points (i, j, 0)
        count_ = nz > 0 ? nx * ny : 0;
        stride_ = nz;
        inputs_ = {{"X", data.x.data(), stride_}, {"Y", data.y.data(), stride_}};
        break;
    case 3:
        count_ = nx * ny * nz;
        stride_ = 1;
        inputs_ = {{"X", data.x.data(), 1}, {"Y", data.y.data(), 1}, {"Z", data.lt.data(), 1}};
        break;
    default:
        break;
    }
    // A spectrum whose arrays are shorter than its sizes say is compared on no point rather
    // than read past its end.
    if (count_ > 0 && (count_ - 1) * stride_ >= data.z.size()) count_ = 0;
    for (int k = 0; k < kFitParameterCount; ++k)
        parameterRefs_[k] = parser_.variableRef(kFitParameterNames[k]);
    scratch_.resize(count_);
}

std::array<bool, kFitParameterCount> FitModel::usedParameters() {
    std::array<bool, kFitParameterCount> used{};
    for (const std::string& name : parser_.usedVariables())
        for (int k = 0; k < kFitParameterCount; ++k)
            if (name == kFitParameterNames[k]) used[k] = true;
    return used;
}

void FitModel::setParameters(const FitVector& p) {
    for (int k = 0; k < kFitParameterCount; ++k) *parameterRefs_[k] = p[k];
}

void FitModel::modelValues(std::span<double> out) {
    parser_.evaluateBulk(inputs_, out.first(count_));
}

double FitModel::cost(const FitVector& p) {
    setParameters(p);
    if (count_ == 0) return 0;
    modelValues(scratch_);
    double sum = 0;
    const double* z = data_.z.data();
    for (std::size_t n = 0; n < count_; ++n) {
        const double d = z[n * stride_] - scratch_[n];
        sum += d * d;
    }
    return sum;
}

void FitModel::residuals(const FitVector& p, std::span<double> out) {
    setParameters(p);
    if (count_ == 0) return;
    modelValues(out);
    const double* z = data_.z.data();
    for (std::size_t n = 0; n < count_; ++n) out[n] = z[n * stride_] - out[n];
}

} // namespace kestrel
