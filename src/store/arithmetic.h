#pragma once
// Spectrum arithmetic on a list: operations between two spectra and with a number, the
// square root, the Fourier transform and modulus of 1D spectra, and the point-by-point
// evaluation of a formula "name=expression". Operands and result are named; the result C is
// created in the list when absent and overwritten when present, so C may be A or B.
//
// The operations between spectra, with a number and the square root follow the rules of
// spectrumarithmetic.h: C gets A's sizes, type words and coordinates, and z, mon and moniteur
// by the rule of the operation. A kept value is the one C had, 1 per point and moniteur 0
// when C has just been created.

#include "store/spectlist.h"

#include <string>
#include <string_view>

namespace kestrel {

class Parser;

// The operations return false, changing nothing, when A or B is absent, when the operation
// is refused (A and B differ in nx, ny or nz, s is 0 or NaN for scalarDivide), when C must be
// created in a full list or when C's points do not fit in memory.
bool add(spectlist& list, const std::string& a, const std::string& b, const std::string& c);
bool subtract(spectlist& list, const std::string& a, const std::string& b, const std::string& c);
bool multiply(spectlist& list, const std::string& a, const std::string& b, const std::string& c);
bool divide(spectlist& list, const std::string& a, const std::string& b, const std::string& c);
bool scalarAdd(spectlist& list, const std::string& a, const std::string& c, double s);
bool scalarSubtract(spectlist& list, const std::string& a, const std::string& c, double s);
bool scalarMultiply(spectlist& list, const std::string& a, const std::string& c, double s);
bool scalarDivide(spectlist& list, const std::string& a, const std::string& c, double s);
bool squareRoot(spectlist& list, const std::string& a, const std::string& c);

// The forward discrete Fourier transform, without scaling, of the n complex samples
// z + i*mon of A's points start .. start+n-1 (samples outside A count as 0, so a curve can be
// padded to a power of two). C (n points, x = 0 .. n-1, z the real part, mon the imaginary
// part, A's typX, condition "Complex" = 1) is created after the transform, so it may have A's
// name. Nothing happens when A is absent or the list is full; throws KestrelError
// "Length is not power of two!" when n is not a power of two, MemoryError when C does not fit
// in memory.
void fftSpectrum(spectlist& list, const std::string& a, int start, int n, const std::string& c);

// C gets A's nx points with A's x and z = sqrt(A.z^2 + A.mon^2), mon 1, A's typX. A is read
// before C is created, so C may have A's name. Nothing happens when A is absent.
void modulus(spectlist& list, const std::string& a, const std::string& c);

// Computes spectrum L of the text "L=R" point by point over the first plane: every spectrum
// whose name occurs in the text (exact case; the first 10 in slot order) is a variable of
// the parser holding the point's z, and its name followed by "mon" the point's mon; "i" and
// "j" are the point's indices. L is created with the sizes and type words of the last of
// those spectra when absent; its x and y come from the first of them not named L, its lt is
// 0, its mon is not touched. Nothing changes when the text has no "=" or L is empty, when
// no spectrum is named in it, or when that last spectrum has no points. An expression the
// parser rejects, an L or a spectrum used by the formula that is smaller than the points
// to compute, or an L that does not fit in memory, is reported through the parser's error
// path and changes no point.
// The windows and commands evaluate with their workspace's evaluation parser.
void evaluate(spectlist& list, Parser& parser, std::string_view text);

} // namespace kestrel
