#include "files/nexus.h"

#include "common/errors.h"
#include "files/binaryio.h"

#include <cstring>
#include <filesystem>
#include <fstream>

// What both the program and the HDF helper need to know of NeXus files without the HDF
// libraries (kept apart from nexus.cpp, which the helper does not link).

namespace kestrel {

namespace {

namespace fs = std::filesystem;

// HDF5's signature, at the start of the file or after a user block of 512, 1024, 2048, ...
// bytes; HDF4's magic number at its start.
constexpr unsigned char kHdf5Signature[8] = {0x89, 'H', 'D', 'F', '\r', '\n', 0x1a, '\n'};
constexpr unsigned char kHdf4Magic[4] = {0x0e, 0x03, 0x13, 0x01};

} // namespace

std::string beyondNexusName() {
    return "longer than the " + std::to_string(kLongestNexusName) +
           " characters the NeXus library can hold";
}

std::optional<NexusFileFormat> hdfContainerOf(const std::string& path) {
    try {
        requireRegularFile(path);
    } catch (const IoError&) {
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    unsigned char head[8] = {};
    if (!in.read(reinterpret_cast<char*>(head), sizeof head)) return std::nullopt;
    if (std::memcmp(head, kHdf4Magic, sizeof kHdf4Magic) == 0) return NexusFileFormat::Hdf4;
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    for (std::uintmax_t at = 0; !ec && at + sizeof head <= size; at = at ? 2 * at : 512) {
        in.seekg(static_cast<std::streamoff>(at));
        if (!in.read(reinterpret_cast<char*>(head), sizeof head)) break;
        if (std::memcmp(head, kHdf5Signature, sizeof head) == 0) return NexusFileFormat::Hdf5;
    }
    return std::nullopt;
}

} // namespace kestrel
