#pragma once
// The expression parser used by sequences, by spectrum evaluation and by the fitting window:
// an adapter over muparser that adds ASCII case folding, the program's vocabulary (its
// functions, DIV and MOD, PI and the predefined variables) and its error rules (blanks,
// "," and "=" are rejected, an empty expression is 0).

#include "common/errors.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mu {
class Parser;
}

namespace kestrel {

// An expression that could not be parsed, thrown when no error handler is installed.
class ExpressionError : public KestrelError {
public:
    using KestrelError::KestrelError;
};

class Parser {
public:
    // Receives the message of every error; the failed expression's value is then 0.
    using ErrorHandler = std::function<void(const std::string& message)>;

    // One per-point input of evaluateBulk: point n reads values[n * stride].
    struct BulkVariable {
        std::string_view name;
        const double* values = nullptr;
        std::size_t stride = 1;
    };

    // Creates the predefined variables A..E, M..W, X, Y, Z with the value 0.
    Parser();
    ~Parser();
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    // Without a handler (the default) errors throw ExpressionError.
    void setErrorHandler(ErrorHandler handler) { onError_ = std::move(handler); }
    // Sends a message through the error path of this parser (handler or exception).
    void reportError(const std::string& message) const;

    // Compiles the expression once; setting the same text again keeps the compiled form.
    // Leading and trailing blanks are ignored; an empty expression has the value 0. Returns
    // false after reporting the error when the text is not a valid expression.
    bool setExpression(std::string_view text);
    const std::string& expression() const { return text_; }
    // The value of the compiled expression with the current variables; 0 when the last
    // expression set was rejected (its error was reported then).
    double value();
    // setExpression then value.
    double evaluate(std::string_view text);

    // Evaluates the compiled expression once per point for results.size() points: the
    // variables named in inputs take their per-point values, every other variable keeps its
    // value. Afterwards the input variables hold the values of the last point, as after a
    // point-by-point evaluation. Input names that are not variables yet are created. Returns
    // false (results all 0) when the last expression set was rejected.
    bool evaluateBulk(std::span<const BulkVariable> inputs, std::span<double> results);

    // One block of points of evaluateDerivatives: the expression's values at the points
    // [start, start + count) and its derivatives there by each variable asked for.
    struct DerivativeBlock {
        std::size_t index = 0; // block n holds the points [n * kDerivativeBlock, ...)
        std::size_t start = 0;
        std::size_t count = 0;
        const double* values = nullptr;
        const double* const* derivatives = nullptr; // per variable, count values
    };
    static constexpr std::size_t kDerivativeBlock = 512;
    // The blocks of one chunk (block index / kDerivativeChunk) reach the sink from one thread,
    // one after the other in order, so that a sink may add up a chunk's blocks in place.
    static constexpr std::size_t kDerivativeChunk = 16;
    using DerivativeSink = std::function<void(const DerivativeBlock&)>;
    // Evaluates the compiled expression at count points as evaluateBulk does and, with it,
    // its derivatives by the variables at the addresses wrt (from variableRef), found by the
    // rules of calculus from the compiled program: exact where the functions are smooth, 0
    // where a function is a step (INT, SIGN, ...), the derivative of the branch taken for
    // MAX and MIN. sink receives every block once, possibly from several threads at once, and
    // must not throw. Returns false without calling sink when the expression was rejected or
    // uses a function without a derivative rule here (the random functions, some of the
    // trigonometric powers); the caller then takes differences.
    bool evaluateDerivatives(std::span<const BulkVariable> inputs, std::span<double* const> wrt,
                             std::size_t count, const DerivativeSink& sink);

    // Sets a variable, creating it when absent. Names are compared without regard to case and
    // kept in upper case; false (nothing changed) for a name that is not an identifier (a
    // letter or "_", then letters, digits and "_") or is reserved: PI, DIV, MOD.
    bool setVariable(std::string_view name, double value);
    // 0 when the variable does not exist.
    double variable(std::string_view name) const;
    bool hasVariable(std::string_view name) const;
    // A stable address of the variable (created with the value 0 when absent) for callers that
    // write it once per point; nullptr for a name setVariable would refuse.
    double* variableRef(std::string_view name);
    // Every variable with its value, sorted by (upper-case) name.
    std::vector<std::pair<std::string, double>> variables() const;
    // The variables the compiled expression reads, in upper case, sorted by name.
    std::vector<std::string> usedVariables();

    // The translated program of the bulk evaluation, kept between calls.
    struct BulkProgram;

    // The built-in function names, in the order the function list shows them.
    static const std::vector<std::string>& oneArgumentFunctions();
    static const std::vector<std::string>& twoArgumentFunctions();

private:
    bool compile();
    // The translated program for these per-point inputs; nullptr when the expression fails
    // to compile.
    BulkProgram* bulkProgram(std::span<double* const> refs);
    std::vector<double*> inputRefs(std::span<const BulkVariable> inputs);
    // The input variables take the values of the last point.
    static void keepLastPoint(std::span<const BulkVariable> inputs, std::span<double* const> refs,
                              std::size_t count);
    bool fail(const std::string& message);

    std::unique_ptr<mu::Parser> mu_;
    std::map<std::string, double> vars_; // nodes never move: muparser keeps their addresses
    std::string text_;
    bool valid_ = true;
    bool empty_ = true;
    ErrorHandler onError_;
    // Counts compilations, so that a kept bulk translation is made again when muparser's
    // compiled program changes.
    std::uint64_t generation_ = 0;
    std::unique_ptr<BulkProgram> bulk_;
};

} // namespace kestrel
