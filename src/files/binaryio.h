#pragma once
// Small helpers shared by the file readers and writers: a read-only file with bounds
// checked reads, little-endian fields, length-prefixed string fields and line splitting.

#include "common/text.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel {

class spectlist;
class spectre;

static_assert(std::endian::native == std::endian::little,
              "the file layouts are little-endian and are copied as they are");

// A file opened for reading. Every failure throws IoError naming the file; anything but a
// regular file (a folder, a named pipe, a device) is refused without blocking.
class InputFile {
public:
    explicit InputFile(const std::string& path);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    const std::string& path() const { return path_; }
    std::int64_t size() const { return size_; }
    // Reads exactly n bytes at offset; a file too short for them is an error.
    void readAt(std::int64_t offset, void* dst, std::size_t n) const;
    // The whole content.
    std::string readAll() const;
    // Throws IoError unless the file holds at least `needed` bytes; what says what they are.
    void requireSize(std::int64_t needed, const std::string& what) const;

private:
    std::string path_;
    int fd_ = -1;
    std::int64_t size_ = 0;
};

// Opens path for reading without ever blocking and returns the descriptor (its size in *size
// when asked); anything but a regular file is refused with an IoError naming the path.
int openRegularFile(const std::string& path, std::int64_t* size);
// True when the path is not empty and the file can be opened for reading (never blocks).
bool fileExists(const std::string& path);
// Throws IoError naming the path unless it is a regular file that can be opened for
// reading; for readers whose library opens the file itself.
void requireRegularFile(const std::string& path);

// Puts a spectrum read from a file into a list (replacing one of the same name) and
// returns its slot; a full list is an error naming the list.
int adoptRead(spectlist& list, const char* listName, std::unique_ptr<spectre> s);

// The whole content of a file (IoError naming it when it cannot be read).
std::string readFileBytes(const std::string& path);

template <class T> T getLE(const char* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <class T> void putLE(char* p, T v) {
    std::memcpy(p, &v, sizeof v);
}

// A string[capacity] field: a length byte then capacity Windows-1252 bytes. A length byte
// beyond the capacity is taken as the capacity.
std::string getShortString(const char* p, int capacity);
// Writes the UTF-8 text converted to Windows-1252, cut to capacity bytes, zeros after it.
void putShortString(char* p, int capacity, const std::string& utf8);

// The line cut to its first n characters.
inline std::string_view firstChars(std::string_view line, std::size_t n) {
    return line.substr(0, n);
}

// "path, line N" for error messages (N counted from 1).
std::string lineRef(const std::string& path, std::size_t lineNumber);
// Parses a whole field as a number; ConvertError naming the file and line otherwise.
double parseField(std::string_view text, const std::string& path, std::size_t lineNumber);
// Parses a whole field as a 32-bit integer (blanks around allowed).
std::int32_t parseIntField(std::string_view text, const std::string& path, std::size_t lineNumber);

} // namespace kestrel
