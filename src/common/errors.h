#pragma once
// Exceptions of the program. Operations on spectra report failure by their result;
// these are for file input/output, number conversion and scripts.

#include <stdexcept>
#include <string>

namespace kestrel {

class KestrelError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A file could not be read or written; the message names the file and the reason.
class IoError : public KestrelError {
public:
    IoError(std::string path, const std::string& reason)
        : KestrelError(path + ": " + reason), path_(std::move(path)), reason_(reason) {}
    const std::string& path() const { return path_; }
    const std::string& reason() const { return reason_; }

private:
    std::string path_;
    std::string reason_;
};

// A text that should have been a number.
class ConvertError : public KestrelError {
public:
    using KestrelError::KestrelError;
};

// A script error; the message is the text the user sees.
class EvarError : public KestrelError {
public:
    using KestrelError::KestrelError;
};

} // namespace kestrel
