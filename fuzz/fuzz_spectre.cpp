// Fuzz target: the spectrum file reader.

#include "common/errors.h"
#include "files/spectrumfile.h"
#include "fuzzinput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = kestrel::fuzz::writeInput(data, size);
    try {
        kestrel::spectre s;
        s.resize(2, 1, 1);
        kestrel::openSpectre(s, path);
    } catch (const kestrel::KestrelError&) {
        // A refused file is the expected outcome for most inputs.
    }
    return 0;
}
