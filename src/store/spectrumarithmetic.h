#pragma once
// The arithmetic of arithmetic.h on spectra that belong to no list (the Python module's
// spectra): each operation builds a new spectrum C the way the list operations build a C they
// have to create, so a value that an operation keeps is the one of a new spectrum (1 per
// point, moniteur 0). C has the name given, A's sizes, type words and coordinates (x, y, lt),
// an empty comment, no conditions and its cursor at (0, 0, 0). The inputs are only read, so
// several threads may use the same spectra at once.
//
//              z                     mon              moniteur
// Add          A.z + B.z             A.mon + B.mon    A.moniteur + B.moniteur
// Subtract     A.z - B.z             1                A.moniteur
// Multiply     A.z * B.z             A.mon * B.mon    A.moniteur
// Divide       A.z / B.z, 0 where    1                A.moniteur
//              B.z is 0 or NaN
//
// with a number s:
// Add          A.z + s               A.mon            A.moniteur
// Subtract     A.z - s               A.mon            0
// Multiply     A.z * s               s * A.mon        s * A.moniteur
// Divide       A.z / s               A.mon / s        A.moniteur / s
// square root  sqrt(A.z)             A.mon            0

#include "store/spectre.h"

#include <memory>
#include <string>

namespace kestrel {

enum class ArithmeticOp { Add, Subtract, Multiply, Divide };

// nullptr when A and B differ in nx, ny or nz.
std::unique_ptr<spectre> combineSpectra(const spectre& a, const spectre& b, ArithmeticOp op,
                                        const std::string& name);
// nullptr for a division by 0 or by NaN.
std::unique_ptr<spectre> combineScalar(const spectre& a, double s, ArithmeticOp op,
                                       const std::string& name);
// NaN where A.z is negative.
std::unique_ptr<spectre> squareRootOf(const spectre& a, const std::string& name);

} // namespace kestrel
