#include "jpeg_splice.h"

#include "failure.h"

#include <cstdint>

namespace kalvex {
namespace {

constexpr std::uint8_t startOfImage = 0xD8;
constexpr std::uint8_t startOfScan = 0xDA;

// Position of the first FF `marker` pair starting at or after `from`, with both bytes inside.
std::optional<std::size_t> findMarker(ByteSpan data, std::size_t from, std::uint8_t marker)
{
    for (std::size_t i = from; i + 1 < data.size(); ++i) {
        if (data[i] == 0xFF && data[i + 1] == marker) return i;
    }
    return std::nullopt;
}

// The second start of image, or the first when there is only one.
std::optional<std::size_t> imageStart(ByteSpan data)
{
    const auto first = findMarker(data, 0, startOfImage);
    if (!first) return std::nullopt;
    const auto second = findMarker(data, *first + 2, startOfImage);
    return second ? second : first;
}

ByteSpan range(ByteSpan data, std::size_t begin, std::size_t end)
{
    return begin < end ? data.subspan(begin, end - begin) : ByteSpan{};
}

}  // namespace

std::optional<PictureFile> spliceWithTables(ByteSpan jpeg, ByteSpan tables)
{
    const auto scan = findMarker(jpeg, 1, startOfScan);
    if (!scan) return std::nullopt;
    return PictureFile{jpeg.first(*scan), tables, jpeg.subspan(*scan)};
}

std::optional<PictureFile> cutAtImage(ByteSpan jpeg)
{
    const auto start = imageStart(jpeg);
    if (!start) return std::nullopt;
    return PictureFile{jpeg.subspan(*start)};
}

std::optional<PictureFile> spliceTablesIntoImage(ByteSpan jpeg)
{
    const auto start = imageStart(jpeg);
    if (!start) return std::nullopt;
    const auto scan = findMarker(jpeg, *start, startOfScan);
    if (!scan) throw Failure("the JPEG data ends before its start of scan");
    // The tables stream lies between the data's first two bytes and the image's start of
    // image, less its end-of-image marker; it is empty when the image starts that early.
    return PictureFile{range(jpeg, *start, *scan), range(jpeg, 2, *start >= 2 ? *start - 2 : 0),
                       jpeg.subspan(*scan)};
}

}  // namespace kalvex
