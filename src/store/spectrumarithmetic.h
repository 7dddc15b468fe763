#pragma once
// The arithmetic of spectra: operations between two spectra and with a number, and the square
// root. Each computes a result C from A (and B): C gets A's sizes (its points resized, kept
// records keep their contents), type words and coordinates (x, y, lt), and z, mon and the
// spectrum's moniteur by the rule of the operation below. "kept" means C keeps the value it
// had: an existing C its own, a new C 1 per point and moniteur 0.
//
//              z                     mon              moniteur
// Add          A.z + B.z             A.mon + B.mon    A.moniteur + B.moniteur
// Subtract     A.z - B.z             kept             A.moniteur
// Multiply     A.z * B.z             A.mon * B.mon    A.moniteur
// Divide       A.z / B.z, 0 where    kept             A.moniteur
//              B.z is 0 or NaN
//
// with a number s:
// Add          A.z + s               A.mon            A.moniteur
// Subtract     A.z - s               A.mon            kept
// Multiply     A.z * s               s * A.mon        s * A.moniteur
// Divide       A.z / s               A.mon / s        A.moniteur / s
// square root  sqrt(A.z)             A.mon            kept             (NaN for negative values)
//
// The operations refuse A and B that differ in nx, ny or nz, and a division by 0 or by NaN.
// The inputs are only read, so several threads may use the same spectra at once; large
// spectra are computed on a few threads.

#include "store/spectre.h"

#include <memory>
#include <string>

namespace kestrel {

enum class ArithmeticOp { Add, Subtract, Multiply, Divide };

// A new spectrum C named name (empty comment, no conditions, cursor at (0, 0, 0)), each array
// written once by the pass that computes it. nullptr when the operation is refused; throws
// MemoryError when C does not fit in memory.
std::unique_ptr<spectre> combineSpectra(const spectre& a, const spectre& b, ArithmeticOp op,
                                        const std::string& name);
std::unique_ptr<spectre> combineScalar(const spectre& a, double s, ArithmeticOp op,
                                       const std::string& name);
std::unique_ptr<spectre> squareRootOf(const spectre& a, const std::string& name);

// The result written over an existing C, which may be A or B; C's name, texts, conditions and
// cursor stay. False, C unchanged, when the operation is refused or C's points cannot be
// resized to A's sizes.
bool combineSpectraInto(spectre& c, const spectre& a, const spectre& b, ArithmeticOp op);
bool combineScalarInto(spectre& c, const spectre& a, double s, ArithmeticOp op);
bool squareRootInto(spectre& c, const spectre& a);

} // namespace kestrel
