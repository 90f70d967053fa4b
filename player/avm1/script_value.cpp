/*
 * Turns script values into numbers, booleans, text and 32-bit integers, compares them and names
 * their types, with the movie version held by each Conversions deciding how undefined, null and
 * text convert. toBool, less, looselyEqual and toInt32 lean on toNumber, and toText leans on
 * formatNumber. Display objects, objects and functions convert to NaN, and a display object's text
 * here is empty, so its path has to come from the caller.
 */
#include "script_value.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace lumigrab::player::avm1 {

std::string formatNumber(double n) {
    if (std::isnan(n)) {
        return "NaN";
    }
    if (std::isinf(n)) {
        return n > 0 ? "Infinity" : "-Infinity";
    }
    char text[32];
    // Whole numbers below 1e15 in size print with no point, so 3.0 gives "3" and -42.0 gives
    // "-42"; fractions and larger numbers use 15 significant digits, so 0.1 gives "0.1" and 1e20
    // gives "1e+20".
    if (n == std::trunc(n) && std::abs(n) < 1e15) {
        std::snprintf(text, sizeof text, "%.0f", n);
    } else {
        std::snprintf(text, sizeof text, "%.15g", n);
    }
    return text;
}

double Conversions::toNumber(const Value& v) const {
    if (const auto* n = std::get_if<double>(&v)) {
        return *n;
    }
    if (const auto* b = std::get_if<bool>(&v)) {
        return *b ? 1 : 0;
    }
    if (const auto* text = std::get_if<std::string>(&v)) {
        const char* begin = text->c_str();
        char* end = nullptr;
        // strtod skips leading white space and reads the longest number it can; trailing spaces,
        // tabs and line breaks are then skipped too, so " 12 " gives 12 while "12px" does not
        // count as a number.
        const double n = std::strtod(begin, &end);
        while (end != nullptr && (*end == ' ' || *end == '\t' || *end == '\r' || *end == '\n')) {
            ++end;
        }
        if (end == begin || end == nullptr || *end != '\0') {
            // Text that is not wholly a number is NaN from version 7 on and 0 before it.
            return version_ >= 7 ? std::nan("") : 0.0;
        }
        return n;
    }
    if (std::holds_alternative<Undefined>(v) || std::holds_alternative<Null>(v)) {
        return version_ >= 7 ? std::nan("") : 0.0;
    }
    // Display objects, objects and functions all reach here.
    return std::nan("");
}

bool Conversions::toBool(const Value& v) const {
    if (const auto* b = std::get_if<bool>(&v)) {
        return *b;
    }
    if (const auto* n = std::get_if<double>(&v)) {
        return *n != 0 && !std::isnan(*n);
    }
    if (const auto* text = std::get_if<std::string>(&v)) {
        // From version 7 any non-empty text is true, even "0"; before it text goes through
        // toNumber, so "2" is true while "0" and "abc" are false.
        if (version_ >= 7) {
            return !text->empty();
        }
        const double n = toNumber(v);
        return n != 0 && !std::isnan(n);
    }
    // Undefined and null are false; every reference is true.
    return std::holds_alternative<ClipRef>(v) || std::holds_alternative<ObjectRef>(v) ||
           std::holds_alternative<FunctionRef>(v);
}

std::string Conversions::toText(const Value& v) const {
    if (const auto* text = std::get_if<std::string>(&v)) {
        return *text;
    }
    if (const auto* n = std::get_if<double>(&v)) {
        return formatNumber(*n);
    }
    if (const auto* b = std::get_if<bool>(&v)) {
        return *b ? "true" : "false";
    }
    if (std::holds_alternative<Undefined>(v)) {
        return version_ >= 7 ? "undefined" : "";
    }
    if (std::holds_alternative<Null>(v)) {
        return "null";
    }
    if (std::holds_alternative<FunctionRef>(v)) {
        return "[type Function]";
    }
    if (std::holds_alternative<ObjectRef>(v)) {
        return "[object Object]";
    }
    return {};
}

bool Conversions::looselyEqual(const Value& left, const Value& right) const {
    const auto nothing = [](const Value& v) {
        return std::holds_alternative<Undefined>(v) || std::holds_alternative<Null>(v);
    };
    // Undefined and null equal each other and nothing else, so null == 0 is false even before
    // version 7, where both convert to 0.
    if (nothing(left) || nothing(right)) {
        return nothing(left) && nothing(right);
    }
    // Values of one alternative compare directly, numbers as doubles so NaN never equals NaN;
    // mixed alternatives compare as numbers, e.g. "1" == true is 1 == 1.
    if (left.index() == right.index()) {
        if (std::holds_alternative<double>(left)) {
            return std::get<double>(left) == std::get<double>(right);
        }
        return left == right;
    }
    return toNumber(left) == toNumber(right);
}

bool Conversions::less(const Value& left, const Value& right) const {
    const auto* l = std::get_if<std::string>(&left);
    const auto* r = std::get_if<std::string>(&right);
    // Only two texts compare as text, byte by byte, so "10" < "9"; any other pair goes through
    // toNumber, where a NaN on either side makes the result false.
    if (l != nullptr && r != nullptr) {
        return *l < *r;
    }
    return toNumber(left) < toNumber(right);
}

std::int32_t Conversions::toInt32(const Value& v) const {
    const double n = toNumber(v);
    if (!std::isfinite(n)) {
        return 0;
    }
    // Truncate, reduce modulo 2^32, move negatives into 0..2^32-1, then reread the 32 bits as
    // signed: 4294967297 gives 1, -1 gives 4294967295 and so -1, and 2147483648 gives -2147483648.
    const double wrapped = std::fmod(std::trunc(n), 4294967296.0);
    const auto bits = static_cast<std::uint32_t>(static_cast<std::int64_t>(wrapped < 0 ? wrapped + 4294967296.0 : wrapped));
    return static_cast<std::int32_t>(bits);
}

const char* Conversions::typeOf(const Value& v) {
    if (std::holds_alternative<Undefined>(v)) {
        return "undefined";
    }
    if (std::holds_alternative<Null>(v)) {
        return "null";
    }
    if (std::holds_alternative<bool>(v)) {
        return "boolean";
    }
    if (std::holds_alternative<double>(v)) {
        return "number";
    }
    if (std::holds_alternative<std::string>(v)) {
        return "string";
    }
    if (std::holds_alternative<ClipRef>(v)) {
        return "movieclip";
    }
    if (std::holds_alternative<FunctionRef>(v)) {
        return "function";
    }
    // Only ObjectRef reaches here.
    return "object";
}

}  // namespace lumigrab::player::avm1
