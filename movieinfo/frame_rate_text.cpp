/*
 * Formats a frame rate's integer byte and its 256ths byte as exact decimal text.
 */
#include "movie_info.h"

namespace lumigrab::movieinfo {

std::string frameRateText(std::uint8_t integerPart, std::uint8_t fraction256ths)
{
    // fraction / 256 = fraction * 5^8 / 10^8: always exactly eight decimal places.
    std::string digits = std::to_string(std::uint32_t{fraction256ths} * 390625u);
    // Fraction 1 gives 390625, padded to 00390625; fraction 128 gives 50000000, trimmed to 5;
    // fraction 0 leaves only zeros, kept as a single 0.
    digits.insert(0, 8 - digits.size(), '0');
    const auto last = digits.find_last_not_of('0');
    digits = last == std::string::npos ? "0" : digits.substr(0, last + 1);
    return std::to_string(integerPart) + "." + digits;
}

}  // namespace lumigrab::movieinfo
