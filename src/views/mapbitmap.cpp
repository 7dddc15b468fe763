#include "views/mapbitmap.h"

#include "common/atomicfile.h"
#include "common/errors.h"

#include <vector>

namespace kestrel {

namespace {

void put16(std::string& b, std::uint32_t v) {
    b += static_cast<char>(v & 0xFF);
    b += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& b, std::uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

} // namespace

void saveBitmap32(const std::string& path, int width, int height, const std::uint32_t* argb) {
    constexpr std::uint32_t kHeaderBytes = 14 + 40;
    const std::uint64_t pixels =
        static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    if (width <= 0 || height <= 0 || pixels * 4 > 0x7FFFFFFFu - kHeaderBytes)
        throw IoError(path, "no image to write");
    const auto imageBytes = static_cast<std::uint32_t>(pixels * 4);
    std::string header;
    header += "BM";
    put32(header, kHeaderBytes + imageBytes);
    put32(header, 0);
    put32(header, kHeaderBytes);
    put32(header, 40); // BITMAPINFOHEADER
    put32(header, static_cast<std::uint32_t>(width));
    put32(header, static_cast<std::uint32_t>(height)); // positive: bottom-up rows
    put16(header, 1);
    put16(header, 32);
    put32(header, 0); // BI_RGB
    put32(header, imageBytes);
    put32(header, 2835); // 72 dots per inch
    put32(header, 2835);
    put32(header, 0);
    put32(header, 0);

    AtomicFile file(path);
    file.write(header);
    std::vector<unsigned char> row(static_cast<std::size_t>(width) * 4);
    for (int r = height - 1; r >= 0; --r) {
        const std::uint32_t* in = argb + static_cast<std::size_t>(r) * width;
        for (int c = 0; c < width; ++c) {
            const std::uint32_t p = in[c];
            row[4 * c] = static_cast<unsigned char>(p & 0xFF);             // blue
            row[4 * c + 1] = static_cast<unsigned char>((p >> 8) & 0xFF);  // green
            row[4 * c + 2] = static_cast<unsigned char>((p >> 16) & 0xFF); // red
            row[4 * c + 3] = static_cast<unsigned char>(p >> 24);          // alpha
        }
        file.write(row.data(), row.size());
    }
    file.commit();
}

} // namespace kestrel
