/*
 * Converts between the machine's tagged values and plain numbers, strings and booleans.
 * Value::number picks the compact Int form when it can. stringToNumber and numberToString apply
 * the language's rules for whitespace, hexadecimal, Infinity, NaN and the shortest decimal form,
 * and they back primitiveToNumber and primitiveToString. numberToUint32 and numberToInt32 wrap any
 * double into 32 bits.
 */
#include "value.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace lumigrab::player::avm2 {

Value Value::number(double x) {
    Value v;
    // Whole values in int32 range become Int: 3.0 becomes Int 3, while 3.5 and 2147483648 stay
    // Number. -0 is excluded so its sign survives. NaN fails every comparison and stays Number.
    if (x >= -2147483648.0 && x <= 2147483647.0 && x == std::trunc(x) && !(x == 0 && std::signbit(x))) {
        v.type = Type::Int;
        v.i = static_cast<std::int32_t>(x);
    } else {
        v.type = Type::Number;
        v.d = x;
    }
    return v;
}

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

// An empty or all-whitespace string gives 0. "0x1A" gives 26, but a signed hex string such as
// "-0x1" gives NaN, because after the sign is removed the 'x' fails the character check.
double stringToNumber(std::string_view s) {
    while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
    if (s.empty()) return 0;
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    // A size above 2 requires at least one digit after the prefix. "0x" alone falls through to the
    // decimal path and gives NaN.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        double v = 0;
        for (const char c : s.substr(2)) {
            int digit = 0;
            if (c >= '0' && c <= '9') digit = c - '0';
            else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
            else return nan;
            v = v * 16 + digit;
        }
        return v;
    }
    bool negative = false;
    if (s.front() == '+' || s.front() == '-') {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    // Only the exact word "Infinity" is accepted. "inf" fails the character check below and gives
    // NaN.
    if (s == "Infinity") return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    // from_chars would take "inf", "nan" and hexadecimal floats, which the language does not.
    for (const char c : s) {
        if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-')) return nan;
    }
    // A second sign, as in "+-5", or a lone sign gives NaN.
    if (s.empty() || s.front() == '+' || s.front() == '-') return nan;
    double v = 0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), v);
    // from_chars must consume the whole string: "1.2.3" stops early and gives NaN.
    if (end != s.data() + s.size() || (error != std::errc() && error != std::errc::result_out_of_range)) return nan;
    // Here v holds no parsed value, so the result is chosen from the text. "1e400" gives Infinity,
    // while "1e-400" (a negative exponent) or a string with no nonzero digit gives 0.
    if (error == std::errc::result_out_of_range) {
        const bool tiny = s.find_first_of("123456789") == std::string_view::npos ||
                          s.find("e-") != std::string_view::npos || s.find("E-") != std::string_view::npos;
        v = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    }
    return negative ? -v : v;
}

double primitiveToNumber(const Value& v) {
    switch (v.type) {
    case Type::Undefined: return std::numeric_limits<double>::quiet_NaN();
    case Type::Null: return 0;
    case Type::Boolean: return v.b ? 1 : 0;
    case Type::Int: return v.i;
    case Type::Number: return v.d;
    case Type::String: return stringToNumber(*v.s);
    case Type::Object: return std::numeric_limits<double>::quiet_NaN();
    }
    return 0;
}

// NaN, both zeros and the empty string are false. "0" is a non-empty string, so it is true.
bool toBoolean(const Value& v) {
    switch (v.type) {
    case Type::Undefined:
    case Type::Null: return false;
    case Type::Boolean: return v.b;
    case Type::Int: return v.i != 0;
    case Type::Number: return !(v.d == 0 || std::isnan(v.d));
    case Type::String: return !v.s->empty();
    case Type::Object: return true;
    }
    return false;
}

// The result is the truncated value modulo 2^32. fmod keeps the sign, so negatives get 2^32 added:
// -1 gives 4294967295, 4294967297 gives 1, and NaN or infinity give 0.
std::uint32_t numberToUint32(double d) {
    if (!std::isfinite(d)) return 0;
    const double t = std::fmod(std::trunc(d), 4294967296.0);
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(t < 0 ? t + 4294967296.0 : t));
}

// Values outside int32 range wrap through the unsigned form: 2147483648 becomes -2147483648.
std::int32_t numberToInt32(double d) {
    if (d >= -2147483648.0 && d <= 2147483647.0) return static_cast<std::int32_t>(d);
    return static_cast<std::int32_t>(numberToUint32(d));
}

// The scientific form without a precision gives the shortest digits that read back as d. The
// digits are then placed around the point n = exponent + 1. 123 gives "123", 1.5 gives "1.5",
// 0.001 (n = -2) gives "0.001", 1e21 (n = 22) gives "1e+21", and 1.5e-7 (n = -6) gives "1.5e-7".
std::string numberToString(double d) {
    if (std::isnan(d)) return "NaN";
    // This branch also catches -0, which prints as "0".
    if (d == 0) return "0";
    if (std::isinf(d)) return d < 0 ? "-Infinity" : "Infinity";
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    const std::string sci(buf, r.ptr);
    // "-d.ddde+XX": the shortest digits that read back as d, and the exponent.
    std::string out = d < 0 ? "-" : "";
    const std::size_t start = d < 0 ? 1 : 0;
    const std::size_t e = sci.find('e');
    std::string digits;
    for (std::size_t i = start; i < e; ++i) {
        if (sci[i] != '.') digits.push_back(sci[i]);
    }
    const int exponent = std::stoi(sci.substr(e + 1));
    const int k = static_cast<int>(digits.size());
    const int n = exponent + 1;
    if (k <= n && n <= 21) {
        out += digits + std::string(static_cast<std::size_t>(n - k), '0');
    } else if (0 < n && n <= 21) {
        out += digits.substr(0, static_cast<std::size_t>(n)) + "." + digits.substr(static_cast<std::size_t>(n));
    } else if (-6 < n && n <= 0) {
        out += "0." + std::string(static_cast<std::size_t>(-n), '0') + digits;
    } else {
        out += digits.substr(0, 1);
        if (k > 1) out += "." + digits.substr(1);
        out += (n - 1 < 0 ? "e-" : "e+") + std::to_string(std::abs(n - 1));
    }
    return out;
}

std::string numberToString(double d, int radix) {
    // A radix other than 10 applies only to whole values no larger than 2^53 in magnitude;
    // anything else prints in decimal. 255 in radix 16 gives "ff", -10 in radix 2 gives "-1010",
    // and 2.5 in radix 2 gives "2.5".
    if (radix == 10 || radix < 2 || radix > 36 || !std::isfinite(d) || d != std::trunc(d) || std::abs(d) > 9.007199254740992e15) {
        return numberToString(d);
    }
    auto v = static_cast<std::int64_t>(std::abs(d));
    std::string out;
    do {
        out.insert(out.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[v % radix]);
        v /= radix;
    } while (v != 0);
    return d < 0 ? "-" + out : out;
}

std::string primitiveToString(const Value& v) {
    switch (v.type) {
    case Type::Undefined: return "undefined";
    case Type::Null: return "null";
    case Type::Boolean: return v.b ? "true" : "false";
    case Type::Int: return std::to_string(v.i);
    case Type::Number: return numberToString(v.d);
    case Type::String: return *v.s;
    case Type::Object: return "[object Object]";
    }
    return {};
}

}  // namespace lumigrab::player::avm2
