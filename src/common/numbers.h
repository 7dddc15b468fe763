#pragma once
// Number helpers shared by every part of the program.

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrel {

// Rounds half to even (2.5 -> 2, 3.5 -> 4). NaN gives 0; values beyond the int64 range
// are clamped to it, so callers never meet undefined conversions.
std::int64_t roundEven(double v);

// The same rounding kept as a double (no range limit).
double roundEvenD(double v);

// The decimal separator of the user's locale ('.' when it is not a single character).
// The program, the tools and the Python module read it once at start-up into their
// workspace; the C numeric locale itself stays "C".
char localeDecimalSeparator();

// General format with up to 15 significant digits: fixed notation when the value has at
// most 15 digits before the point and is at least 1E-4 in magnitude, scientific otherwise
// ("1E-5", "1.5E20"); trailing zeros removed; an integral value gives its digits alone.
// NaN and infinities give "NAN", "INF" and "-INF".
// sep is the decimal separator: the workspace's for what users read, '.' elsewhere.
std::string formatGeneral(double v, char sep);

// Parses a whole text as a number, accepting '.' or ',' as the separator and leading
// and trailing blanks. Throws ConvertError naming the text when it is not a number.
double parseNumber(std::string_view text);
// The same without throwing; false when the text is not a number.
bool tryParseNumber(std::string_view text, double& out);

} // namespace kestrel
