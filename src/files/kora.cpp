#include "files/kora.h"

#include "common/atomicfile.h"
#include "common/encoding.h"
#include "common/errors.h"
#include "common/numbers.h"
#include "files/binaryio.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestrel {

namespace {

constexpr int kHeaderSize = 256;
constexpr int kMonitorAt = 30, kMonitorWidth = 8, kCommentAt = 67, kCommentWidth = 189;

// The first n characters of text, padded with spaces to n.
void putPadded(char* p, std::size_t n, const std::string& cp1252) {
    const std::size_t len = std::min(n, cp1252.size());
    std::memcpy(p, cp1252.data(), len);
    std::memset(p + len, ' ', n - len);
}

// Trunc(monitor) right-aligned in 8 characters, zeros on the left (after a minus sign),
// its last 8 characters when longer.
std::string monitorField(double moniteur) {
    std::int64_t t = 0;
    if (std::isfinite(moniteur))
        t = static_cast<std::int64_t>(std::clamp<double>(std::trunc(moniteur), -9.2e18, 9.2e18));
    const std::string text = std::to_string(t);
    if (text.size() >= kMonitorWidth) return text.substr(text.size() - kMonitorWidth);
    std::string field(kMonitorWidth, '0');
    const bool negative = t < 0;
    if (negative) field[0] = '-';
    const std::size_t digits = text.size() - (negative ? 1 : 0);
    field.replace(kMonitorWidth - digits, digits, text, negative ? 1 : 0, digits);
    return field;
}

std::uint16_t koraValue(double z) {
    if (std::isnan(z)) return 0;
    const double t = std::trunc(z);
    if (t <= 0) return 0;
    if (t >= 65535) return 65535;
    return static_cast<std::uint16_t>(t);
}

} // namespace

void saveKora(const spectre& s, const std::string& path) {
    std::string bytes(static_cast<std::size_t>(kKoraFileSize), '\0');
    char* h = bytes.data();
    std::memset(h, '1', kHeaderSize);
    const std::string com = utf8ToCp1252(s.com);
    std::memcpy(h, "KR0000", 6);
    putPadded(h + 6, 6, com);
    putPadded(h + 12, 12, utf8ToCp1252(s.nom));
    std::memcpy(h + 24, "unknow", 6);
    std::memcpy(h + kMonitorAt, monitorField(s.moniteur).data(), kMonitorWidth);
    putPadded(h + 38, 10, "unknown");
    putPadded(h + 48, 8, "unknown");
    std::memset(h + 56, '1', 11);
    putPadded(h + kCommentAt, kCommentWidth, com);

    auto* data = reinterpret_cast<unsigned char*>(bytes.data() + kHeaderSize);
    for (int r = 0; r < kKoraSide; ++r)
        for (int c = 0; c < kKoraSide; ++c) {
            const int j = kKoraSide - 1 - r;
            const std::uint16_t v = s.contains(c, j, 0) ? koraValue(s.z[s.index(c, j, 0)]) : 0;
            unsigned char* out = data + 2 * (r * kKoraSide + c);
            out[0] = static_cast<unsigned char>(v >> 8);
            out[1] = static_cast<unsigned char>(v & 0xFF);
        }
    writeFileAtomically(path, bytes);
}

void readKora(spectre& s, const std::string& path) {
    InputFile in(path);
    in.requireSize(kKoraFileSize, "a KORA image");
    std::string bytes(static_cast<std::size_t>(kKoraFileSize), '\0');
    in.readAt(0, bytes.data(), bytes.size());
    double monitor = 0;
    const std::string_view monitorText(bytes.data() + kMonitorAt, kMonitorWidth);
    if (!tryParseNumber(monitorText, monitor))
        throw IoError(path,
                      "the monitor field '" + cp1252ToUtf8(monitorText) + "' is not a number");

    s.moniteur = monitor;
    s.com = cp1252ToUtf8(std::string_view(bytes.data() + kCommentAt, kCommentWidth));
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data() + kHeaderSize);
    s.variance.clear(); // the file holds no variance
    for (int r = 0; r < kKoraSide; ++r)
        for (int c = 0; c < kKoraSide; ++c) {
            const int j = kKoraSide - 1 - r;
            if (!s.contains(c, j, 0)) continue;
            const unsigned char* v = data + 2 * (r * kKoraSide + c);
            const std::size_t n = s.index(c, j, 0);
            s.x[n] = r;
            s.y[n] = c;
            s.z[n] = (v[0] << 8) | v[1];
        }
    s.typX = "raw";
    s.typY = "raw";
}

std::string koraDigits(double n, char sep) {
    const std::string digits = "000" + formatGeneral(n, sep);
    return digits.substr(digits.size() - 4);
}

} // namespace kestrel
