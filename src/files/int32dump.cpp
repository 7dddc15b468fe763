#include "files/int32dump.h"

#include "common/atomicfile.h"
#include "common/errors.h"
#include "common/numbers.h"
#include "files/binaryio.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace kestrel {

void saveInt32Dump(const spectre& s, const std::string& path) {
    const std::size_t cells = static_cast<std::size_t>(std::max(s.nx, 0)) * std::max(s.ny, 0);
    // A spectrum without planes has no values to give: its cells are written as 0.
    const bool hasPlane = s.nz > 0 && s.z.size() == cells * s.nz;
    std::vector<std::int32_t> values(cells, 0);
    if (hasPlane)
        for (std::size_t c = 0; c < cells; ++c)
            values[c] = static_cast<std::int32_t>(std::clamp<std::int64_t>(
                roundEven(s.z[c * s.nz]), std::numeric_limits<std::int32_t>::min(),
                std::numeric_limits<std::int32_t>::max()));
    writeFileAtomically(path, std::string_view(reinterpret_cast<const char*>(values.data()),
                                               values.size() * sizeof(std::int32_t)));
}

} // namespace kestrel
