// Fuzz target: what readNexus takes from a file (readNexusContent, which the program runs in
// a child process): its own layout, older axis texts and the current convention, HDF4 and HDF5.

#include "nexusinput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return kestrel::fuzz::fuzzNexusFile(data, size, kestrel::NexusLayout::Program);
}
