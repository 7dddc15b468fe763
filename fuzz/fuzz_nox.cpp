// Fuzz target: what readNexusNox takes from a file of the NOX layout (readNexusContent).

#include "nexusinput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return kestrel::fuzz::fuzzNexusFile(data, size, kestrel::NexusLayout::Nox);
}
