#include "files/fieldfill.h"

#include "files/binaryio.h"

namespace kestrel {

void readDoublesInto(const InputFile& in, std::int64_t offset, std::size_t count, double* out) {
    in.readAt(offset, out, count * sizeof(double));
}

void assignAxis(Field& f, int nx, int ny, int nz, const double* values) {
    f.assign(static_cast<std::size_t>(nx), static_cast<std::size_t>(ny),
             static_cast<std::size_t>(nz), 0.0);
    f.assignAxis(values);
}

} // namespace kestrel
