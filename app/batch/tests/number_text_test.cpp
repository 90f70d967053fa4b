/*
 * Checks the batch window's text and number helpers. StrToInt and StrToFloat must throw BatchError
 * with a fixed quoted message on rejected text. FloatToStr must keep fifteen significant digits,
 * RoundHalfEven must round halves to even, scaledSize must truncate the exact product, and
 * MakeImageFileName must cut names at the first dot. Each table test traces the input under test,
 * so a failure names its case.
 */
#include "batch_error.h"
#include "make_image_file_name.h"
#include "number_text.h"
#include "run_parameters.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace lumigrab::batch {
namespace {

TEST(NumberText, IntegersAcceptSignAndBlanksWithinTheSigned32BitRange)
{
    // The lowest value is written as -2147483647 - 1 because 2147483648 does not fit in int as a
    // literal. Full-width digits and anything past the 32-bit range are rejected.
    const std::vector<std::pair<QString, std::optional<int>>> cases{
        {"0", 0},         {"595", 595},          {"-5", -5},   {"+7", 7},
        {" 12 ", 12},     {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1},
        {"2147483648", {}}, {"", {}},            {"1.5", {}},  {"1e3", {}},
        {"12a", {}},      {"-", {}},             {"４２", {}},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text.toStdString());
        if (expected) {
            EXPECT_EQ(StrToInt(text), *expected);
        } else {
            // A rejected case passes only by throwing BatchError. Returning is reported as a
            // failure, and any other exception escapes and fails the test.
            try {
                StrToInt(text);
                ADD_FAILURE() << "accepted";
            } catch (const BatchError& e) {
                EXPECT_EQ(e.text(), "'" + text + "' is not a valid integer value");
            }
        }
    }
}

TEST(NumberText, FloatsUseTheGivenDecimalSeparator)
{
    // "0.6" with ',' as separator must fail, so only the given separator is accepted. Overflow
    // ("1e999"), inf, nan and hex text are rejected too.
    const std::vector<std::tuple<QString, QChar, std::optional<double>>> cases{
        {"1", '.', 1.0},      {"0.6", '.', 0.6},  {".5", '.', 0.5},   {"2.", '.', 2.0},
        {"-1.5E2", '.', -150.0}, {" 1.23 ", '.', 1.23}, {"0,6", ',', 0.6},
        {"0.6", ',', {}},     {"", '.', {}},      {"1e", '.', {}},    {"1e999", '.', {}},
        {"inf", '.', {}},     {"nan", '.', {}},   {"0x10", '.', {}},  {".", '.', {}},
    };
    for (const auto& [text, separator, expected] : cases) {
        SCOPED_TRACE(text.toStdString());
        if (expected) {
            EXPECT_DOUBLE_EQ(StrToFloat(text, separator), *expected);
        } else {
            try {
                StrToFloat(text, separator);
                ADD_FAILURE() << "accepted";
            } catch (const BatchError& e) {
                EXPECT_EQ(e.text(), "'" + text + "' is not a valid floating point value");
            }
        }
    }
}

TEST(NumberText, GeneralFormatKeepsFifteenSignificantDigits)
{
    // 3 * 0.1 is just above 0.3 in double, but fifteen digits round the error away.
    // 1234567890123456 has sixteen digits and becomes 1.23456789012346E15. Values below 0.0001
    // switch to exponent form.
    const std::vector<std::pair<long double, QString>> cases{
        {0.0L, "0"},
        {3 * 0.1, "0.3"},
        {0.1 * 99, "9.9"},
        {10.0L, "10"},
        {-1.5L, "-1.5"},
        {356.0L, "356"},
        {2380000000.0L, "2380000000"},
        {123456789012345.0L, "123456789012345"},
        {1234567890123456.0L, "1.23456789012346E15"},
        {1e20L, "1E20"},
        {0.0001L, "0.0001"},
        {0.00001L, "1E-5"},
        {0.000015L, "1.5E-5"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(FloatToStr(value, '.'), text) << static_cast<double>(value);
    EXPECT_EQ(FloatToStr(1.5L, ','), "1,5");
}

TEST(NumberText, RoundingTakesHalvesToTheEvenNeighbour)
{
    // Exact halves go to the even neighbour (12.5 → 12, 37.5 → 38, -2.5 → -2); anything else
    // rounds to the nearest.
    const std::vector<std::pair<double, double>> cases{
        {12.5, 12}, {37.5, 38}, {62.5, 62}, {87.5, 88}, {0.5, 0}, {1.5, 2},
        {2.4, 2},   {2.6, 3},   {-2.5, -2}, {33.333, 33}, {66.667, 67}};
    for (const auto& [value, rounded] : cases)
        EXPECT_EQ(RoundHalfEven(value), rounded) << value;
}

TEST(RunParameters, ScaledSizeIsTheExactProductTruncated)
{
    // In double arithmetic 595 * 0.6 is 357.0; the exact product is just below.
    EXPECT_EQ(scaledSize(595, 0.6, '.'), 356);
    // 842 * 0.6 = 505.2, which is truncated to 505. -595 * 0.5 = -297.5 goes toward zero, giving
    // -297. 595 * 4e6 is about 2.38e9, past the int range, so it throws.
    EXPECT_EQ(scaledSize(842, 0.6, '.'), 505);
    EXPECT_EQ(scaledSize(595, 1.0, '.'), 595);
    EXPECT_EQ(scaledSize(-595, 0.5, '.'), -297);
    EXPECT_THROW(scaledSize(595, 4e6, '.'), BatchError);
    EXPECT_THROW(scaledSize(2147483647, 1e300, '.'), BatchError);
}

TEST(MakeImageFileName, CutsTheMovieNameAtItsFirstDot)
{
    // Everything from the first dot on is dropped, so ".swf" leaves an empty base and gives
    // ".bmp". An upper-case extension is cut the same way.
    EXPECT_EQ(MakeImageFileName("clip.swf", "jpg"), "clip.jpg");
    EXPECT_EQ(MakeImageFileName("my.movie.swf", "png"), "my.png");
    EXPECT_EQ(MakeImageFileName(".swf", "bmp"), ".bmp");
    EXPECT_EQ(MakeImageFileName("clip", "gif"), "clip.gif");
    EXPECT_EQ(MakeImageFileName("影片.SWF", "jpg"), "影片.jpg");
}

}  // namespace
}  // namespace lumigrab::batch
