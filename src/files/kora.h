#pragma once
// The KORA image (".dat"): a 256-byte text header then 128 x 128 unsigned 16-bit
// big-endian values, 33 024 bytes in all.

#include "store/spectre.h"

#include <string>

namespace kestrel {

constexpr int kKoraSide = 128;
constexpr std::int64_t kKoraFileSize = 256 + 2 * kKoraSide * kKoraSide;

// Writes s at exactly that path. Values are truncated toward zero and held to 0..65535
// (NaN gives 0); points that s does not have (a spectrum below 128 x 128) are written as 0.
void saveKora(const spectre& s, const std::string& path);

// Fills the monitor, the comment and the 128 x 128 points of s from a KORA image; a file
// that is missing or cannot be read is an IoError naming it, and s is left as it was. Points
// outside s's array are skipped; s keeps its size.
void readKora(spectre& s, const std::string& path);

// The four digits of a KORA file number: the last four characters of "000" followed by
// n in the general format with the decimal separator sep (5 -> "0005", 12345 -> "2345").
std::string koraDigits(double n, char sep);

} // namespace kestrel
