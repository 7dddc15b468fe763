// Every method on the nonlinear regression problems of NIST's Statistical Reference Datasets
// with one predictor, from both of their starting points, with the default options: no fit
// says it converged where chi2 is above the certified minimum, and Marquardt reaches every
// certified minimum. KESTREL_NIST_TABLE=1 prints the correct digits of every fit.

#include "fitting/fitjob.h"
#include "fitting/fitstatistics.h"
#include "nistproblems.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

using namespace kestrel;

namespace {

// The models in the parser's syntax, parameters B1, B2, ...
struct Model {
    const char* problem;
    const char* expression;
};
const Model kModels[] = {
    {"Misra1a", "B1*(1-EXP(-B2*X))"},
    {"Chwirut2", "EXP(-B1*X)/(B2+B3*X)"},
    {"Chwirut1", "EXP(-B1*X)/(B2+B3*X)"},
    {"Lanczos3", "B1*EXP(-B2*X)+B3*EXP(-B4*X)+B5*EXP(-B6*X)"},
    {"Gauss1", "B1*EXP(-B2*X)+B3*EXP(-SQR(X-B4)/SQR(B5))+B6*EXP(-SQR(X-B7)/SQR(B8))"},
    {"Gauss2", "B1*EXP(-B2*X)+B3*EXP(-SQR(X-B4)/SQR(B5))+B6*EXP(-SQR(X-B7)/SQR(B8))"},
    {"DanWood", "B1*X^B2"},
    {"Misra1b", "B1*(1-(1+B2*X/2)^(-2))"},
    {"Kirby2", "(B1+B2*X+B3*X^2)/(1+B4*X+B5*X^2)"},
    {"Hahn1", "(B1+B2*X+B3*X^2+B4*X^3)/(1+B5*X+B6*X^2+B7*X^3)"},
    {"MGH17", "B1+B2*EXP(-X*B4)+B3*EXP(-X*B5)"},
    {"Lanczos1", "B1*EXP(-B2*X)+B3*EXP(-B4*X)+B5*EXP(-B6*X)"},
    {"Lanczos2", "B1*EXP(-B2*X)+B3*EXP(-B4*X)+B5*EXP(-B6*X)"},
    {"Gauss3", "B1*EXP(-B2*X)+B3*EXP(-SQR(X-B4)/SQR(B5))+B6*EXP(-SQR(X-B7)/SQR(B8))"},
    {"Misra1c", "B1*(1-(1+2*B2*X)^(-0.5))"},
    {"Misra1d", "B1*B2*X*((1+B2*X)^(-1))"},
    {"Roszman1", "B1-B2*X-ATAN(B3/(X-B4))/PI"},
    {"ENSO", "B1+B2*COSRAD(2*PI*X/12)+B3*SINRAD(2*PI*X/12)+B5*COSRAD(2*PI*X/B4)"
             "+B6*SINRAD(2*PI*X/B4)+B8*COSRAD(2*PI*X/B7)+B9*SINRAD(2*PI*X/B7)"},
    {"MGH09", "B1*(X^2+X*B2)/(X^2+X*B3+B4)"},
    {"Thurber", "(B1+B2*X+B3*X^2+B4*X^3)/(1+B5*X+B6*X^2+B7*X^3)"},
    {"BoxBOD", "B1*(1-EXP(-B2*X))"},
    {"Rat42", "B1/(1+EXP(B2-B3*X))"},
    {"MGH10", "B1*EXP(B2/(X+B3))"},
    {"Eckerle4", "(B1/B2)*EXP(-0.5*SQR((X-B3)/B2))"},
    {"Rat43", "B1/((1+EXP(B2-B3*X))^(1/B4))"},
    {"Bennett5", "B1*(B2+X)^(-1/B3)"},
};

std::string fixture(const std::string& name) {
    return std::string(KESTREL_NIST_DIR) + "/" + name + ".dat";
}

struct Outcome {
    FitResult result;
    double digits = 0; // the fewest correct digits among the parameters
};

Outcome fitProblem(const nist::Problem& p, const char* expression, int start, FitMethod method) {
    spectre s;
    s.resize(static_cast<int>(p.x.size()), 1, 1);
    for (std::size_t n = 0; n < p.x.size(); ++n) {
        s.x[n] = p.x[n];
        s.z[n] = p.y[n];
    }
    std::vector<FitParameter> parameters;
    for (std::size_t k = 0; k < p.certified.size(); ++k)
        parameters.push_back({"B" + std::to_string(k + 1), p.starts[start][k]});
    Outcome o;
    o.result = fitSpectrum(s, 1, expression, parameters, method);
    o.digits = 11;
    for (std::size_t k = 0; k < p.certified.size(); ++k)
        o.digits =
            std::min(o.digits, nist::correctDigits(o.result.parameters[k].value, p.certified[k]));
    return o;
}

const char* statusWord(FitStatus s) {
    switch (s) {
    case FitStatus::Converged:
        return "converged";
    case FitStatus::NoFreeParameter:
        return "no free parameter";
    case FitStatus::IterationLimit:
        return "iteration limit";
    case FitStatus::NoProgress:
        return "no progress";
    case FitStatus::Cancelled:
        return "cancelled";
    }
    return "";
}

class NistProblems : public testing::TestWithParam<FitMethod> {};

} // namespace

INSTANTIATE_TEST_SUITE_P(Fitting, NistProblems,
                         testing::Values(FitMethod::Simplex, FitMethod::Bfgs, FitMethod::Marquardt),
                         [](const auto& info) { return std::string(methodName(info.param)); });

TEST_P(NistProblems, ConvergedOnlyAtTheCertifiedMinimum) {
    const FitMethod method = GetParam();
    const bool table = std::getenv("KESTREL_NIST_TABLE") != nullptr;
    for (const Model& m : kModels) {
        const nist::Problem p = nist::readProblem(fixture(m.problem));
        for (int start = 0; start < 2; ++start) {
            const Outcome o = fitProblem(p, m.expression, start, method);
            const FitResult& r = o.result;
            const double excess = r.chi2 / p.certifiedRss - 1;
            if (table)
                std::printf(
                    "NIST %-9s start %d %-9s digits %5.2f  chi2/certified-1 %10.3g  %s after "
                    "%d\n",
                    m.problem, start + 1, methodName(method), o.digits, excess,
                    statusWord(r.status), r.iterations);
            SCOPED_TRACE(std::string(m.problem) + " start " + std::to_string(start + 1) + ": " +
                         statusText(r));
            if (r.converged()) EXPECT_LE(excess, 1e-6) << "chi2 " << r.chi2;
            // Marquardt reaches every certified minimum, to six digits or more.
            if (method == FitMethod::Marquardt) {
                EXPECT_TRUE(r.converged());
                EXPECT_GE(o.digits, 6);
            }
        }
    }
}
