// Fuzz target: the 4-column text reader.

#include "common/errors.h"
#include "files/columns4.h"
#include "fuzzinput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = kestrel::fuzz::writeInput(data, size);
    try {
        kestrel::readColumns4(path);
    } catch (const kestrel::KestrelError&) {
        // A refused file is the expected outcome for most inputs.
    }
    return 0;
}
