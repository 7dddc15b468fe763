#include "views/mappooling.h"

#include "common/parallel.h"

#include <algorithm>
#include <cstdint>
#include <type_traits>

namespace kestrel {

void pointRuns(const PixelSpan& span, double offset, double zoom, double stretch, int n,
               PointRuns& out) {
    const std::size_t count = static_cast<std::size_t>(std::max(0, span.count));
    out.first.resize(count);
    out.end.resize(count);
    if (n <= 0) {
        std::fill(out.first.begin(), out.first.end(), 0);
        std::fill(out.end.begin(), out.end.end(), 0);
        return;
    }
    int next = indexOfPixel(span.first, offset, zoom, stretch);
    for (std::size_t k = 0; k < count; ++k) {
        const int at = next;
        next = indexOfPixel(span.first + static_cast<int>(k) + 1, offset, zoom, stretch);
        const int first = std::clamp(at, 0, n - 1);
        out.first[k] = first;
        out.end[k] = std::clamp(next, first + 1, n);
    }
}

namespace {

// The pooled levels of the view columns [cb, ce): the points of each column's runs are
// gathered row by row into acc (one entry per map row the runs cover), then each pixel's
// rows are reduced.
template <ZoomOutPooling Mode>
void poolColumns(const ByteImage& image, const ByteImage* nanMask, const PointRuns& columns,
                 const PointRuns& rows, std::size_t cb, std::size_t ce, ByteImage& out,
                 ByteImage* outNaN) {
    const std::size_t h = static_cast<std::size_t>(image.height);
    const std::size_t nr = rows.first.size();
    const std::size_t r0 = static_cast<std::size_t>(rows.first.front());
    const std::size_t len = static_cast<std::size_t>(rows.end.back()) - r0;
    using Acc = std::conditional_t<Mode == ZoomOutPooling::Mean, std::uint32_t, std::uint8_t>;
    std::vector<Acc> acc(len);
    std::vector<std::uint32_t> kept(nanMask && Mode == ZoomOutPooling::Mean ? len : 0);
    std::vector<std::uint8_t> nan(nanMask ? len : 0);
    for (std::size_t c = cb; c < ce; ++c) {
        const Acc start = Mode == ZoomOutPooling::Min ? Acc(255) : Acc(0);
        std::fill(acc.begin(), acc.end(), start);
        std::fill(kept.begin(), kept.end(), 0u);
        std::fill(nan.begin(), nan.end(), std::uint8_t{0});
        const int i0 = columns.first[c], i1 = columns.end[c];
        for (int i = i0; i < i1; ++i) {
            const std::uint8_t* level = image.bytes.data() + static_cast<std::size_t>(i) * h + r0;
            const std::uint8_t* isNaN =
                nanMask ? nanMask->bytes.data() + static_cast<std::size_t>(i) * h + r0 : nullptr;
            if constexpr (Mode == ZoomOutPooling::Max) {
                for (std::size_t j = 0; j < len; ++j) acc[j] = std::max(acc[j], level[j]);
            } else if constexpr (Mode == ZoomOutPooling::Min) {
                for (std::size_t j = 0; j < len; ++j) acc[j] = std::min(acc[j], level[j]);
            } else if (isNaN) {
                for (std::size_t j = 0; j < len; ++j) {
                    const std::uint32_t keep = isNaN[j] ? 0u : 1u;
                    acc[j] += keep * level[j];
                    kept[j] += keep;
                }
            } else {
                for (std::size_t j = 0; j < len; ++j) acc[j] += level[j];
            }
            if (isNaN)
                for (std::size_t j = 0; j < len; ++j) nan[j] |= isNaN[j];
        }
        std::uint8_t* o = out.bytes.data() + c * nr;
        std::uint8_t* on = outNaN ? outNaN->bytes.data() + c * nr : nullptr;
        for (std::size_t r = 0; r < nr; ++r) {
            const std::size_t a = static_cast<std::size_t>(rows.first[r]) - r0;
            const std::size_t b = static_cast<std::size_t>(rows.end[r]) - r0;
            if constexpr (Mode == ZoomOutPooling::Mean) {
                std::uint64_t sum = 0, count = 0;
                for (std::size_t j = a; j < b; ++j) sum += acc[j];
                if (nanMask)
                    for (std::size_t j = a; j < b; ++j) count += kept[j];
                else
                    count = static_cast<std::uint64_t>(b - a) * static_cast<std::uint64_t>(i1 - i0);
                o[r] = count ? static_cast<std::uint8_t>((sum + count / 2) / count) : 0;
                if (on) on[r] = count == 0;
            } else {
                Acc v = acc[a];
                for (std::size_t j = a + 1; j < b; ++j)
                    v = Mode == ZoomOutPooling::Max ? std::max(v, acc[j]) : std::min(v, acc[j]);
                o[r] = v;
                if (on) {
                    std::uint8_t any = 0;
                    for (std::size_t j = a; j < b; ++j) any |= nan[j];
                    on[r] = any != 0;
                }
            }
        }
    }
}

} // namespace

void poolLevels(const ByteImage& image, const ByteImage* nanMask, const PointRuns& columns,
                const PointRuns& rows, ZoomOutPooling mode, ByteImage& out, ByteImage* outNaN) {
    const std::size_t nc = columns.first.size(), nr = rows.first.size();
    out.width = static_cast<int>(nc);
    out.height = static_cast<int>(nr);
    out.bytes.resize(nc * nr);
    if (nanMask && (nanMask->width != image.width || nanMask->height != image.height))
        nanMask = nullptr;
    if (outNaN) {
        outNaN->width = out.width;
        outNaN->height = out.height;
        outNaN->bytes.assign(nc * nr, 0);
        if (!nanMask) outNaN = nullptr;
    }
    if (nc == 0 || nr == 0) return;
    if (image.width <= 0 || image.height <= 0 || columns.end.back() > image.width ||
        rows.end.back() > image.height) {
        std::fill(out.bytes.begin(), out.bytes.end(), std::uint8_t{0});
        return;
    }
    if (mode == ZoomOutPooling::Nearest) {
        for (std::size_t c = 0; c < nc; ++c)
            for (std::size_t r = 0; r < nr; ++r) {
                out.bytes[c * nr + r] = image.at(columns.first[c], rows.first[r]);
                if (outNaN)
                    outNaN->bytes[c * nr + r] = nanMask->at(columns.first[c], rows.first[r]);
            }
        return;
    }
    const std::size_t work = static_cast<std::size_t>(columns.end.back() - columns.first.front()) *
                             static_cast<std::size_t>(rows.end.back() - rows.first.front());
    parallelRanges(
        nc,
        [&](std::size_t cb, std::size_t ce) {
            switch (mode) {
            case ZoomOutPooling::Max:
                poolColumns<ZoomOutPooling::Max>(image, nanMask, columns, rows, cb, ce, out,
                                                 outNaN);
                break;
            case ZoomOutPooling::Min:
                poolColumns<ZoomOutPooling::Min>(image, nanMask, columns, rows, cb, ce, out,
                                                 outNaN);
                break;
            default:
                poolColumns<ZoomOutPooling::Mean>(image, nanMask, columns, rows, cb, ce, out,
                                                  outNaN);
                break;
            }
        },
        work);
}

} // namespace kestrel
