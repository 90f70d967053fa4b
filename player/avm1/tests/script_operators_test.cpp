/*
 * Checks the script operators against a table of rows. Each row gives an operator code, a left and
 * a right operand, a movie version and the expected result. The loop runs each row through
 * applyOperator with that version's Conversions and compares the result using sameValue, which
 * relies on show to name both values when they differ. Rows for one-operand operators leave the
 * left operand Undefined and put the operand on the right.
 */
#include "player/avm1/script_operators.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <sstream>
#include <string>

namespace lumigrab::player::avm1 {
namespace {

namespace op = swf::op;

struct Case {
    std::uint8_t code;
    Value left;
    Value right;
    int version;
    Value expected;
};

// Printed with the stream, not the engine's own number formatting, which is under test too.
std::string show(const Value& v) {
    // Seventeen significant digits are enough to print any two different doubles differently, so a
    // near miss is visible in the failure text.
    std::ostringstream out;
    if (const auto* n = std::get_if<double>(&v)) {
        out << "number " << std::setprecision(17) << *n;
    } else if (const auto* b = std::get_if<bool>(&v)) {
        out << (*b ? "true" : "false");
    } else if (const auto* s = std::get_if<std::string>(&v)) {
        out << "text \"" << *s << '"';
    } else {
        // Kinds with no payload, such as Undefined, Null and ClipRef, print only their variant
        // index.
        out << "kind " << v.index();
    }
    return out.str();
}

// Same kind, and the same number (NaN matching NaN, and the sign of a zero), flag or text.
::testing::AssertionResult sameValue(const Value& got, const Value& expected) {
    // Matching kinds are checked first, so the std::get calls below always ask for the alternative
    // that is held and cannot throw.
    bool same = got.index() == expected.index();
    if (same) {
        if (const auto* n = std::get_if<double>(&expected)) {
            const double g = std::get<double>(got);
            // NaN never equals itself under ==, so it is matched with isnan; == treats -0 and +0
            // as equal, so signbit is compared as well.
            same = std::isnan(*n) ? std::isnan(g) : (g == *n && std::signbit(g) == std::signbit(*n));
        } else if (const auto* b = std::get_if<bool>(&expected)) {
            same = std::get<bool>(got) == *b;
        } else if (const auto* t = std::get_if<std::string>(&expected)) {
            same = std::get<std::string>(got) == *t;
        }
    }
    // For kinds with no payload, a matching kind is the whole check.
    if (same) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "got " << show(got) << ", expected " << show(expected);
}

TEST(ScriptOperators, FollowTheRulesOfTheMovieVersion) {
    const double nan = std::nan("");
    // Worked rows: -7 % 3 keeps the dividend's sign and gives -1; 10 < "9" compares as numbers, 10
    // < 9, so it is false; -1 >>> 28 keeps the top four bits of 0xFFFFFFFF, which is 15; ToInteger
    // cuts -2.7 toward zero to get -2.
    const Case cases[] = {
        {op::Add2, 1.0, 2.0, 7, 3.0},
        {op::Add2, std::string("a"), 2.0, 7, std::string("a2")},
        {op::Add2, Undefined{}, std::string("x"), 7, std::string("undefinedx")},
        {op::Add2, Undefined{}, std::string("x"), 6, std::string("x")},
        {op::Add, Undefined{}, 1.0, 6, 1.0},           // undefined is 0 before version 7
        {op::Add, Undefined{}, 1.0, 7, nan},           // and NaN from it
        {op::Add, std::string(" 12 "), 1.0, 7, 13.0},  // text with blanks around a number
        {op::Add, std::string("12px"), 1.0, 6, 1.0},
        {op::Subtract, 5.0, 2.0, 7, 3.0},
        {op::Divide, 1.0, 0.0, 7, INFINITY},
        {op::Modulo, -7.0, 3.0, 7, -1.0},
        {op::Less2, std::string("10"), std::string("9"), 7, true},  // texts compare as texts
        {op::Less2, 10.0, std::string("9"), 7, false},
        {op::Greater, 3.0, 2.0, 7, true},
        {op::Equals2, Undefined{}, Null{}, 7, true},
        {op::Equals2, std::string("1"), 1.0, 7, true},
        {op::StrictEquals, std::string("1"), 1.0, 7, false},
        {op::Equals2, nan, nan, 7, false},
        {op::Not, Undefined{}, std::string("0"), 6, true},  // "0" is false before version 7
        {op::Not, Undefined{}, std::string("0"), 7, false},
        {op::And, 1.0, 0.0, 7, false},
        {op::Or, 1.0, 0.0, 7, true},
        {op::StringLength, Undefined{}, std::string("four"), 7, 4.0},
        {op::StringAdd, std::string("a"), 1.5, 7, std::string("a1.5")},
        {op::ToInteger, Undefined{}, -2.7, 7, -2.0},
        {op::TypeOf, Undefined{}, Null{}, 7, std::string("null")},
        {op::TypeOf, Undefined{}, ClipRef{}, 7, std::string("movieclip")},
        {op::ToString, Undefined{}, 1e21, 7, std::string("1e+21")},
        {op::ToString, Undefined{}, 0.1, 7, std::string("0.1")},
        {op::Increment, Undefined{}, std::string("4"), 7, 5.0},
        {op::BitAnd, 4294967295.0, 255.0, 7, 255.0},  // wraps to -1 first
        {op::BitOr, nan, 1.0, 7, 1.0},
        {op::BitLShift, 1.0, 33.0, 7, 2.0},           // shifts count modulo 32
        {op::BitRShift, -8.0, 1.0, 7, -4.0},
        {op::BitURShift, -1.0, 28.0, 7, 15.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " " + show(c.left) + ", " + show(c.right) + " in version " +
                     std::to_string(c.version));
        // Every operator in the table must report an arity. Push, checked after the loop, must
        // report none.
        ASSERT_TRUE(operatorArity(c.code).has_value());
        // The version selects the conversion rules: undefined + "x" gives "undefinedx" from
        // version 7, but "x" in version 6.
        const Value got = applyOperator(c.code, c.left, c.right, Conversions(c.version));
        EXPECT_TRUE(sameValue(got, c.expected));
    }
    EXPECT_FALSE(operatorArity(op::Push).has_value());
}

}  // namespace
}  // namespace lumigrab::player::avm1
