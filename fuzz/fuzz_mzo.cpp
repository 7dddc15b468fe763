// Fuzz target: the image-plate reader. The first 13 bytes choose the read window, the
// sampling, the image size and whether the file is cut one byte short; the rest is the
// start of the image, padded with zeros to the length the size needs.

#include "common/errors.h"
#include "common/notifier.h"
#include "files/mzo.h"
#include "fuzzinput.h"

#include <algorithm>

namespace {

int coordinate(const std::uint8_t* p) {
    // Mostly inside 1..2400, sometimes outside it on either side.
    return static_cast<int>(p[0] | (p[1] << 8)) % 2600 - 100;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 13) return 0;
    static const int sizes[] = {1200, 1600, 2300, 2400, 2000};
    kestrel::MzoOptions o;
    o.xmin = coordinate(data);
    o.xmax = coordinate(data + 2);
    o.ymin = coordinate(data + 4);
    o.ymax = coordinate(data + 6);
    o.sampling = static_cast<int>(data[8] | (data[9] << 8)) % 40 - 2;
    o.size = sizes[data[10] % 5];
    const bool cut = data[11] & 1;
    // Large windows cost much time per run: most inputs take a small one.
    if ((data[12] & 3) != 0) {
        o.xmax = o.xmin + (o.xmax & 63);
        o.ymax = o.ymin + (o.ymax & 63);
    }
    const std::size_t length = 2 * static_cast<std::size_t>(o.size) * (o.size + 1) - (cut ? 1 : 0);
    const std::string& path =
        kestrel::fuzz::writeInput(data + 13, std::min(size - 13, length), length);
    try {
        kestrel::fuzz::SilentNotifier silent;
        kestrel::readMzoImage(path, "mzo", o, silent);
    } catch (const kestrel::KestrelError&) {
    }
    return 0;
}
