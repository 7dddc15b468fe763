#include "store/fields.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <new>
#include <string>
#include <sys/mman.h>

namespace kestrel {

namespace {

// A value of /proc/meminfo in bytes (given there in kB), or nothing.
bool meminfoValue(const std::string& text, const char* key, std::uint64_t& bytes) {
    const auto at = text.find(key);
    if (at == std::string::npos) return false;
    bytes = std::strtoull(text.c_str() + at + std::strlen(key), nullptr, 10) * 1024;
    return true;
}

// A number in a control-group file ("max" for none), or nothing.
bool groupValue(const char* path, std::uint64_t& value) {
    std::ifstream in(path);
    std::string word;
    if (!(in >> word) || word == "max") return false;
    value = std::strtoull(word.c_str(), nullptr, 10);
    return true;
}

} // namespace

std::uint64_t availableMemory() {
    std::ifstream in("/proc/meminfo");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::uint64_t available = 0, swap = 0;
    if (!meminfoValue(text, "MemAvailable:", available))
        return std::numeric_limits<std::uint64_t>::max(); // unknown: allocation decides
    meminfoValue(text, "SwapFree:", swap);
    available += swap;
    std::uint64_t limit = 0, used = 0;
    if (groupValue("/sys/fs/cgroup/memory.max", limit) &&
        groupValue("/sys/fs/cgroup/memory.current", used))
        available = std::min(available, limit > used ? limit - used : 0);
    return available;
}

void requireMemoryFor(std::int64_t nx, std::int64_t ny, std::int64_t nz, std::uint64_t reusable) {
    // Small spectra are left to the allocator: reading the system's figures costs more.
    constexpr std::uint64_t kChecked = std::uint64_t{64} << 20;
    if (nx <= 0 || ny <= 0 || nz <= 0) return;
    const double points = static_cast<double>(nx) * static_cast<double>(ny) * nz;
    const double bytes = points * 5 * sizeof(double) - static_cast<double>(reusable);
    if (bytes < static_cast<double>(kChecked)) return;
    if (bytes > static_cast<double>(availableMemory())) throw MemoryError(nx, ny, nz);
}

void reserveValues(std::vector<double>& v, std::size_t n) {
    v.clear();
    if (v.capacity() >= n) return;
    std::vector<double>().swap(v);
    v.reserve(n);
    constexpr std::uintptr_t kHuge = std::uintptr_t{1} << 21;
    const std::size_t bytes = n * sizeof(double);
    if (bytes < 2 * kHuge) return;
    const auto begin = reinterpret_cast<std::uintptr_t>(v.data());
    const std::uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1);
    const std::uintptr_t last = (begin + bytes) & ~(kHuge - 1);
    // Only advice: where huge pages are not available nothing changes.
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

void buildConstant(std::vector<double>& v, std::size_t n, double value) {
    reserveValues(v, n);
    v.insert(v.end(), n, value);
}

void buildCopy(std::vector<double>& v, std::size_t n, const double* src) {
    reserveValues(v, n);
    v.insert(v.end(), src, src + n);
}

} // namespace kestrel
