#pragma once
// Image-plate files (".image"): N rows of N unsigned 16-bit little-endian pixels followed
// by N further pixels, no header. The reader samples a window of the image.

#include "store/spectre.h"

#include <memory>
#include <string>

namespace kestrel {

class Notifier;

// The read window: rows xmin..xmax and columns ymin..ymax (1-based), one point per
// sampling x sampling block, in an image of size x size pixels.
struct MzoOptions {
    int xmin = 1;
    int xmax = 2300;
    int ymin = 1;
    int ymax = 2300;
    int sampling = 4;
    int size = 2300;
};

// The image sides the reader accepts.
bool isStandardMzoSize(int size);
extern const char* const kMzoSizeMessage;

// Reads the image into a new spectrum of that name. An image size that is not standard
// is told to messages (information) and gives nullptr; a read window outside the image or a
// sampling below 1 is refused with an error, as is a file that is too short.
std::unique_ptr<spectre> readMzoImage(const std::string& path, const std::string& name,
                                      const MzoOptions& options, Notifier& messages);

} // namespace kestrel
