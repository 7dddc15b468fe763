/*
 * Tables of the parser's built-in functions, each pairing a name with a plain function pointer,
 * plus the arithmetic behind DIV and MOD. The two accessors hand out views of constant arrays, so
 * a caller looks up an entry and calls its pointer directly. Trigonometric entries in degrees go
 * through one shared quadrant reduction, while the RAD entries call the standard library. Domain
 * errors are not reported here: they come back as NaN or infinity. The only changing state is the
 * random generator, which belongs to the calling thread.
 */
#include "expression/parserfunctions.h"

#include "common/numbers.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <random>

namespace kestrel::parserfunctions {

namespace {

constexpr double kPi = std::numbers::pi;
// One degree in radians: multiplying by it converts degrees to radians, dividing converts back.
constexpr double kDegree = kPi / 180.0;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The argument is evaluated once, so an entry such as SINHSQ costs a single sinh call.
double sq(double v) {
    return v * v;
}
double cube(double v) {
    return v * v * v;
}
// For example ASIN(1) is pi/2, and dividing that by pi/180 gives the 90 of DEGASIN(1).
double toDegrees(double radians) {
    return radians / kDegree;
}

// Sine and cosine of an angle in degrees, reduced by quadrant so that multiples of 90 give
// exact zeros and ones (SIN(180) is 0, not 1.2E-16).
struct SinCos {
    double s, c;
};
SinCos sinCosDegrees(double deg) {
    // An infinite or NaN angle has to leave here: fmod would turn it into NaN, and converting NaN
    // to int below is undefined.
    if (!std::isfinite(deg)) return {kNaN, kNaN};
    // fmod is exact and keeps the sign of deg, so r lies strictly between -360 and 360 and q
    // between -4 and 4.
    const double r = std::fmod(deg, 360.0);
    const double q = std::nearbyint(r / 90.0);
    // The subtraction is done in degrees, before pi enters, so a multiple of 90 leaves a at
    // exactly 0.
    const double a = (r - q * 90.0) * kDegree;
    const double s = std::sin(a), c = std::cos(a);
    // C++ % keeps the sign of its left operand, so adding 4 and reducing again maps negative
    // quarters to 0..3. For -90 degrees q is -1, which becomes 3, and the sine is -1.
    switch ((static_cast<int>(q) % 4 + 4) % 4) {
    case 1:
        return {c, -s};
    case 2:
        return {-s, -c};
    case 3:
        return {-c, s};
    default:
        return {s, c};
    }
}
double sinD(double d) {
    return sinCosDegrees(d).s;
}
double cosD(double d) {
    return sinCosDegrees(d).c;
}
// Both values come from one reduction. At 90 degrees the cosine is an exact zero, so the quotient
// is infinite rather than a huge finite number.
double tanD(double d) {
    const SinCos v = sinCosDegrees(d);
    return v.s / v.c;
}
double cotD(double d) {
    const SinCos v = sinCosDegrees(d);
    return v.c / v.s;
}

// One generator per thread: the bulk evaluation calls the random functions from several.
std::mt19937_64& generator() {
    // Seeded once per thread, at its first draw. Threads therefore share no state and need no
    // lock, and a sequence is not repeatable from run to run.
    thread_local std::mt19937_64 g{std::random_device{}()};
    return g;
}
double uniform01() {
    return std::uniform_real_distribution<double>(0.0, 1.0)(generator());
}

// The order is visible to users, so place a new entry where the function list should show it.
// Plain trigonometric names take degrees and those ending in RAD take radians; inverse functions
// return radians unless they begin with DEG. An entry that does not return the same value for the
// same argument must set the last field to false, as RND and RANDOM do. Some names also have a
// block version in vectormath.cpp: change the formula in both places, or the two will give
// different values.
const Function1 kOne[] = {
    {"ASINH", [](double v) { return std::asinh(v); }},
    {"ACOSH", [](double v) { return std::acosh(v); }},
    {"ATANH", [](double v) { return std::atanh(v); }},
    {"ASECH", [](double v) { return std::acosh(1.0 / v); }},
    {"ACOSECH", [](double v) { return std::asinh(1.0 / v); }},
    {"ACOTH", [](double v) { return std::atanh(1.0 / v); }},
    {"ASIN", [](double v) { return std::asin(v); }},
    {"DEGASIN", [](double v) { return toDegrees(std::asin(v)); }},
    {"ACOS", [](double v) { return std::acos(v); }},
    {"DEGACOS", [](double v) { return toDegrees(std::acos(v)); }},
    {"ATAN", [](double v) { return std::atan(v); }},
    {"DEGATAN", [](double v) { return toDegrees(std::atan(v)); }},
    {"ACOT", [](double v) { return kPi / 2 - std::atan(v); }},
    {"DEGACOT", [](double v) { return toDegrees(kPi / 2 - std::atan(v)); }},
    {"ASEC", [](double v) { return std::acos(1.0 / v); }},
    {"DEGASEC", [](double v) { return toDegrees(std::acos(1.0 / v)); }},
    {"ACOSEC", [](double v) { return std::asin(1.0 / v); }},
    {"DEGACOSEC", [](double v) { return toDegrees(std::asin(1.0 / v)); }},
    {"SINHSQ", [](double v) { return sq(std::sinh(v)); }},
    {"SINHCUBE", [](double v) { return cube(std::sinh(v)); }},
    {"SINH", [](double v) { return std::sinh(v); }},
    {"COSHSQ", [](double v) { return sq(std::cosh(v)); }},
    {"COSHCUBE", [](double v) { return cube(std::cosh(v)); }},
    {"COSH", [](double v) { return std::cosh(v); }},
    {"COSECHSQ", [](double v) { return sq(1.0 / std::sinh(v)); }},
    {"COSECHCUBE", [](double v) { return cube(1.0 / std::sinh(v)); }},
    {"COSECH", [](double v) { return 1.0 / std::sinh(v); }},
    {"SECHSQ", [](double v) { return sq(1.0 / std::cosh(v)); }},
    {"SECHCUBE", [](double v) { return cube(1.0 / std::cosh(v)); }},
    {"SECH", [](double v) { return 1.0 / std::cosh(v); }},
    {"TANHSQ", [](double v) { return sq(std::tanh(v)); }},
    {"TANHCUBE", [](double v) { return cube(std::tanh(v)); }},
    {"TANH", [](double v) { return std::tanh(v); }},
    {"COTHSQ", [](double v) { return sq(1.0 / std::tanh(v)); }},
    {"COTHCUBE", [](double v) { return cube(1.0 / std::tanh(v)); }},
    {"COTH", [](double v) { return 1.0 / std::tanh(v); }},
    {"TAN", tanD},
    {"TANRAD", [](double v) { return std::tan(v); }},
    {"SIN", sinD},
    {"SINRAD", [](double v) { return std::sin(v); }},
    {"COS", cosD},
    {"COSRAD", [](double v) { return std::cos(v); }},
    {"COSECSQ", [](double v) { return sq(1.0 / sinD(v)); }},
    {"COSECSQRAD", [](double v) { return sq(1.0 / std::sin(v)); }},
    {"COSECCUBE", [](double v) { return cube(1.0 / sinD(v)); }},
    {"COSECCUBERAD", [](double v) { return cube(1.0 / std::sin(v)); }},
    {"COSEC", [](double v) { return 1.0 / sinD(v); }},
    {"COSECRAD", [](double v) { return 1.0 / std::sin(v); }},
    {"SECSQ", [](double v) { return sq(1.0 / cosD(v)); }},
    {"SECSQRAD", [](double v) { return sq(1.0 / std::cos(v)); }},
    {"SECCUBE", [](double v) { return cube(1.0 / cosD(v)); }},
    {"SECCUBERAD", [](double v) { return cube(1.0 / std::cos(v)); }},
    {"SEC", [](double v) { return 1.0 / cosD(v); }},
    {"SECRAD", [](double v) { return 1.0 / std::cos(v); }},
    {"COSSQ", [](double v) { return sq(cosD(v)); }},
    {"COSSQRAD", [](double v) { return sq(std::cos(v)); }},
    {"COSCUBE", [](double v) { return cube(cosD(v)); }},
    {"COSCUBERAD", [](double v) { return cube(std::cos(v)); }},
    {"SINSQ", [](double v) { return sq(sinD(v)); }},
    {"SINSQRAD", [](double v) { return sq(std::sin(v)); }},
    {"SINCUBE", [](double v) { return cube(sinD(v)); }},
    {"SINCUBERAD", [](double v) { return cube(std::sin(v)); }},
    {"TANSQ", [](double v) { return sq(tanD(v)); }},
    {"TANSQRAD", [](double v) { return sq(std::tan(v)); }},
    {"TANCUBE", [](double v) { return cube(tanD(v)); }},
    {"TANCUBERAD", [](double v) { return cube(std::tan(v)); }},
    {"COTSQ", [](double v) { return sq(cotD(v)); }},
    {"COTSQRAD", [](double v) { return sq(1.0 / std::tan(v)); }},
    {"COTCUBE", [](double v) { return cube(cotD(v)); }},
    {"COTCUBERAD", [](double v) { return cube(1.0 / std::tan(v)); }},
    {"COT", cotD},
    {"COTRAD", [](double v) { return 1.0 / std::tan(v); }},
    // The nearest integer, halves to the even neighbour (the program's rounding).
    {"INTEG", [](double v) { return roundEvenD(v); }},
    // The fractional part, with the sign of v: v - INT(v).
    {"DIFF", [](double v) { return v - std::trunc(v); }},
    {"INV", [](double v) { return 1.0 / v; }},
    {"LOG", [](double v) { return std::log10(v); }},
    {"LN", [](double v) { return std::log(v); }},
    {"LOG2", [](double v) { return std::log2(v); }},
    {"SQRT", [](double v) { return std::sqrt(v); }},
    {"SQR", sq},
    {"INT", [](double v) { return std::trunc(v); }},
    {"EXP", [](double v) { return std::exp(v); }},
    {"ABS", [](double v) { return std::fabs(v); }},
    // The argument itself, unchanged.
    {"BLANC", [](double v) { return v; }},
    // The argument of v seen as a complex number: 0 for v >= 0, pi for v < 0.
    {"ARG", [](double v) { return std::isnan(v) ? v : (v < 0 ? kPi : 0.0); }},
    {"TRUNC", [](double v) { return std::trunc(v); }},
    {"CEIL", [](double v) { return std::ceil(v); }},
    {"FLOOR", [](double v) { return std::floor(v); }},
    // The Heaviside step: 1 for v >= 0, 0 for v < 0.
    {"HEAV", [](double v) { return std::isnan(v) ? v : (v >= 0 ? 1.0 : 0.0); }},
    {"SIGN", [](double v) { return std::isnan(v) ? v : (v > 0 ? 1.0 : (v < 0 ? -1.0 : 0.0)); }},
    // 1 when v is 0, 0 otherwise.
    {"ZERO", [](double v) { return v == 0 ? 1.0 : 0.0; }},
    // The phase: the angle v in radians brought into (-pi, pi].
    {"PH",
     [](double v) {
         // remainder rounds the quotient to the nearest integer, so the result lies in [-pi, pi]
         // with both ends possible. The next step folds -pi onto pi, so that the same direction
         // has one value.
         const double r = std::remainder(v, 2 * kPi);
         return r == -kPi ? kPi : r;
     }},
    // A random number drawn uniformly in [0, v).
    {"RND", [](double v) { return v * uniform01(); }, false},
    // F to L are kept for user functions; each returns its argument.
    {"F", [](double v) { return v; }},
    {"G", [](double v) { return v; }},
    {"H", [](double v) { return v; }},
    {"I", [](double v) { return v; }},
    {"J", [](double v) { return v; }},
    {"K", [](double v) { return v; }},
    {"L", [](double v) { return v; }},
    // A random integer n with 0 <= n < INT(v); 0 when v < 1.
    {"RANDOM",
     [](double v) {
         // Truncating first makes the range whole: for v = 3.7, n is 3 and the results are 0, 1
         // and 2. A NaN argument fails the comparison and gives 0, and no random number is drawn
         // when n is below 1.
         const double n = std::trunc(v);
         return n >= 1 ? std::floor(uniform01() * n) : 0.0;
     },
     false},
};

// MAX and MIN pass on a NaN from either side: a is tested explicitly, and a NaN in b makes the
// comparison false, which selects b. Argument order matters in LOGN, where the base comes first:
// LOGN(2, 8) is 3. INTPOWER(2, 3.9) drops the fraction of the exponent and gives 8.
const Function2 kTwo[] = {
    {"MAX", [](double a, double b) { return std::isnan(a) ? a : (a >= b ? a : b); }},
    {"MIN", [](double a, double b) { return std::isnan(a) ? a : (a <= b ? a : b); }},
    {"POWER", [](double a, double b) { return std::pow(a, b); }},
    // The exponent is truncated to an integer.
    {"INTPOWER", [](double a, double b) { return std::pow(a, std::trunc(b)); }},
    // LOGN(b, x): the logarithm of x in base b.
    {"LOGN", [](double b, double v) { return std::log(v) / std::log(b); }},
};

} // namespace

// The view refers to a static array, so it and the name pointers inside stay valid for the whole
// run.
std::span<const Function1> oneArgument() {
    return kOne;
}

std::span<const Function2> twoArgument() {
    return kTwo;
}

// -7 DIV 2 truncates -3.5 to -3. The division is in floating point, so a zero divisor gives
// infinity or NaN and does not trap.
double integerDivide(double a, double b) {
    return std::trunc(a / b);
}

// -7 MOD 2 is -1, which fits the -3 of integerDivide: -3 * 2 - 1 = -7. A zero divisor gives NaN.
double modulo(double a, double b) {
    return std::fmod(a, b);
}

} // namespace kestrel::parserfunctions
