// Fuzz target: the LAMP D17 reader.

#include "common/errors.h"
#include "files/lampd17.h"
#include "fuzzinput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = kestrel::fuzz::writeInput(data, size);
    try {
        kestrel::readLampD17(path, "d17");
    } catch (const kestrel::KestrelError&) {
        // A refused file is the expected outcome for most inputs.
    }
    return 0;
}
