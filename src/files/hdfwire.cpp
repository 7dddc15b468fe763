#include "files/hdfwire.h"

#include "common/errors.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace kestrel {

namespace {

constexpr std::size_t kBuffer = 1 << 16;

void writeAt(int fd, const char* p, std::size_t size, std::uint64_t offset) {
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, p, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw std::bad_alloc(); // a memory file that cannot grow
        p += n;
        size -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
}

std::size_t pageSize() {
    static const std::size_t size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

} // namespace

WireWriter::~WireWriter() {
    unmap();
}

void WireWriter::unmap() {
    if (map_) ::munmap(map_, mapSize_);
    map_ = nullptr;
    mapSize_ = 0;
}

void WireWriter::raw(const void* data, std::size_t size) {
    buffer_.append(static_cast<const char*>(data), size);
    if (buffer_.size() >= kBuffer) finish();
}

void WireWriter::number(std::uint64_t n) {
    raw(&n, sizeof n);
}

void WireWriter::real(double v) {
    raw(&v, sizeof v);
}

void WireWriter::text(std::string_view t) {
    number(t.size());
    raw(t.data(), t.size());
}

double* WireWriter::doubles(std::size_t n) {
    unmap();
    number(n);
    // The values start at the next multiple of 8 of the file.
    const std::uint64_t end = offset_ + buffer_.size();
    buffer_.append(static_cast<std::size_t>((8 - end % 8) % 8), '\0');
    finish();
    if (n == 0) return nullptr;
    const std::uint64_t start = offset_;
    const std::uint64_t bytes = n * sizeof(double);
    if (::ftruncate(fd_, static_cast<off_t>(start + bytes)) != 0) throw std::bad_alloc();
    const std::uint64_t base = start / pageSize() * pageSize();
    mapSize_ = static_cast<std::size_t>(start + bytes - base);
    // Populated at once: faulting 4 KiB pages in one by one costs more than the copy.
    void* p = ::mmap(nullptr, mapSize_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd_,
                     static_cast<off_t>(base));
    if (p == MAP_FAILED) {
        mapSize_ = 0;
        throw std::bad_alloc();
    }
    map_ = p;
    offset_ = start + bytes;
    return reinterpret_cast<double*>(static_cast<char*>(p) + (start - base));
}

void WireWriter::doubles(const double* values, std::size_t n) {
    double* to = doubles(n);
    if (n > 0) std::memcpy(to, values, n * sizeof(double));
}

void WireWriter::finish() {
    if (buffer_.empty()) return;
    writeAt(fd_, buffer_.data(), buffer_.size(), offset_);
    offset_ += buffer_.size();
    buffer_.clear();
}

void WireReader::need(std::uint64_t n) const {
    if (n > bytes_.size() - at_) throw IoError(path_, "the HDF helper's answer was cut short");
}

std::uint64_t WireReader::number() {
    std::uint64_t n;
    need(sizeof n);
    std::memcpy(&n, bytes_.data() + at_, sizeof n);
    at_ += sizeof n;
    return n;
}

std::size_t WireReader::items(std::size_t bytesEach) {
    const std::uint64_t n = number();
    if (bytesEach > 0 && n > (bytes_.size() - at_) / bytesEach)
        throw IoError(path_, "the HDF helper's answer was cut short");
    return static_cast<std::size_t>(n);
}

double WireReader::real() {
    double v;
    need(sizeof v);
    std::memcpy(&v, bytes_.data() + at_, sizeof v);
    at_ += sizeof v;
    return v;
}

std::string WireReader::text() {
    const std::uint64_t n = number();
    need(n);
    std::string t(bytes_.substr(at_, static_cast<std::size_t>(n)));
    at_ += static_cast<std::size_t>(n);
    return t;
}

std::span<const double> WireReader::doubles() {
    const std::uint64_t n = number();
    const std::size_t pad = (8 - at_ % 8) % 8;
    need(pad);
    at_ += pad;
    if (n > (bytes_.size() - at_) / sizeof(double))
        throw IoError(path_, "the HDF helper's answer was cut short");
    const auto* p = reinterpret_cast<const double*>(bytes_.data() + at_);
    at_ += static_cast<std::size_t>(n) * sizeof(double);
    return {p, static_cast<std::size_t>(n)};
}

MappedFile::MappedFile(int fd) : fd_(fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        release();
        throw std::bad_alloc();
    }
    size_ = static_cast<std::size_t>(st.st_size);
    if (size_ == 0) return;
    void* p = ::mmap(nullptr, size_, PROT_READ, MAP_SHARED | MAP_POPULATE, fd, 0);
    if (p == MAP_FAILED) {
        size_ = 0;
        release();
        throw std::bad_alloc();
    }
    data_ = static_cast<const char*>(p);
}

MappedFile::~MappedFile() {
    release();
}

void MappedFile::release() {
    if (data_) ::munmap(const_cast<char*>(data_), size_);
    if (fd_ >= 0) ::close(fd_);
    data_ = nullptr;
    size_ = 0;
    fd_ = -1;
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : fd_(other.fd_), data_(other.data_), size_(other.size_) {
    other.fd_ = -1;
    other.data_ = nullptr;
    other.size_ = 0;
}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    if (this != &other) {
        release();
        fd_ = other.fd_;
        data_ = other.data_;
        size_ = other.size_;
        other.fd_ = -1;
        other.data_ = nullptr;
        other.size_ = 0;
    }
    return *this;
}

int newMemoryFile(const char* name, const std::string& path) {
    const int fd = ::memfd_create(name, MFD_CLOEXEC);
    if (fd < 0)
        throw IoError(path, std::string("cannot make a memory file for the HDF helper (") +
                                std::strerror(errno) + ")");
    return fd;
}

} // namespace kestrel
