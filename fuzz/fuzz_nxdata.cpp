// Fuzz target: the reader of NXdata groups that name their signal and axes in group
// attributes (the current NeXus convention), fed an HDF5 file image from memory through
// the core file driver.

#include "files/nexusaccess.h"
#include "files/nexushdf5.h"
#include "nexusinput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kestrel::silenceNexusLibrary();
    if (size == 0) return 0;
    kestrel::fuzz::readWhereTheLibrariesSurvive([&] {
        const hid_t access = H5Pcreate(H5P_FILE_ACCESS);
        H5Pset_fapl_core(access, 64 * 1024, 0);
        H5Pset_file_image(access, const_cast<std::uint8_t*>(data), size);
        const hid_t file = H5Fopen("image.nxs", H5F_ACC_RDONLY, access);
        H5Pclose(access);
        if (file < 0) return;
        try {
            kestrel::NexusSpectrumData d;
            kestrel::readSignalAxesHdf5(file, "image.nxs", d);
        } catch (const kestrel::KestrelError&) {
        } catch (const std::bad_alloc&) {
        }
        H5Fclose(file);
    });
    return 0;
}
