// Fuzz target: the reader of the tab-separated text export.

#include "common/errors.h"
#include "files/textspectra.h"
#include "fuzzinput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = kestrel::fuzz::writeInput(data, size);
    try {
        kestrel::readAscii(path, "a");
    } catch (const kestrel::KestrelError&) {
        // A refused file is the expected outcome for most inputs.
    }
    return 0;
}
