// Fuzz target: what readNexusNox takes from a file of the NOX layout (readNexusContent).

#include "common/errors.h"
#include "files/nexusread.h"
#include "fuzzinput.h"

#include <hdf5.h>

#include <new>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kestrel::fuzz::silenceMessages();
    const std::string& path = kestrel::fuzz::writeInput(data, size);
    auto read = [&] {
        try {
            kestrel::readNexusContent(path, kestrel::NexusLayout::Nox);
        } catch (const kestrel::KestrelError&) {
            // A refused file is the expected outcome for most inputs.
        } catch (const std::bad_alloc&) {
            // A file may declare more values than memory holds; the store reports that.
        }
    };
    if (!kestrel::fuzz::failsInLibraries(read)) {
        read();
        H5close();
    }
    return 0;
}
