// Fuzz target: the KORA image reader.

#include "common/errors.h"
#include "files/kora.h"
#include "fuzzinput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = kestrel::fuzz::writeInput(data, size);
    try {
        kestrel::spectre s;
        s.resize(100, 130, 1);
        kestrel::readKora(s, path);
    } catch (const kestrel::KestrelError&) {
        // A refused file is the expected outcome for most inputs.
    }
    return 0;
}
