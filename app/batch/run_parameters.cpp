/*
 * Turns the run's field texts into the numbers the component needs. The three integers and the
 * zoom are parsed with the caller's decimal separator. The scaled sizes are derived from these,
 * and the format item maps to a code and an extension.
 */
#include "run_parameters.h"

#include "number_text.h"

#include <array>
#include <cmath>
#include <limits>

namespace lumigrab::batch {

ImageFormatChoice formatOfItem(int item)
{
    static constexpr std::array<const char*, 4> extensions{"bmp", "jpg", "gif", "png"};
    // An item outside 0 to 3, such as -1 when no button is checked, falls back to JPG.
    const int code = item >= 0 && item < 4 ? item : 1;
    return {code, QString::fromLatin1(extensions[static_cast<std::size_t>(code)])};
}

std::int32_t scaledSize(std::int32_t size, double zoom, QChar decimalSeparator)
{
    static_assert(std::numeric_limits<long double>::digits >= 64,
                  "the scaled size needs a 64-bit significand");
    // Truncation goes toward zero: 595 × 2.5 = 1487.5 gives 1487, and -480 × 1 stays -480.
    const long double product = std::trunc(static_cast<long double>(size) * zoom);
    // The value goes through its text so that a size out of range reports that text.
    return StrToInt(FloatToStr(product, decimalSeparator));
}

RunParameters readRunParameters(const RunFields& fields, QChar decimalSeparator)
{
    RunParameters p;
    p.frameNumber = StrToInt(fields.frameNumber);
    p.width = StrToInt(fields.width);
    p.height = StrToInt(fields.height);
    p.zoom = StrToFloat(fields.zoom, decimalSeparator);
    // Scaled sizes are computed only after all four fields have parsed, so a bad zoom is reported
    // before any size overflow.
    p.scaledWidth = scaledSize(p.width, p.zoom, decimalSeparator);
    p.scaledHeight = scaledSize(p.height, p.zoom, decimalSeparator);
    p.format = formatOfItem(fields.formatItem);
    return p;
}

}  // namespace lumigrab::batch
