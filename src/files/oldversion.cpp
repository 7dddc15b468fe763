#include "files/oldversion.h"

#include "common/atomicfile.h"
#include "common/errors.h"
#include "files/binaryio.h"
#include "files/fieldfill.h"

#include <algorithm>
#include <sys/stat.h>
#include <vector>

namespace kestrel {

namespace {

constexpr int kHeaderSize = 152;
constexpr int kFullReserved = 8000;
constexpr int kRawReserved = 1600;
constexpr int kNx = 0, kNy = 4, kName = 8, kComment = 29, kTypX = 130, kTypY = 137, kCurI = 144,
              kCurJ = 148;

bool valuesOnly(const std::string& typX) {
    return typX == "raw";
}

// A name is free when nothing at all stands there: an existing file that cannot be read
// is not replaced either.
bool nameTaken(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

std::string freeName(const std::string& base, const std::string& ext) {
    std::string name = base + ext;
    for (long n = 1; nameTaken(name); ++n) name = base + std::to_string(n) + ext;
    return name;
}

void putHeader(char* h, const spectre& s) {
    putLE<std::int32_t>(h + kNx, s.nx);
    putLE<std::int32_t>(h + kNy, s.ny);
    putShortString(h + kName, 20, s.nom);
    putShortString(h + kComment, 100, s.com);
    putShortString(h + kTypX, 6, s.typX);
    putShortString(h + kTypY, 6, s.typY);
    putLE<std::int32_t>(h + kCurI, s.curi);
    putLE<std::int32_t>(h + kCurJ, s.curj);
}

} // namespace

std::string saveOldVersion(const spectre& s, const std::string& base) {
    const bool raw = valuesOnly(s.typX);
    const std::string name = freeName(base, raw ? ".raw" : ".spe");
    const std::size_t cells = static_cast<std::size_t>(std::max(s.nx, 0)) * std::max(s.ny, 0);
    // A spectrum without planes has no points to give: its cells are stored as zeros.
    const bool hasPlane = s.nz > 0 && s.z.size() == cells * s.nz;

    std::vector<char> bytes;
    if (raw) {
        bytes.assign(kRawReserved + 8 * cells, 0);
        auto* v = reinterpret_cast<double*>(bytes.data() + kRawReserved);
        if (hasPlane)
            for (std::size_t c = 0; c < cells; ++c) v[c] = s.z[c * s.nz];
    } else {
        bytes.assign(kFullReserved + sizeof(pointspectre) * cells, 0);
        // The reserved area is 200 blocks holding a point of monitor 1 and zeros.
        for (int b = 0; b < kFullReserved / 40; ++b) putLE<double>(bytes.data() + 40 * b, 1.0);
        auto* p = reinterpret_cast<pointspectre*>(bytes.data() + kFullReserved);
        if (hasPlane)
            for (std::size_t c = 0; c < cells; ++c) {
                const std::size_t n = c * s.nz;
                p[c] = s.point(static_cast<int>(c / s.ny), static_cast<int>(c % s.ny), 0);
            }
    }
    putHeader(bytes.data(), s);
    writeFileAtomically(name, std::string_view(bytes.data(), bytes.size()));
    return name;
}

std::optional<std::string> oldVersionLogLine(const spectre& s, const std::string& name) {
    if (valuesOnly(s.typX)) return std::nullopt;
    return "sauvegarde sous " + name;
}

void readOldVersion(spectre& s, const std::string& path) {
    InputFile in(path);
    in.requireSize(kHeaderSize, "the header");
    char h[kHeaderSize];
    in.readAt(0, h, sizeof h);
    const std::int32_t nx = getLE<std::int32_t>(h + kNx);
    const std::int32_t ny = getLE<std::int32_t>(h + kNy);
    if (!spectre::validSizes(nx, ny, 1))
        throw IoError(path, "invalid sizes in the header: " + std::to_string(nx) + " x " +
                                std::to_string(ny));
    const std::string typX = getShortString(h + kTypX, 6);
    const bool raw = valuesOnly(typX);
    const std::size_t cells = static_cast<std::size_t>(nx) * ny;
    const std::int64_t start = raw ? kRawReserved : kFullReserved;
    const std::int64_t record = raw ? 8 : sizeof(pointspectre);
    in.requireSize(start + record * static_cast<std::int64_t>(cells),
                   std::to_string(nx) + " x " + std::to_string(ny) + " points");

    const std::size_t ni = static_cast<std::size_t>(nx), nj = static_cast<std::size_t>(ny);
    if (raw) {
        // The other fields keep their values at the points that stay; new points get mon 1
        // as in a new spectrum.
        Field mon = s.mon, x = s.x, y = s.y, lt = s.lt;
        Values z;
        requireMemoryFor(nx, ny, 1, 2 + x.perPoint() + y.perPoint() + lt.perPoint());
        try {
            readDoublesInto(in, start, cells, z.overwrite(cells));
            mon.resize(ni, nj, 1, 1.0);
            x.resize(ni, nj, 1);
            y.resize(ni, nj, 1);
            lt.resize(ni, nj, 1);
            if (cells > 0) mon.set(0, getLE<std::int32_t>(h + kCurI));
        } catch (const std::bad_alloc&) {
            throw MemoryError(nx, ny, 1);
        }
        s.mon = std::move(mon);
        s.x = std::move(x);
        s.y = std::move(y);
        s.lt = std::move(lt);
        s.z = std::move(z);
        s.conds.clear();
    } else {
        // The records are read in pieces, each field kept as an axis or a constant while its
        // values allow.
        Field mon(AxisOf::None), x(AxisOf::I), y(AxisOf::J), lt(AxisOf::K);
        Values z;
        requireMemoryFor(nx, ny, 1, 2);
        try {
            FieldFiller fm(mon, ni, nj, 1), fx(x, ni, nj, 1), fy(y, ni, nj, 1), fl(lt, ni, nj, 1);
            double* zs = z.overwrite(cells);
            constexpr std::size_t kPiece = 4096;
            std::vector<pointspectre> points(std::min(cells, kPiece));
            for (std::size_t done = 0; done < cells;) {
                const std::size_t n = std::min(kPiece, cells - done);
                in.readAt(start + static_cast<std::int64_t>(done * sizeof(pointspectre)),
                          points.data(), n * sizeof(pointspectre));
                for (std::size_t c = 0; c < n; ++c) {
                    const pointspectre& p = points[c];
                    fm.push(p.mon);
                    fx.push(p.x);
                    fy.push(p.y);
                    fl.push(p.lt);
                    zs[done + c] = p.z;
                }
                done += n;
            }
        } catch (const std::bad_alloc&) {
            throw MemoryError(nx, ny, 1);
        }
        s.mon = std::move(mon);
        s.x = std::move(x);
        s.y = std::move(y);
        s.lt = std::move(lt);
        s.z = std::move(z);
    }
    s.variance.clear(); // the file holds no variance
    s.nx = nx;
    s.ny = ny;
    s.nz = 1;
    s.com = getShortString(h + kComment, 100);
    s.typX = typX;
    s.typY = getShortString(h + kTypY, 6);
    s.curi = getLE<std::int32_t>(h + kCurI);
    s.curj = getLE<std::int32_t>(h + kCurJ);
}

std::vector<std::string> saveAll(const spectlist& list) {
    std::vector<std::string> lines;
    for (int slot = 1; slot <= spectlist::kSlots; ++slot)
        if (const spectre* s = list.at(slot))
            if (auto line = oldVersionLogLine(*s, saveOldVersion(*s, s->nom)))
                lines.push_back(std::move(*line));
    return lines;
}

} // namespace kestrel
