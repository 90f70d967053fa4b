// Text to number and back as the batch window's fields hold them.
#pragma once

#include <QChar>
#include <QString>

#include <cstdint>

namespace lumigrab::batch {

// Decimal whole number with an optional sign, blanks allowed around it, within the 32-bit
// signed range. Throws BatchError "'<text>' is not a valid integer value".
std::int32_t StrToInt(const QString& text);

// Decimal number with optional sign, fraction (after `decimalSeparator`) and exponent, blanks
// allowed around it. Throws BatchError "'<text>' is not a valid floating point value".
double StrToFloat(const QString& text, QChar decimalSeparator);

// The general number format: fixed notation with up to 15 significant digits, scientific
// ("1E20", "1.5E-5") when the value needs more integer digits or is below 0.0001.
QString FloatToStr(long double value, QChar decimalSeparator);

// Rounds to the nearest integer, halves to the even neighbour (12.5 gives 12, 37.5 gives 38).
double RoundHalfEven(double value);

}  // namespace lumigrab::batch
