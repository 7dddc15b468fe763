#include "files/spectrumfile.h"

#include "common/atomicfile.h"
#include "common/errors.h"
#include "common/numbers.h"
#include "files/binaryio.h"
#include "files/fieldfill.h"

#include <algorithm>
#include <vector>

namespace kestrel {

namespace {

constexpr int kHeaderSize = 328;
constexpr int kConditionsStart = 448;
constexpr int kName = 0, kComment = 21, kMonitor = 280, kNx = 288, kNy = 292, kNz = 296,
              kNbcond = 300, kTypX = 304, kTypY = 311, kTypZ = 318;

} // namespace

std::int64_t spectrumFileDataOffset(std::int64_t nbcond) {
    return 8 * (62 + roundEven(static_cast<double>(nbcond) * 3.7));
}

void saveSpectre(const spectre& s, const std::string& path) {
    const std::int64_t nbcond = s.nbcond();
    if (nbcond > kMaxSpectrumFileConditions)
        throw IoError(path, "a spectrum file holds at most 21 conditions; '" + s.nom + "' has " +
                                std::to_string(nbcond) + " (nothing was written)");
    const std::size_t count = static_cast<std::size_t>(s.nx) * s.ny * s.nz;
    if (s.z.size() != count) throw IoError(path, "the spectrum's sizes do not match its points");

    const auto dataOffset = static_cast<std::size_t>(spectrumFileDataOffset(nbcond));
    // Header, conditions and the three axes in one buffer; the values follow as they are.
    std::vector<char> head(dataOffset + 8 * (static_cast<std::size_t>(s.nx) + s.ny + s.nz), 0);
    char* h = head.data();
    putShortString(h + kName, 20, s.nom);
    putShortString(h + kComment, 255, s.com);
    putLE<double>(h + kMonitor, s.moniteur);
    putLE<std::int32_t>(h + kNx, s.nx);
    putLE<std::int32_t>(h + kNy, s.ny);
    putLE<std::int32_t>(h + kNz, s.nz);
    putLE<std::int32_t>(h + kNbcond, static_cast<std::int32_t>(nbcond));
    putShortString(h + kTypX, 6, s.typX);
    putShortString(h + kTypY, 6, s.typY);
    putShortString(h + kTypZ, 6, s.typZ);
    if (nbcond > 0) std::memcpy(h + kConditionsStart, s.conds.data(), 32 * nbcond);

    // The axes are read from the first line, column and plane; a spectrum without points
    // along another index has no coordinates to give and stores zeros.
    double* axes = reinterpret_cast<double*>(h + dataOffset);
    const bool any = count > 0;
    for (int i = 0; i < s.nx; ++i) *axes++ = any ? s.x.at(i, 0, 0) : 0.0;
    for (int j = 0; j < s.ny; ++j) *axes++ = any ? s.y.at(0, j, 0) : 0.0;
    for (int k = 0; k < s.nz; ++k) *axes++ = any ? s.lt.at(0, 0, k) : 0.0;

    AtomicFile out(path);
    out.write(head.data(), head.size());
    out.write(s.z.data(), count * sizeof(double));
    out.commit();
}

void openSpectre(spectre& s, const std::string& path) {
    InputFile in(path);
    in.requireSize(kHeaderSize, "the header");
    char h[kHeaderSize];
    in.readAt(0, h, sizeof h);
    const std::int32_t nx = getLE<std::int32_t>(h + kNx);
    const std::int32_t ny = getLE<std::int32_t>(h + kNy);
    const std::int32_t nz = getLE<std::int32_t>(h + kNz);
    const std::int32_t nbcond = getLE<std::int32_t>(h + kNbcond);
    if (!spectre::validSizes(nx, ny, nz))
        throw IoError(path, "invalid sizes in the header: " + std::to_string(nx) + " x " +
                                std::to_string(ny) + " x " + std::to_string(nz));
    if (nbcond < 0)
        throw IoError(path,
                      "invalid number of conditions in the header: " + std::to_string(nbcond));
    const std::int64_t count = std::int64_t{nx} * ny * nz;
    const std::int64_t axesStart = spectrumFileDataOffset(nbcond);
    const std::int64_t valuesStart = axesStart + 8 * (std::int64_t{nx} + ny + nz);
    in.requireSize(kConditionsStart + 32 * std::int64_t{nbcond}, "the conditions");
    in.requireSize(valuesStart + 8 * count, std::to_string(nx) + " x " + std::to_string(ny) +
                                                " x " + std::to_string(nz) + " points");

    // Everything is read before the spectrum changes, so a failed read leaves it whole.
    std::vector<expcond> conds(static_cast<std::size_t>(nbcond));
    in.readAt(kConditionsStart, conds.data(), conds.size() * sizeof(expcond));
    std::vector<double> axes(static_cast<std::size_t>(nx) + ny + nz);
    in.readAt(axesStart, axes.data(), axes.size() * sizeof(double));
    const double* ax = axes.data();
    const double* ay = ax + nx;
    const double* alt = ay + ny;
    // mon is not in the file: the points keep theirs, new points get 1 as in a new spectrum.
    Field mon = s.mon;
    Field x(AxisOf::I), y(AxisOf::J), lt(AxisOf::K);
    Values z;
    requireMemoryFor(nx, ny, nz, 1 + mon.perPoint());
    try {
        mon.resize(static_cast<std::size_t>(nx), static_cast<std::size_t>(ny),
                   static_cast<std::size_t>(nz), 1.0);
        readDoublesInto(in, valuesStart, static_cast<std::size_t>(count),
                        z.overwrite(static_cast<std::size_t>(count)));
        assignAxis(x, nx, ny, nz, ax);
        assignAxis(y, nx, ny, nz, ay);
        assignAxis(lt, nx, ny, nz, alt);
    } catch (const std::bad_alloc&) {
        throw MemoryError(nx, ny, nz);
    }
    s.mon = std::move(mon);
    s.x = std::move(x);
    s.y = std::move(y);
    s.lt = std::move(lt);
    s.z = std::move(z);
    s.variance.clear(); // the file holds no variance
    s.nx = nx;
    s.ny = ny;
    s.nz = nz;
    s.com = getShortString(h + kComment, 255);
    s.moniteur = getLE<double>(h + kMonitor);
    s.typX = getShortString(h + kTypX, 6);
    s.typY = getShortString(h + kTypY, 6);
    s.typZ = getShortString(h + kTypZ, 6);
    s.conds = std::move(conds);
}

} // namespace kestrel
