#include "bitmap_codecs.h"

#include <string>

namespace lumigrab::codecs::detail {

namespace {

constexpr std::uint8_t kSoi = 0xD8;
constexpr std::uint8_t kEoi = 0xD9;
constexpr std::uint8_t kSos = 0xDA;

bool isStandalone(std::uint8_t marker)
{
    return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7);
}

}  // namespace

// Walks the marker segments of both pieces as one sequence and writes them out again between a
// single SOI and EOI. Start and end markers in between are what splits the pieces; they go.
std::vector<std::uint8_t> joinJpegStreams(std::span<const std::uint8_t> tables,
                                          std::span<const std::uint8_t> data)
{
    std::vector<std::uint8_t> in;
    in.reserve(tables.size() + data.size());
    in.insert(in.end(), tables.begin(), tables.end());
    in.insert(in.end(), data.begin(), data.end());
    const std::size_t n = in.size();

    std::vector<std::uint8_t> out{0xFF, kSoi};
    out.reserve(n + 4);
    bool sawScan = false;
    std::size_t i = 0;
    while (i + 1 < n) {
        if (in[i] != 0xFF || in[i + 1] == 0xFF || in[i + 1] == 0x00) {
            ++i;  // a stray byte or a fill byte: decoders skip them too
            continue;
        }
        const std::uint8_t marker = in[i + 1];
        i += 2;
        if (marker == kSoi || isStandalone(marker)) continue;
        if (marker == kEoi) {
            if (sawScan) break;
            continue;
        }
        if (i + 2 > n) throw DecodeError("JPEG data ends inside a marker");
        const std::size_t length = (std::size_t{in[i]} << 8) | in[i + 1];
        if (length < 2 || i + length > n) {
            throw DecodeError("JPEG data ends inside a marker segment at byte " +
                             std::to_string(i - 2));
        }
        out.push_back(0xFF);
        out.push_back(marker);
        out.insert(out.end(), in.begin() + static_cast<std::ptrdiff_t>(i),
                   in.begin() + static_cast<std::ptrdiff_t>(i + length));
        i += length;
        if (marker != kSos) continue;

        // Entropy-coded data runs to the next marker other than a stuffed zero or a restart.
        sawScan = true;
        std::size_t end = i;
        while (end < n) {
            if (in[end] == 0xFF && end + 1 < n) {
                const std::uint8_t next = in[end + 1];
                if (next != 0x00 && !(next >= 0xD0 && next <= 0xD7)) break;
                end += 2;
            } else {
                ++end;
            }
        }
        out.insert(out.end(), in.begin() + static_cast<std::ptrdiff_t>(i),
                   in.begin() + static_cast<std::ptrdiff_t>(end));
        i = end;
    }
    if (!sawScan) throw DecodeError("JPEG data holds no image scan");
    out.push_back(0xFF);
    out.push_back(kEoi);
    return out;
}

}  // namespace lumigrab::codecs::detail
