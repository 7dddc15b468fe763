#include "files/binaryio.h"

#include "common/encoding.h"
#include "common/errors.h"
#include "common/numbers.h"
#include "store/spectlist.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrel {

// If opening throws, the destructor does not run, but openRegularFile has then already closed any
// descriptor it opened.
InputFile::InputFile(const std::string& path) : path_(path) {
    fd_ = openRegularFile(path, &size_);
}

InputFile::~InputFile() {
    if (fd_ >= 0) ::close(fd_);
}

void InputFile::requireSize(std::int64_t needed, const std::string& what) const {
    if (needed > size_)
        throw IoError(path_, "the file is too short: " + what + " need " + std::to_string(needed) +
                                 " bytes, the file holds " + std::to_string(size_));
}

void InputFile::readAt(std::int64_t offset, void* dst, std::size_t n) const {
    char* p = static_cast<char*>(dst);
    while (n > 0) {
        const ssize_t got = ::pread(fd_, p, n, offset);
        if (got < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            throw IoError(path_, std::string("read error: ") + std::strerror(error), error);
        }
        if (got == 0) throw IoError(path_, "the file ends before the data it announces");
        p += got;
        n -= static_cast<std::size_t>(got);
        offset += got;
    }
}

// Uses the size recorded at opening: a file that has shrunk since then makes readAt throw, and
// bytes appended later are not read.
std::string InputFile::readAll() const {
    std::string bytes(static_cast<std::size_t>(size_), '\0');
    readAt(0, bytes.data(), bytes.size());
    return bytes;
}

std::string readFileBytes(const std::string& path) {
    return InputFile(path).readAll();
}

int adoptRead(spectlist& list, const char* listName, std::unique_ptr<spectre> s) {
    // Copied before the move, because s is empty afterwards and the error message still needs the
    // name.
    const std::string name = s->nom;
    const int slot = list.adopt(std::move(s));
    if (slot < 0)
        throw KestrelError(std::string(listName) + " is full: no slot for the spectrum '" + name +
                           "'");
    return slot;
}

std::string getShortString(const char* p, int capacity) {
    // The first byte holds the length and is read as unsigned, or 200 would become -56. Capping it
    // keeps a damaged length from reading past the field: 200 in a field of 20 yields 20
    // characters.
    const int n = std::min<int>(static_cast<unsigned char>(p[0]), capacity);
    return cp1252ToUtf8(std::string_view(p + 1, static_cast<std::size_t>(n)));
}

// The caller provides capacity + 1 bytes, and capacity must not exceed 255 because the length is
// stored in one byte. The field is zeroed first, so no old bytes remain behind a shorter text.
void putShortString(char* p, int capacity, const std::string& utf8) {
    std::string bytes = utf8ToCp1252(utf8);
    // Cutting after the conversion is what keeps characters whole, since Windows-1252 uses one
    // byte for each.
    if (bytes.size() > static_cast<std::size_t>(capacity)) bytes.resize(capacity);
    std::memset(p, 0, static_cast<std::size_t>(capacity) + 1);
    p[0] = static_cast<char>(bytes.size());
    std::memcpy(p + 1, bytes.data(), bytes.size());
}

std::string lineRef(const std::string& path, std::size_t lineNumber) {
    return path + ", line " + std::to_string(lineNumber);
}

double parseField(std::string_view text, const std::string& path, std::size_t lineNumber) {
    double v = 0;
    if (!tryParseNumber(text, v))
        throw ConvertError(lineRef(path, lineNumber) + ": '" + cp1252ToUtf8(text) +
                           "' is not a valid floating point value");
    return v;
}

std::int32_t parseIntField(std::string_view text, const std::string& path, std::size_t lineNumber) {
    std::size_t b = 0, e = text.size();
    while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
    while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t' || text[e - 1] == '\r')) --e;
    const char* first = text.data() + b;
    const char* last = text.data() + e;
    // from_chars does not accept a leading plus sign, so it is skipped by hand.
    if (first != last && *first == '+') ++first;
    std::int32_t v = 0;
    const auto [ptr, ec] = std::from_chars(first, last, v);
    // Three cases are refused: a blank field, a value outside 32 bits such as 3000000000, and
    // leftover characters as in "12abc" or "3.5".
    if (first == last || ec != std::errc() || ptr != last)
        throw ConvertError(lineRef(path, lineNumber) + ": '" + cp1252ToUtf8(text) +
                           "' is not a valid integer value");
    return v;
}

} // namespace kestrel
