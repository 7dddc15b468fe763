#pragma once
// Exceptions of the program. Operations on spectra report failure by their result;
// these are for file input/output, number conversion and scripts.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace kestrel {

class KestrelError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A file could not be read or written; the message names the file and the reason.
// errorNumber is the errno of the system call that failed, 0 when none did (a content that
// ends too early, a file that is not a regular one).
class IoError : public KestrelError {
public:
    IoError(std::string path, const std::string& reason, int errorNumber = 0)
        : KestrelError(path + ": " + reason), path_(std::move(path)), reason_(reason),
          errorNumber_(errorNumber) {}
    const std::string& path() const { return path_; }
    const std::string& reason() const { return reason_; }
    int errorNumber() const { return errorNumber_; }

private:
    std::string path_;
    std::string reason_;
    int errorNumber_ = 0;
};

// A text that should have been a number.
class ConvertError : public KestrelError {
public:
    using KestrelError::KestrelError;
};

// A spectrum whose points do not fit in the memory the machine can give. Operations that
// report failure by their result return false or -1 instead; readers and commands pass
// this on, so the user learns why.
class MemoryError : public KestrelError {
public:
    MemoryError(std::int64_t nx, std::int64_t ny, std::int64_t nz)
        : KestrelError("not enough memory for a " + std::to_string(nx) + " \u00d7 " +
                       std::to_string(ny) + " \u00d7 " + std::to_string(nz) + " spectrum") {}
};

// A script error; the message is the text the user sees.
class EvarError : public KestrelError {
public:
    using KestrelError::KestrelError;
};

} // namespace kestrel
