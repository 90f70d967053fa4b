/*
 * Converts a byte to eight '0'/'1' characters, most significant bit first, and such text of any
 * length back to a number.
 */
#include "movie_info.h"

namespace lumigrab::movieinfo {

std::string ByteToBinStr(std::uint8_t value)
{
    std::string bits(8, '0');
    for (int i = 0; i < 8; ++i) {
        // i = 0 tests 0x80, so 5 gives "00000101".
        if (value & (0x80u >> i)) bits[static_cast<std::size_t>(i)] = '1';
    }
    return bits;
}

std::uint32_t BinStrToInt(std::string_view bits)
{
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < bits.size(); ++i) {
        if (bits[i] == '1') sum += std::uint32_t{1} << (bits.size() - 1 - i);
    }
    return sum;
}

}  // namespace lumigrab::movieinfo
