#pragma once
// A model expression compared with fit points: the model's values, the weighted residuals
// (z - model) / sigma and their sum of squares, chi2. The expression reads the points'
// coordinates as X, Y, Z (as their dimension has them) and the parameters by name. Each
// model owns its parser, so models in different threads do not meet.

#include "expression/parser.h"
#include "fitting/fitpoints.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel {

// The residuals linearised about a point, in the normal-equations form that least squares
// needs: chi2 = r^T r, g = J^T r and J^T J, J the derivatives of the residuals by some
// parameters. J itself, points x parameters doubles, is never stored.
struct NormalEquations {
    double chi2 = 0;
    std::vector<double> g;   // J^T r, or J^T u for a given vector u
    std::vector<double> jtj; // J^T J, row-major; empty when it was not asked for
    bool analytic = true;    // from the model's derivatives, not from differences
    bool finite() const;
};

// The names the expression reads as variables, in upper case, in the order they first
// appear in the text; function names and PI are not among them. Throws FitError with the
// parser's message when the text is not a valid expression.
std::vector<std::string> modelNames(std::string_view expression);

// The variables that take a point's coordinates: X for 1, X and Y for 2, X, Y and Z for 3.
std::vector<std::string> inputNames(int dimension);

class FitModel {
public:
    // Compiles the expression with the named parameters (values set by each evaluation; the
    // vectors handed to the evaluations follow this order). Variables the expression reads
    // that are neither a coordinate of the points' dimension nor a parameter are 0. Throws
    // FitError when the parser rejects the expression or a name cannot be a parameter (not
    // an identifier, PI, a coordinate, or given twice). points must outlive the model.
    FitModel(std::string_view expression, std::vector<std::string> parameterNames,
             const FitPoints& points);
    FitModel(const FitModel&) = delete;
    FitModel& operator=(const FitModel&) = delete;

    const FitPoints& points() const { return points_; }
    std::size_t pointCount() const { return points_.size(); }
    const std::vector<std::string>& parameterNames() const { return names_; }
    std::size_t parameterCount() const { return names_.size(); }
    // Whether the compiled expression reads each parameter.
    const std::vector<bool>& usedParameters() const { return used_; }
    const std::string& expression() const { return expression_; }

    // The model at every point for the parameter values p.
    void values(std::span<const double> p, std::span<double> out);
    // (z - model) * weight at every point.
    void residuals(std::span<const double> p, std::span<double> out);
    // The sum of the squared residuals, added point by point in order, as the deviation is
    // defined (NaN or infinite when the model is at some point).
    double chi2(std::span<const double> p);
    // The same sum taken in four running sums, which the processor adds side by side: the
    // minimisers' many evaluations. It differs from chi2 only in the rounding.
    double chi2InRunningSums(std::span<const double> p);
    // The sum of (z * weight)^2: the scale against which a residual counts as zero.
    double dataNorm2() const { return dataNorm2_; }

    // The normal equations at p, with column k of J the derivative of the residuals by
    // parameter index[k] times scale[k], from the derivatives of the compiled expression:
    // one pass over the points, J^T J only withMatrix, g = J^T u when u (one value per point)
    // is given, the residuals into residualsOut when given. False, leaving out as it was, when
    // the expression has no derivative (it uses a function without a derivative rule); the
    // caller then takes differences.
    bool normalEquations(std::span<const double> p, std::span<const int> index,
                         std::span<const double> scale, bool withMatrix, const double* u,
                         NormalEquations& out, double* residualsOut = nullptr);
    // Whether normalEquations can give them.
    bool hasDerivatives();

private:
    void setParameters(std::span<const double> p);

    Parser parser_;
    std::string expression_;
    const FitPoints& points_;
    std::vector<std::string> names_;
    std::vector<double*> refs_;
    std::vector<bool> used_;
    std::vector<Parser::BulkVariable> inputs_;
    std::vector<double> scratch_;
    std::vector<double> partials_; // the sums of each block of points, added up in order
    double dataNorm2_ = 0;
};

} // namespace kestrel
