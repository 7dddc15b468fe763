#pragma once
// The fitting window's state and commands without the window: the model parser, the
// parameter vector, the dimension and slot of the fitted spectrum, the deviation, the
// minimisation and the model and difference spectra.

#include "expression/parser.h"
#include "fitting/minimisers.h"

#include <optional>
#include <string>

namespace kestrel {

class spectlist;

// What the window's boxes hold when a command starts.
struct FitSettings {
    std::string expression;
    FitParameters parameters;
    int dimension = 2;          // 1, 2 or 3
    std::string spectrumName;   // in the list of that dimension
    std::string modelName;      // the spectrum of model values
    std::string differenceName; // the spectrum of z - model
    FitOptions options;
};

// What building the model and difference spectra did.
struct FitSpectraReport {
    bool built = false; // false for dimension 3, where no spectrum is written
    int modelSlot = -1; // -1 when the list had no room
    int differenceSlot = -1;
};

class FitSession {
public:
    // The window's parser instance; the model's variables are set in it directly.
    Parser& parser() { return parser_; }

    // Compiles the expression (throws ExpressionError when the parser rejects it) and takes
    // the parameters, the dimension and the slot of the named spectrum (-1 when the list of
    // that dimension has none; the commands then throw FitError).
    void readSettings(const FitSettings& settings);

    const FitVector& parameterVector() const { return vector_; }
    int dimension() const { return dimension_; }
    int slot() const { return slot_; }

    // The deviation for the parameter vector (sets the parser's A..E to it).
    double cost();
    // Minimises the deviation from the parameter vector, which then holds the result.
    FitResult fit(FitMethod method);
    // Writes the model and difference spectra of dimensions 1 and 2 with the parser's
    // current A..E, from a copy of the fitted points, so a new spectrum may carry the fitted
    // spectrum's own name.
    FitSpectraReport buildSpectra();

private:
    const spectre& fitted() const;
    spectlist& list() const;

    Parser parser_;
    FitSettings settings_;
    FitVector vector_{};
    int dimension_ = 2;
    int slot_ = -1;
};

} // namespace kestrel
