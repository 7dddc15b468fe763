#include "files/plaintext2d.h"

#include "common/numbers.h"

namespace kestrel {

std::string plainText2D(const spectre& s, const std::string& firstLine, char sep) {
    std::string out = firstLine + "\r\n" + formatGeneral(s.moniteur, sep) + "\r\n";
    if (s.nz > 0) {
        out.reserve(out.size() + static_cast<std::size_t>(s.nx) * s.ny * 12);
        for (int i = 0; i < s.nx; ++i)
            for (int j = 0; j < s.ny; ++j) {
                out += formatGeneral(s.z[s.index(i, j)], sep);
                out += "\r\n";
            }
    }
    return out;
}

} // namespace kestrel
