#pragma once
// Helpers shared by the file format tests: a temporary folder, whole-file bytes and
// small spectra with distinct values.

#include "store/spectre.h"

#include <QTemporaryDir>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace kestrel::test {

struct TempFolder {
    QTemporaryDir dir;
    std::string path(const std::string& name) const {
        return dir.path().toStdString() + "/" + name;
    }
};

inline std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

template <class T> T at(const std::string& bytes, std::size_t offset) {
    T v{};
    std::memcpy(&v, bytes.data() + offset, sizeof v);
    return v;
}

template <class T> void put(std::string& bytes, std::size_t offset, T v) {
    std::memcpy(bytes.data() + offset, &v, sizeof v);
}

// A spectrum whose fields all differ: mon = 0.5 + n, x = i + 0.25, y = j - 0.5,
// lt = k * 2, z = n * 1.5 (n the point's index).
inline spectre sample(int nx, int ny, int nz, const std::string& name = "S") {
    spectre s;
    s.nom = name;
    s.resize(nx, ny, nz);
    for (int i = 0; i < nx; ++i)
        for (int j = 0; j < ny; ++j)
            for (int k = 0; k < nz; ++k) {
                const std::size_t n = s.index(i, j, k);
                s.setPoint(i, j, k, {0.5 + n, i + 0.25, j - 0.5, k * 2.0, n * 1.5});
            }
    return s;
}

inline std::string fixture(const std::string& name) {
    return std::string(KESTREL_FIXTURES) + "/files/" + name;
}

} // namespace kestrel::test
