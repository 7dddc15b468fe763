#pragma once
// What the NeXus targets share: an input is read first in a child process, as the program
// reads such files, and only when the libraries got through it quickly is it read again in
// the target's own process, where the fuzzer sees its coverage.

#include "common/errors.h"
#include "files/nexusread.h"
#include "fuzzinput.h"

#include <hdf5.h>

#include <functional>
#include <new>

namespace kestrel::fuzz {

inline void readWhereTheLibrariesSurvive(const std::function<void()>& read) {
    if (readInAChild(read) == ChildRead::Quick) {
        read();
        H5close();
    }
}

// The input as a file that readNexusContent reads with layout.
inline int fuzzNexusFile(const std::uint8_t* data, std::size_t size, NexusLayout layout) {
    const std::string& path = writeInput(data, size);
    readWhereTheLibrariesSurvive([&] {
        SilentNotifier silent;
        try {
            readNexusContent(path, layout, silent);
        } catch (const KestrelError&) {
            // A refused file is the expected outcome for most inputs.
        } catch (const std::bad_alloc&) {
            // A file may declare more values than memory holds; the store reports that.
        }
    });
    return 0;
}

} // namespace kestrel::fuzz
