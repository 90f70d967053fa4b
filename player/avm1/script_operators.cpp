/*
 * Maps each operator action code to its operand count and computes its result from one or two
 * values, using only the conversions passed in and no machine state. The caller pops as many
 * values as operatorArity gives, then passes them to applyOperator. A code that is not listed gets
 * no arity and an undefined result.
 */
#include "script_operators.h"

#include <cmath>

namespace lumigrab::player::avm1 {
namespace {

bool isText(const Value& v) { return std::holds_alternative<std::string>(v); }

// Different alternatives are never strictly equal, so 1 and "1" differ. Doubles compare by value,
// so NaN differs from itself and 0 equals -0; other alternatives use the variant's ==.
bool strictlyEqual(const Value& left, const Value& right) {
    if (left.index() != right.index()) {
        return false;
    }
    if (const auto* l = std::get_if<double>(&left)) {
        return *l == std::get<double>(right);  // NaN is never equal to itself
    }
    return left == right;
}

}  // namespace

std::optional<int> operatorArity(std::uint8_t code) {
    namespace op = swf::op;
    switch (code) {
    case op::Not:
    case op::StringLength:
    case op::ToInteger:
    case op::TypeOf:
    case op::ToNumber:
    case op::ToString:
    case op::Increment:
    case op::Decrement: return 1;
    case op::Add:
    case op::Subtract:
    case op::Multiply:
    case op::Divide:
    case op::Equals:
    case op::Less:
    case op::And:
    case op::Or:
    case op::StringEquals:
    case op::StringAdd:
    case op::StringLess:
    case op::Modulo:
    case op::Add2:
    case op::Less2:
    case op::Equals2:
    case op::BitAnd:
    case op::BitOr:
    case op::BitXor:
    case op::BitLShift:
    case op::BitRShift:
    case op::BitURShift:
    case op::StrictEquals:
    case op::Greater:
    case op::StringGreater: return 2;
    default: return std::nullopt;
    }
}

Value applyOperator(std::uint8_t code, const Value& left, const Value& right, const Conversions& conv) {
    namespace op = swf::op;
    const auto number = [&conv](const Value& v) { return conv.toNumber(v); };
    const auto text = [&conv](const Value& v) { return conv.toText(v); };
    // Only the low five bits of a shift count are used: shifting by 33 shifts by 1.
    const auto shift = [&conv](const Value& v) { return static_cast<unsigned>(conv.toInt32(v)) & 31U; };
    switch (code) {
    // One-operand operators read right only; left is ignored.
    case op::Not: return !conv.toBool(right);
    case op::StringLength: return static_cast<double>(text(right).size());
    case op::ToInteger: return std::trunc(number(right));
    case op::TypeOf: return std::string(Conversions::typeOf(right));
    case op::ToNumber: return number(right);
    case op::ToString: return text(right);
    case op::Increment: return number(right) + 1;
    case op::Decrement: return number(right) - 1;
    case op::Add: return number(left) + number(right);
    case op::Subtract: return number(left) - number(right);
    case op::Multiply: return number(left) * number(right);
    case op::Divide: return number(left) / number(right);
    // fmod keeps the dividend's sign: -7 % 3 gives -1, and a zero divisor gives NaN.
    case op::Modulo: return std::fmod(number(left), number(right));
    case op::Equals: return number(left) == number(right);
    case op::Less: return number(left) < number(right);
    case op::And: return conv.toBool(left) && conv.toBool(right);
    case op::Or: return conv.toBool(left) || conv.toBool(right);
    case op::StringEquals: return text(left) == text(right);
    case op::StringLess: return text(left) < text(right);
    case op::StringGreater: return text(left) > text(right);
    case op::StringAdd: return text(left) + text(right);
    // Concatenates when either side is already text, otherwise adds numbers: "1" and 2 give "12",
    // 1 and 2 give 3.
    case op::Add2:
        if (isText(left) || isText(right)) {
            return text(left) + text(right);
        }
        return number(left) + number(right);
    case op::Less2: return conv.less(left, right);
    // a > b is computed as b < a with the same conversions.
    case op::Greater: return conv.less(right, left);
    case op::Equals2: return conv.looselyEqual(left, right);
    case op::StrictEquals: return strictlyEqual(left, right);
    case op::BitAnd: return static_cast<double>(conv.toInt32(left) & conv.toInt32(right));
    case op::BitOr: return static_cast<double>(conv.toInt32(left) | conv.toInt32(right));
    case op::BitXor: return static_cast<double>(conv.toInt32(left) ^ conv.toInt32(right));
    case op::BitLShift:
        // Shifting as unsigned keeps bits moved into the sign bit defined, then reads them back as
        // signed: 1 << 31 gives -2147483648.
        return static_cast<double>(static_cast<std::int32_t>(static_cast<std::uint32_t>(conv.toInt32(left)) << shift(right)));
    // The signed shift keeps the sign: -8 >> 1 gives -4.
    case op::BitRShift: return static_cast<double>(conv.toInt32(left) >> shift(right));
    // The left value is read as unsigned, so -1 >>> 0 gives 4294967295.
    case op::BitURShift: return static_cast<double>(static_cast<std::uint32_t>(conv.toInt32(left)) >> shift(right));
    default: return Undefined{};
    }
}

}  // namespace lumigrab::player::avm1
