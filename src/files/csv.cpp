#include "files/csv.h"

#include "common/atomicfile.h"

#include <charconv>
#include <cmath>

namespace kestrel {

namespace {

// A header field: commas and line breaks would start a new column or line.
std::string field(std::string text) {
    for (char& c : text)
        if (c == ',' || c == '\n' || c == '\r') c = ' ';
    return text;
}

std::string named(const char* column, const std::string& kind) {
    return kind.empty() ? std::string(column) : std::string(column) + " [" + field(kind) + "]";
}

void append(std::string& out, double v) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

} // namespace

void saveCsv(const spectre& s, const std::string& path) {
    const bool twoD = s.ny > 1 || s.nz > 1;
    const bool threeD = s.nz > 1;
    const std::string name = s.nom.empty() ? std::string("z") : field(s.nom);
    std::string out = "# " + named("x", s.typX) + ',';
    if (twoD) out += named("y", s.typY) + ',';
    if (threeD) out += named("lt", s.typZ) + ',';
    out += twoD ? name : name + (s.typY.empty() ? "" : " [" + field(s.typY) + "]");
    const bool sigma = s.hasVariance();
    out += sigma ? ",mon,sigma\n" : ",mon\n";
    out.reserve(out.size() + s.z.size() * (twoD ? 64 : 40));
    for (std::size_t n = 0; n < s.z.size(); ++n) {
        append(out, s.x[n]);
        out += ',';
        if (twoD) {
            append(out, s.y[n]);
            out += ',';
        }
        if (threeD) {
            append(out, s.lt[n]);
            out += ',';
        }
        append(out, s.z[n]);
        out += ',';
        append(out, s.mon[n]);
        if (sigma) {
            out += ',';
            append(out, std::sqrt(s.variance[n]));
        }
        out += '\n';
    }
    writeFileAtomically(path, out);
}

} // namespace kestrel
