// Fuzz target: the NXdata reader (files/nxdata.h: the conventions of every NeXus writer, as
// readNexus reads them), fed an HDF5 file image from memory through HDF5's core driver.

#include "files/hdftree.h"
#include "files/nxdata.h"
#include "nexusinput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    kestrel::fuzz::readWhereTheLibrariesSurvive([&] {
        std::unique_ptr<kestrel::HdfTree> tree = kestrel::openHdf5Image(data, size, "image.nxs");
        if (!tree) return;
        try {
            kestrel::listNxData(*tree);
            kestrel::readNxData(*tree, "image.nxs", "");
        } catch (const kestrel::KestrelError&) {
        } catch (const std::bad_alloc&) {
        }
    });
    return 0;
}
