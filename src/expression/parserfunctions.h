#pragma once
// The built-in functions and operators of the expression parser. Their meaning is described
// for users in docs/ParserHelp/parserManual.htm.

#include <span>

namespace kestrel::parserfunctions {

struct Function1 {
    const char* name;
    double (*fn)(double);
    // False for the random functions: they must be called for every point, even with a
    // constant argument.
    bool pure = true;
};

struct Function2 {
    const char* name;
    double (*fn)(double, double);
};

// In the order the function list window shows them.
std::span<const Function1> oneArgument();
std::span<const Function2> twoArgument();

// a DIV b: the quotient truncated toward zero; a MOD b: the remainder a - b * (a DIV b),
// with the sign of a.
double integerDivide(double a, double b);
double modulo(double a, double b);

} // namespace kestrel::parserfunctions
