#include "store/fields.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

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

// What a resource limit leaves beyond what is in use, or the maximum when there is no limit.
std::uint64_t limitLeft(int resource, std::uint64_t used) {
    rlimit limit{};
    if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::numeric_limits<std::uint64_t>::max();
    return limit.rlim_cur > used ? limit.rlim_cur - used : 0;
}

// The process's address-space, resident and data sizes (/proc/self/statm, in pages).
struct ProcessSizes {
    std::uint64_t addressSpace = 0, resident = 0, data = 0;
};

ProcessSizes processSizes() {
    std::ifstream in("/proc/self/statm");
    std::uint64_t size = 0, resident = 0, shared = 0, text = 0, lib = 0, dataPages = 0;
    in >> size >> resident >> shared >> text >> lib >> dataPages;
    const auto page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    return {size * page, resident * page, dataPages * page};
}

// KESTREL_MEMORY_LIMIT: bytes, or a number followed by K, M, G or T (powers of 1024); 0 for
// none or for a text that is no such size.
std::uint64_t memoryLimitSetting() {
    const char* text = std::getenv("KESTREL_MEMORY_LIMIT");
    if (!text || !*text) return 0;
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    int shift = 0;
    switch (*end) {
    case 'K':
    case 'k':
        shift = 10;
        ++end;
        break;
    case 'M':
    case 'm':
        shift = 20;
        ++end;
        break;
    case 'G':
    case 'g':
        shift = 30;
        ++end;
        break;
    case 'T':
    case 't':
        shift = 40;
        ++end;
        break;
    default:
        break;
    }
    if (*end != '\0' || !(v > 0) || v * std::ldexp(1.0, shift) > 1.8e19) return 0;
    return static_cast<std::uint64_t>(v * std::ldexp(1.0, shift));
}

} // namespace

std::uint64_t availableMemory() {
    std::ifstream in("/proc/meminfo");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::uint64_t available = 0, swap = 0;
    if (!meminfoValue(text, "MemAvailable:", available))
        available = std::numeric_limits<std::uint64_t>::max(); // unknown: allocation decides
    else if (meminfoValue(text, "SwapFree:", swap))
        available += swap;
    // The control group's limit: version 2, else version 1 (where "no limit" is a huge number).
    std::uint64_t limit = 0, used = 0;
    if ((groupValue("/sys/fs/cgroup/memory.max", limit) &&
         groupValue("/sys/fs/cgroup/memory.current", used)) ||
        (groupValue("/sys/fs/cgroup/memory/memory.limit_in_bytes", limit) &&
         limit < (std::uint64_t{1} << 62) &&
         groupValue("/sys/fs/cgroup/memory/memory.usage_in_bytes", used)))
        available = std::min(available, limit > used ? limit - used : 0);
    const ProcessSizes sizes = processSizes();
    available = std::min(available, limitLeft(RLIMIT_AS, sizes.addressSpace));
    available = std::min(available, limitLeft(RLIMIT_DATA, sizes.data));
    if (const std::uint64_t budget = memoryLimitSetting())
        available = std::min(available, budget > sizes.resident ? budget - sizes.resident : 0);
    return available;
}

namespace {

// Requests below this are left to the allocator: reading the system's figures costs more.
constexpr double kCheckedBytes = double(std::uint64_t{64} << 20);

} // namespace

namespace {

constexpr std::uintptr_t kHugePage = std::uintptr_t{1} << 21;

} // namespace

void adviseHugePages(void* p, std::size_t bytes) {
    const auto begin = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t last = (begin + bytes) & ~(kHugePage - 1);
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

void reserveValues(std::vector<double>& v, std::size_t n) {
    v.clear();
    if (v.capacity() >= n) return;
    std::vector<double>().swap(v);
    v.reserve(n);
    if (n * sizeof(double) >= 2 * kHugePage) adviseHugePages(v.data(), n * sizeof(double));
}

namespace detail {

// The memory of a Values array and its counts: owners (arrays) in the low 32 bits, outside
// views in the high 32. The block is freed when both are zero.
struct Block {
    std::atomic<std::uint64_t> counts{1};
    std::size_t capacity = 0; // values
    void* mapping = nullptr;  // from mmap when not null
    std::size_t mappedBytes = 0;
    double* data = nullptr;
};

} // namespace detail

namespace {

using detail::Block;

constexpr std::uint64_t kOwner = 1;
constexpr std::uint64_t kView = std::uint64_t{1} << 32;
constexpr std::uint64_t kOwnerMask = kView - 1;

// Arrays from this size are mapped on their own: their memory goes back to the system when
// freed, and fresh mappings are zero.
constexpr std::size_t kMappedBytes = std::size_t{256} << 10;

// A block of n values; zeroed, or with contents left undefined. Throws std::bad_alloc when
// the memory is not there (checked before mapping large blocks).
// Freed blocks of large arrays are kept for the next array of about their size (the result
// made after the last one went, a spectrum read again): their pages are faulted in already,
// so the array costs no fresh pages. A few blocks at most, up to kCachedTotal bytes; the
// slots are taken and filled atomically (threads, and forked children, never wait on them).
constexpr std::size_t kCachedMinimum = kMappedBytes;
constexpr std::size_t kCachedTotal = std::size_t{512} << 20;
constexpr int kCachedBlocks = 8;
std::atomic<Block*> cachedBlocks[kCachedBlocks];
std::atomic<std::size_t> cachedBytes{0};

void unmap(Block* b) {
    ::munmap(b->mapping, b->mappedBytes);
    delete b;
}

// Puts b into an empty slot; false when none is empty.
bool placeInSlot(Block* b) {
    for (auto& slot : cachedBlocks) {
        Block* empty = nullptr;
        if (slot.compare_exchange_strong(empty, b, std::memory_order_acq_rel)) return true;
    }
    return false;
}

// A kept block for n values (holding no more than an eighth more), or nullptr. Blocks are
// taken out of their slot before they are looked at, so no other thread can free one
// meanwhile.
Block* takeCached(std::size_t n) {
    for (auto& slot : cachedBlocks) {
        Block* b = slot.exchange(nullptr, std::memory_order_acq_rel);
        if (!b) continue;
        if (b->capacity >= n && b->capacity - n <= n / 8) {
            cachedBytes.fetch_sub(b->mappedBytes, std::memory_order_relaxed);
            b->counts.store(1, std::memory_order_relaxed);
            return b;
        }
        if (!placeInSlot(b)) {
            cachedBytes.fetch_sub(b->mappedBytes, std::memory_order_relaxed);
            unmap(b);
        }
    }
    return nullptr;
}

// True when b was kept for a later array.
bool keep(Block* b) {
    if (!b->mapping || b->mappedBytes < kCachedMinimum) return false;
    if (cachedBytes.fetch_add(b->mappedBytes, std::memory_order_relaxed) + b->mappedBytes >
            kCachedTotal ||
        !placeInSlot(b)) {
        cachedBytes.fetch_sub(b->mappedBytes, std::memory_order_relaxed);
        return false;
    }
    return true;
}

// Gives the kept blocks back to the system (before a request that does not fit otherwise).
void dropCached() {
    for (auto& slot : cachedBlocks)
        if (Block* b = slot.exchange(nullptr, std::memory_order_acq_rel)) {
            cachedBytes.fetch_sub(b->mappedBytes, std::memory_order_relaxed);
            unmap(b);
        }
}

Block* allocate(std::size_t n, bool zeroed) {
    if (n > std::numeric_limits<std::size_t>::max() / sizeof(double)) throw std::bad_alloc();
    const std::size_t bytes = n * sizeof(double);
    // A kept block holds whatever it held: cleared for zeros, which costs less than faulting
    // in fresh pages (the kernel clears those too).
    if (bytes >= kCachedMinimum)
        if (Block* b = takeCached(n)) {
            if (zeroed) std::memset(b->data, 0, bytes);
            return b;
        }
    if (static_cast<double>(bytes) >= kCheckedBytes) {
        if (static_cast<double>(bytes) > static_cast<double>(availableMemory())) dropCached();
        if (static_cast<double>(bytes) > static_cast<double>(availableMemory()))
            throw std::bad_alloc();
    }
    auto* b = new Block;
    b->capacity = n;
    if (bytes >= kMappedBytes) {
        // Large blocks start on a huge-page boundary, so all but their last part can be
        // huge pages. The values start a few cache lines in, a different number for each
        // block: arrays read side by side (x, y and z of one point) would otherwise map to
        // the same cache sets and evict one another.
        const std::size_t colour = 64 * ((reinterpret_cast<std::uintptr_t>(b) / 64) % 61);
        const bool huge = bytes + colour >= 2 * kHugePage;
        const std::size_t length = bytes + colour + (huge ? kHugePage : 0);
        void* m =
            ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED) {
            delete b;
            throw std::bad_alloc();
        }
        auto begin = reinterpret_cast<std::uintptr_t>(m);
        std::size_t kept = length;
        if (huge) {
            const std::uintptr_t aligned = (begin + kHugePage - 1) & ~(kHugePage - 1);
            const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
            const std::uintptr_t end = (aligned + colour + bytes + page - 1) & ~(page - 1);
            if (aligned > begin) ::munmap(m, aligned - begin);
            if (begin + length > end) ::munmap(reinterpret_cast<void*>(end), begin + length - end);
            begin = aligned;
            kept = end - aligned;
            adviseHugePages(reinterpret_cast<void*>(begin), colour + bytes);
        }
        b->mapping = reinterpret_cast<void*>(begin);
        b->mappedBytes = kept;
        b->data = reinterpret_cast<double*>(begin + colour);
    } else {
        try {
            b->data = static_cast<double*>(
                ::operator new (std::max<std::size_t>(bytes, 1), std::align_val_t{64}));
        } catch (...) {
            delete b;
            throw;
        }
        if (zeroed) std::memset(b->data, 0, bytes);
    }
    return b;
}

void freeBlock(Block* b) {
    if (b->mapping) {
        if (!keep(b)) unmap(b);
        return;
    }
    ::operator delete (b->data, std::align_val_t{64});
    delete b;
}

void retain(Block* b, std::uint64_t what) {
    if (b) b->counts.fetch_add(what, std::memory_order_relaxed);
}

void release(Block* b, std::uint64_t what) {
    if (b && b->counts.fetch_sub(what, std::memory_order_acq_rel) == what) freeBlock(b);
}

std::uint64_t owners(const Block* b) {
    return b ? b->counts.load(std::memory_order_acquire) & kOwnerMask : 0;
}

std::uint64_t views(const Block* b) {
    return b ? b->counts.load(std::memory_order_acquire) >> 32 : 0;
}

// A new block holding a copy of n values of from.
Block* copyOf(const double* from, std::size_t n) {
    Block* b = allocate(n, false);
    if (n) std::memcpy(b->data, from, n * sizeof(double));
    return b;
}

bool sameBits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

} // namespace

void requireMemoryFor(std::int64_t nx, std::int64_t ny, std::int64_t nz, int arrays) {
    if (nx <= 0 || ny <= 0 || nz <= 0) return;
    const double bytes = static_cast<double>(nx) * static_cast<double>(ny) * nz * arrays * 8.0;
    if (bytes < kCheckedBytes) return;
    // The freed arrays kept for reuse are memory this process can give too.
    const double kept = static_cast<double>(cachedBytes.load(std::memory_order_relaxed));
    if (bytes > static_cast<double>(availableMemory()) + kept) throw MemoryError(nx, ny, nz);
}

// ---- Values

Values::Values(const Values& other) : size_(other.size_), stamp_(other.stamp_) {
    if (views(other.block_) > 0) {
        block_ = copyOf(other.data(), other.size_);
    } else {
        block_ = other.block_;
        retain(block_, kOwner);
    }
}

Values::Values(const Values& other, ForReading)
    : block_(other.block_), size_(other.size_), stamp_(other.stamp_) {
    retain(block_, kOwner);
}

Values::Values(Values&& other) noexcept
    : block_(other.block_), size_(other.size_), stamp_(other.stamp_) {
    other.block_ = nullptr;
    other.size_ = 0;
}

Values& Values::operator=(const Values& other) {
    if (this != &other) {
        Values copy(other);
        *this = std::move(copy);
    }
    return *this;
}

Values& Values::operator=(Values&& other) noexcept {
    if (this != &other) {
        release(block_, kOwner);
        block_ = other.block_;
        size_ = other.size_;
        stamp_ = std::max(stamp_, other.stamp_) + 1;
        other.block_ = nullptr;
        other.size_ = 0;
    }
    return *this;
}

Values& Values::operator=(std::initializer_list<double> values) {
    assign(values.begin(), values.size());
    return *this;
}

Values& Values::operator=(const std::vector<double>& values) {
    assign(values.data(), values.size());
    return *this;
}

Values::~Values() {
    release(block_, kOwner);
}

const double* Values::data() const {
    return block_ ? block_->data : nullptr;
}

bool Values::shared() const {
    return owners(block_) > 1;
}

bool Values::viewed() const {
    return views(block_) > 0;
}

bool Values::sharesMemoryWith(const Values& other) const {
    return block_ && block_ == other.block_;
}

std::size_t Values::heldBytes() const {
    return block_ ? block_->capacity * sizeof(double) : 0;
}

void Values::replace(Block* b, std::size_t n) {
    release(block_, kOwner);
    block_ = b;
    size_ = n;
}

void Values::detach() {
    if (owners(block_) > 1) replace(copyOf(block_->data, size_), size_);
}

bool Values::reusable(std::size_t n) const {
    // Memory an outside view holds keeps its meaning: reused only for as many values.
    return owners(block_) == 1 && block_->capacity >= n && (n == size_ || !viewed());
}

double* Values::write() {
    ++stamp_;
    detach();
    return block_ ? block_->data : nullptr;
}

double* Values::overwrite(std::size_t n) {
    ++stamp_;
    if (n == 0) {
        if (shared()) replace(nullptr, 0);
        size_ = 0;
        return block_ ? block_->data : nullptr;
    }
    if (!reusable(n)) replace(allocate(n, false), n);
    size_ = n;
    return block_ ? block_->data : nullptr;
}

void Values::assignZeros(std::size_t n) {
    ++stamp_;
    // Memory an outside view holds is kept, so the view still shows the array.
    if (reusable(n) && (n * sizeof(double) < kMappedBytes || viewed())) {
        std::memset(block_->data, 0, n * sizeof(double));
        size_ = n;
        return;
    }
    replace(n ? allocate(n, true) : nullptr, n);
}

void Values::assign(std::size_t n, double value) {
    if (sameBits(value, 0.0)) {
        assignZeros(n);
        return;
    }
    double* p = overwrite(n);
    std::fill(p, p + n, value);
}

void Values::assign(const double* values, std::size_t n) {
    double* p = overwrite(n);
    if (n) std::memcpy(p, values, n * sizeof(double));
}

void Values::resize(std::size_t n) {
    ++stamp_;
    if (n <= size_) {
        size_ = n; // shared memory stays shared: only the first n values are read
        return;
    }
    if (owners(block_) == 1 && block_->capacity >= n) {
        std::memset(block_->data + size_, 0, (n - size_) * sizeof(double));
        size_ = n;
        return;
    }
    Block* b = allocate(n, true);
    if (size_) std::memcpy(b->data, block_->data, size_ * sizeof(double));
    replace(b, n);
}

void Values::clear() {
    ++stamp_;
    replace(nullptr, 0);
}

bool operator==(const Values& a, const Values& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

bool operator==(const Values& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

const void* Values::acquireView() const {
    retain(block_, kView);
    return block_;
}

void Values::releaseView(const void* token) {
    release(const_cast<Block*>(static_cast<const Block*>(token)), kView);
}

// ---- Field

Field::Field(const Field& other, ForReading)
    : store_(other.store_, ForReading{}), along_(other.along_), layout_(other.layout_),
      constant_(other.constant_), ni_(other.ni_), nj_(other.nj_), nk_(other.nk_),
      stamp_(other.stamp_) {}

Field& Field::operator=(const Field& other) {
    if (this == &other) return *this;
    Field copy(other);
    return *this = std::move(copy);
}

Field& Field::operator=(Field&& other) noexcept {
    if (this == &other) return *this;
    const std::uint64_t stamp = std::max(stamp_, other.stamp_) + 1;
    if (other.along_ != along_ && other.layout_ == FieldLayout::Axis) {
        // An axis of another index: the same values, held per point here.
        ni_ = other.ni_;
        nj_ = other.nj_;
        nk_ = other.nk_;
        const FieldView v = other.view();
        try {
            double* p = store_.overwrite(size());
            for (std::size_t i = 0, n = 0; i < ni_; ++i)
                for (std::size_t j = 0; j < nj_; ++j)
                    for (std::size_t k = 0; k < nk_; ++k) p[n++] = v.at(i, j, k);
            layout_ = FieldLayout::PerPoint;
        } catch (const std::bad_alloc&) {
            // Nothing can be thrown here: the field is left empty.
            store_.clear();
            ni_ = nj_ = nk_ = 0;
            layout_ = FieldLayout::Constant;
            constant_ = 0;
        }
    } else {
        store_ = std::move(other.store_);
        layout_ = other.layout_;
        constant_ = other.constant_;
        ni_ = other.ni_;
        nj_ = other.nj_;
        nk_ = other.nk_;
    }
    stamp_ = stamp;
    return *this;
}

namespace {

void requireCount(std::size_t given, std::size_t points) {
    if (given != points)
        throw std::length_error(std::to_string(given) + " values for a field of " +
                                std::to_string(points) + " points");
}

} // namespace

Field& Field::operator=(std::initializer_list<double> values) {
    requireCount(values.size(), size());
    if (values.size()) std::copy(values.begin(), values.end(), overwrite());
    return *this;
}

Field& Field::operator=(const std::vector<double>& values) {
    requireCount(values.size(), size());
    if (!values.empty()) std::copy(values.begin(), values.end(), overwrite());
    return *this;
}

std::size_t Field::axisLength() const {
    switch (along_) {
    case AxisOf::I:
        return ni_;
    case AxisOf::J:
        return nj_;
    case AxisOf::K:
        return nk_;
    case AxisOf::None:
        break;
    }
    return 1;
}

std::size_t Field::axisIndex(std::size_t n) const {
    switch (along_) {
    case AxisOf::I:
        return n / (nj_ * nk_);
    case AxisOf::J:
        return (n / nk_) % nj_;
    case AxisOf::K:
        return n % nk_;
    case AxisOf::None:
        break;
    }
    return 0;
}

FieldView Field::view() const {
    switch (layout_) {
    case FieldLayout::PerPoint:
        return {store_.data(), nj_ * nk_, nk_, 1};
    case FieldLayout::Constant:
        return {&constant_, 0, 0, 0};
    case FieldLayout::Axis:
        break;
    }
    const double* p = store_.data();
    switch (along_) {
    case AxisOf::I:
        return {p, 1, 0, 0};
    case AxisOf::J:
        return {p, 0, 1, 0};
    case AxisOf::K:
        return {p, 0, 0, 1};
    case AxisOf::None:
        break;
    }
    return {p, 0, 0, 0};
}

const double* Field::perPointData() const {
    return perPoint() ? store_.data() : nullptr;
}

std::span<const double> Field::axis() const {
    if (!isAxis()) return {};
    return {store_.data(), axisLength()};
}

void Field::assign(std::size_t ni, std::size_t nj, std::size_t nk, double value) {
    ++stamp_;
    if (perPoint() && store_.viewed() && ni == ni_ && nj == nj_ && nk == nk_) {
        double* p = store_.write();
        std::fill(p, p + size(), value);
        return;
    }
    ni_ = ni;
    nj_ = nj;
    nk_ = nk;
    layout_ = FieldLayout::Constant;
    constant_ = value;
    store_.clear();
}

void Field::resize(std::size_t ni, std::size_t nj, std::size_t nk, double added) {
    if (ni == ni_ && nj == nj_ && nk == nk_) return;
    const std::size_t oi = ni_, oj = nj_, ok = nk_;
    const bool grows = ni > oi || nj > oj || nk > ok;
    const bool keptNone = std::min(ni, oi) == 0 || std::min(nj, oj) == 0 || std::min(nk, ok) == 0;
    if (ni * nj * nk == 0 || keptNone) {
        assign(ni, nj, nk, added);
        return;
    }
    // Only this field's own index grows (the others stay or shrink): an axis stays an axis.
    const bool ownGrows = (along_ == AxisOf::I && nj <= oj && nk <= ok) ||
                          (along_ == AxisOf::J && ni <= oi && nk <= ok) ||
                          (along_ == AxisOf::K && ni <= oi && nj <= oj);
    const std::size_t oldLength = axisLength();
    auto setShape = [&] {
        ni_ = ni;
        nj_ = nj;
        nk_ = nk;
    };
    if (layout_ == FieldLayout::Constant && (!grows || sameBits(added, constant_))) {
        ++stamp_;
        setShape();
        return;
    }
    if (layout_ != FieldLayout::PerPoint && (!grows || ownGrows)) {
        ++stamp_;
        const double c = constant_;
        const bool wasAxis = isAxis();
        Values axisValues = store_;
        setShape();
        const std::size_t length = axisLength();
        if (wasAxis) {
            axisValues.resize(length);
            if (length > oldLength) {
                double* p = axisValues.write();
                std::fill(p + oldLength, p + length, added);
            }
        } else {
            double* p = axisValues.overwrite(length);
            std::fill(p, p + std::min(oldLength, length), c);
            for (std::size_t a = oldLength; a < length; ++a) p[a] = added;
        }
        store_ = std::move(axisValues);
        layout_ = FieldLayout::Axis;
        return;
    }
    // Per point: the kept points at their (i, j, k), the new ones added.
    const FieldView old = view();
    Values next;
    double* p = next.overwrite(ni * nj * nk);
    const std::size_t ci = std::min(ni, oi), cj = std::min(nj, oj), ck = std::min(nk, ok);
    if (perPoint() && nj == oj && nk == ok) {
        const std::size_t kept = ci * nj * nk;
        std::memcpy(p, old.p, kept * sizeof(double));
        std::fill(p + kept, p + ni * nj * nk, added);
    } else {
        for (std::size_t i = 0, n = 0; i < ni; ++i)
            for (std::size_t j = 0; j < nj; ++j)
                for (std::size_t k = 0; k < nk; ++k, ++n)
                    p[n] = (i < ci && j < cj && k < ck) ? old.at(i, j, k) : added;
    }
    ++stamp_;
    store_ = std::move(next);
    layout_ = FieldLayout::PerPoint;
    setShape();
}

Field Field::block(std::size_t ni, std::size_t nj, std::size_t nk) const {
    assert(ni <= ni_ && nj <= nj_ && nk <= nk_);
    if (ni == ni_ && nj == nj_ && nk == nk_) return *this;
    Field out(along_);
    out.ni_ = ni;
    out.nj_ = nj;
    out.nk_ = nk;
    out.layout_ = layout_;
    out.constant_ = constant_;
    if (isAxis()) {
        out.store_ = store_;
        out.store_.resize(out.axisLength());
    } else if (perPoint()) {
        double* p = out.store_.overwrite(out.size());
        const FieldView v = view();
        for (std::size_t i = 0, n = 0; i < ni; ++i)
            for (std::size_t j = 0; j < nj; ++j)
                for (std::size_t k = 0; k < nk; ++k) p[n++] = v.at(i, j, k);
    }
    return out;
}

double* Field::makePerPoint(std::size_t upto) {
    const FieldView old = view();
    Values next;
    double* p = next.overwrite(size());
    for (std::size_t i = 0, n = 0; i < ni_ && n < upto; ++i)
        for (std::size_t j = 0; j < nj_ && n < upto; ++j)
            for (std::size_t k = 0; k < nk_ && n < upto; ++k) p[n++] = old.at(i, j, k);
    store_ = std::move(next);
    layout_ = FieldLayout::PerPoint;
    return p;
}

double* Field::write() {
    ++stamp_;
    if (perPoint()) return store_.write();
    return makePerPoint(size());
}

double* Field::overwrite() {
    ++stamp_;
    layout_ = FieldLayout::PerPoint;
    return store_.overwrite(size());
}

double* Field::overwriteAxis() {
    assert(along_ != AxisOf::None);
    ++stamp_;
    layout_ = FieldLayout::Axis;
    return store_.overwrite(axisLength());
}

double* Field::writeAxis() {
    if (perPoint()) return nullptr;
    ++stamp_;
    if (isAxis()) return store_.write();
    const double c = constant_;
    double* p = store_.overwrite(axisLength());
    std::fill(p, p + axisLength(), c);
    layout_ = FieldLayout::Axis;
    return p;
}

void Field::assignAxis(const double* values) {
    const std::size_t length = axisLength();
    double* p = overwriteAxis();
    if (length) std::memcpy(p, values, length * sizeof(double));
}

void Field::indexAxis() {
    if (size() == 0) return;
    double* a = overwriteAxis();
    for (std::size_t n = 0; n < axisLength(); ++n) a[n] = static_cast<double>(n);
}

void Field::set(std::size_t n, double v) {
    ++stamp_;
    if (perPoint()) {
        store_.write()[n] = v;
        return;
    }
    if (sameBits(std::as_const(*this)[n], v)) return;
    makePerPoint(size())[n] = v;
}

void Field::compact() {
    const std::size_t count = size();
    if (!perPoint() || count == 0 || store_.viewed()) return;
    const double* p = store_.data();
    const auto first = std::bit_cast<std::uint64_t>(p[0]);
    std::size_t n = 1;
    while (n < count && std::bit_cast<std::uint64_t>(p[n]) == first) ++n;
    if (n == count) {
        ++stamp_;
        const double c = p[0];
        store_.clear();
        layout_ = FieldLayout::Constant;
        constant_ = c;
        return;
    }
    if (along_ == AxisOf::None) return;
    // The axis positions: x of (i, 0, 0), y of (0, j, 0), lt of (0, 0, k).
    const std::size_t step = along_ == AxisOf::I ? nj_ * nk_ : (along_ == AxisOf::J ? nk_ : 1);
    for (std::size_t m = 0; m < count; ++m)
        if (!sameBits(p[m], p[axisIndex(m) * step])) return;
    Values axisValues;
    const std::size_t length = axisLength();
    double* a = axisValues.overwrite(length);
    for (std::size_t i = 0; i < length; ++i) a[i] = p[i * step];
    ++stamp_;
    store_ = std::move(axisValues);
    layout_ = FieldLayout::Axis;
}

std::vector<double> Field::values() const {
    std::vector<double> out;
    out.reserve(size());
    const FieldView v = view();
    for (std::size_t i = 0; i < ni_; ++i)
        for (std::size_t j = 0; j < nj_; ++j)
            for (std::size_t k = 0; k < nk_; ++k) out.push_back(v.at(i, j, k));
    return out;
}

bool operator==(const Field& a, const Field& b) {
    if (a.ni_ != b.ni_ || a.nj_ != b.nj_ || a.nk_ != b.nk_) return false;
    const FieldView va = a.view(), vb = b.view();
    for (std::size_t i = 0; i < a.ni_; ++i)
        for (std::size_t j = 0; j < a.nj_; ++j)
            for (std::size_t k = 0; k < a.nk_; ++k)
                if (!(va.at(i, j, k) == vb.at(i, j, k))) return false;
    return true;
}

bool operator==(const Field& a, const std::vector<double>& b) {
    return a.size() == b.size() && a.values() == b;
}

const void* Field::acquireView() {
    write();
    return store_.acquireView();
}

const void* Field::acquireAxisView() {
    if (!writeAxis()) return nullptr;
    return store_.acquireView();
}

// ---- FieldFiller

FieldFiller::FieldFiller(Field& f, std::size_t ni, std::size_t nj, std::size_t nk)
    : f_(f), nj_(nj), nk_(nk) {
    f_.assign(ni, nj, nk, 0.0);
    if (f_.along() != AxisOf::None && f_.size() > 0) axis_ = f_.overwriteAxis();
}

void FieldFiller::push(double v) {
    if (values_) {
        values_[n_++] = v;
        return;
    }
    bool defines = false; // this point gives the axis (or the constant) its value
    switch (f_.along()) {
    case AxisOf::I:
        defines = j_ == 0 && k_ == 0;
        if (defines) axis_[i_] = v;
        break;
    case AxisOf::J:
        defines = i_ == 0 && k_ == 0;
        if (defines) axis_[j_] = v;
        break;
    case AxisOf::K:
        defines = i_ == 0 && j_ == 0;
        if (defines) axis_[k_] = v;
        break;
    case AxisOf::None:
        defines = n_ == 0;
        if (defines) f_.constant_ = v;
        break;
    }
    if (!defines && !sameBits(std::as_const(f_)[n_], v)) {
        values_ = f_.makePerPoint(n_);
        values_[n_] = v;
    }
    ++n_;
    if (++k_ == nk_) {
        k_ = 0;
        if (++j_ == nj_) {
            j_ = 0;
            ++i_;
        }
    }
}

} // namespace kestrel
