#include "frame_fields.h"

#include "movie_info.h"

#include <string>

namespace lumigrab::movieinfo {
namespace {

// An n-bit field in two's complement: a set first bit makes it negative.
std::int32_t signedField(std::string_view bits)
{
    const std::int64_t magnitude = BinStrToInt(bits);
    if (bits.empty() || bits.front() == '0') return static_cast<std::int32_t>(magnitude);
    return static_cast<std::int32_t>(magnitude - (std::int64_t{1} << bits.size()));
}

}  // namespace

FrameFields readFrameFields(ByteReader& in)
{
    const std::uint8_t first = in.u8();
    const std::size_t n = first >> 3;
    const std::size_t rectBytes = (4 * n + 5 + 7) / 8;

    std::string bits = ByteToBinStr(first);
    for (const std::uint8_t b : in.bytes(rectBytes - 1)) bits += ByteToBinStr(b);

    const std::string_view text(bits);
    FrameFields f;
    f.xMin = signedField(text.substr(5, n));
    f.xMax = signedField(text.substr(5 + n, n));
    f.yMin = signedField(text.substr(5 + 2 * n, n));
    f.yMax = signedField(text.substr(5 + 3 * n, n));
    f.rateFraction = in.u8();
    f.rateInteger = in.u8();
    f.frameCount = in.u16le();
    return f;
}

}  // namespace lumigrab::movieinfo
