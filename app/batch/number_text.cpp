/*
 * Parses and formats the numbers of the batch window's text fields without locale help. StrToInt
 * and StrToFloat first check the whole trimmed text against a strict grammar. They then hand the
 * checked ASCII text to std::from_chars, so a text the grammar accepts but the number type cannot
 * hold ends in the same BatchError. FloatToStr builds the general format from a printf scientific
 * rendering, and RoundHalfEven sends ties to the even neighbour. The caller passes the decimal
 * separator, so both parsers and the formatter use the same one.
 */
#include "number_text.h"

#include "batch_error.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace lumigrab::batch {
namespace {

bool isDigit(QChar c)
{
    return c >= QChar('0') && c <= QChar('9');
}

// Index just past a run of digits starting at `i`.
qsizetype skipDigits(const QString& s, qsizetype i)
{
    while (i < s.size() && isDigit(s[i]))
        ++i;
    return i;
}

// Both error helpers quote the caller's untrimmed text, so a field of " 12x" is reported with its
// blanks.
[[noreturn]] void invalidInteger(const QString& text)
{
    throw BatchError(QStringLiteral("'%1' is not a valid integer value").arg(text));
}

[[noreturn]] void invalidFloat(const QString& text)
{
    throw BatchError(QStringLiteral("'%1' is not a valid floating point value").arg(text));
}

}  // namespace

std::int32_t StrToInt(const QString& text)
{
    const QString s = text.trimmed();
    qsizetype i = 0;
    // One leading sign is allowed; a second sign fails the digit run below.
    if (i < s.size() && (s[i] == QChar('+') || s[i] == QChar('-')))
        ++i;
    const qsizetype digitsStart = i;
    i = skipDigits(s, i);
    // Rejects a lone sign, an empty text and anything after the digits, such as "1.5" or "84 2";
    // past this check s holds at least one digit.
    if (i == digitsStart || i != s.size())
        invalidInteger(text);

    // from_chars takes no '+', so a leading plus is dropped while a '-' stays; the text is only
    // ASCII digits by now.
    const std::string ascii = s.mid(s[0] == QChar('+') ? 1 : 0).toStdString();
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
    // The grammar takes any digit count, so the range check happens here: "2147483648" gives
    // result_out_of_range and is rejected.
    if (error != std::errc() || end != ascii.data() + ascii.size())
        invalidInteger(text);
    return value;
}

double StrToFloat(const QString& text, QChar decimalSeparator)
{
    const QString s = text.trimmed();
    qsizetype i = 0;
    if (i < s.size() && (s[i] == QChar('+') || s[i] == QChar('-')))
        ++i;
    const qsizetype intStart = i;
    i = skipDigits(s, i);
    // Digits on both sides of the separator count together, so "5.", ".5" and "5" pass but "." and
    // "" do not.
    qsizetype mantissaDigits = i - intStart;
    if (i < s.size() && s[i] == decimalSeparator) {
        const qsizetype fracStart = ++i;
        i = skipDigits(s, i);
        mantissaDigits += i - fracStart;
    }
    if (mantissaDigits == 0)
        invalidFloat(text);
    // An exponent marker needs at least one digit after its optional sign: "1e" and "1e+" fail.
    if (i < s.size() && (s[i] == QChar('e') || s[i] == QChar('E'))) {
        ++i;
        if (i < s.size() && (s[i] == QChar('+') || s[i] == QChar('-')))
            ++i;
        const qsizetype expStart = i;
        i = skipDigits(s, i);
        if (i == expStart)
            invalidFloat(text);
    }
    if (i != s.size())
        invalidFloat(text);

    // At least one digit is known to exist, so s[0] is valid; the caller's separator becomes '.',
    // the only one from_chars reads.
    QString normalized = s.mid(s[0] == QChar('+') ? 1 : 0);
    normalized.replace(decimalSeparator, QChar('.'));
    const std::string ascii = normalized.toStdString();
    double value = 0.0;
    const auto [end, error] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
    // Magnitudes beyond double, such as "1e999", fail here as well.
    if (error != std::errc() || end != ascii.data() + ascii.size() || !std::isfinite(value))
        invalidFloat(text);
    return value;
}

QString FloatToStr(long double value, QChar decimalSeparator)
{
    // NaN and infinities are handled first because the digit extraction below needs a finite
    // value.
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    // Zero of either sign prints as "0", since -0 == 0 also holds.
    if (value == 0)
        return QStringLiteral("0");

    constexpr int precision = 15;
    // "d.dddddddddddddde±x": the 15 significant digits, correctly rounded, and the exponent.
    char buffer[64];
    // With precision 14 after the point there are 15 significant digits: 1.5E-5 prints as
    // "1.50000000000000e-05".
    std::snprintf(buffer, sizeof buffer, "%.*Le", precision - 1, value);
    const std::string scientific(buffer);
    const std::size_t ePos = scientific.find('e');
    const bool negative = scientific[0] == '-';
    std::string digits;
    // Collects the mantissa digits without sign or point: "1.50000000000000" becomes
    // "150000000000000".
    for (std::size_t k = negative ? 1 : 0; k < ePos; ++k) {
        if (scientific[k] != '.')
            digits += scientific[k];
    }
    // Trailing zeros go but one digit always stays: that example becomes "15", and 1E20 becomes
    // "1".
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    // atoi reads the signed exponent after 'e': "-05" as -5, "+20" as 20.
    const int exponent = std::atoi(scientific.c_str() + ePos + 1);

    QString out = negative ? QStringLiteral("-") : QString();
    const auto sig = QString::fromStdString(digits);
    // Scientific when the integer part needs more than 15 digits or the value is below 0.0001:
    // digits "15" with exponent -5 give "1.5E-5".
    if (exponent >= precision || exponent < -4) {
        out += sig.left(1);
        if (sig.size() > 1)
            out += decimalSeparator + sig.mid(1);
        out += QStringLiteral("E") + QString::number(exponent);
    } else if (exponent < 0) {
        // Below 1: digits "1" with exponent -3 give "0", the separator, "00" and "1", that is
        // 0.001.
        out += QStringLiteral("0") + decimalSeparator + QString(-exponent - 1, QChar('0')) + sig;
    } else if (sig.size() <= exponent + 1) {
        // Every digit lies before the point: digits "238" with exponent 9 are padded with seven
        // zeros to "2380000000".
        out += sig + QString(exponent + 1 - sig.size(), QChar('0'));
    } else {
        // The point falls inside the digits: "15" with exponent 0 gives "1.5".
        out += sig.left(exponent + 1) + decimalSeparator + sig.mid(exponent + 1);
    }
    return out;
}

// An exact half of either sign is halved, rounded and doubled: 2.5 gives 2 × round(1.25) = 2, and
// -2.5 gives 2 × round(-1.25) = -2.
double RoundHalfEven(double value)
{
    // std::round takes halves away from zero; an exact half goes to the even neighbour instead.
    if (std::fabs(value - std::trunc(value)) == 0.5)
        return 2.0 * std::round(value / 2.0);
    return std::round(value);
}

}  // namespace lumigrab::batch
