// Core classes beyond the language's basics: Vector.<T>, flash.utils.Dictionary, RegExp (on
// PCRE2, with limits on its work) and the String methods that take one, Date on the movie's
// clock with setTimeout and setInterval, and flash.system.ApplicationDomain's look-up of
// definitions.
#include "byte_array.h"
#include "loaded_abc.h"
#include "machine.h"
#include "natives.h"
#include "display/display_classes.h"
#include "display3d/display3d.h"
#include "shader/shader_classes.h"
#include "reflection.h"
#include "top_level_functions.h"
#include "xml_class.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>

namespace lumigrab::player::avm2 {

void installJson(Machine& vm);

namespace {

// Missing arguments read as undefined, so natives can index past the end of `args`.
Value arg(std::span<const Value> args, std::size_t i) { return i < args.size() ? args[i] : Value(); }

// ---------------------------------------------------------------- Vector

// The element type's default, by the specialised class.
Value vectorDefault(const Class* c) {
    // The three numeric specialisations start their elements at integer 0, the $double one
    // included. Every other element type starts at null.
    if (c != nullptr && (c->name.ends_with("$int") || c->name.ends_with("$uint") || c->name.ends_with("$double"))) {
        return Value::integer(0);
    }
    return Value::null();
}

Value vectorInit(Machine& vm, Value self, std::span<const Value> args) {
    if (!self.isObject()) return Value();
    const double n = args.empty() ? 0 : vm.toNumber(args[0]);
    // The length must be a whole number from 0 to 2^32-1. For example, 2.5, -1 and NaN each throw
    // a RangeError, because NaN fails the first comparison.
    if (!(n >= 0 && n <= 4294967295.0) || n != std::trunc(n)) vm.throwError("RangeError", "vector length out of range");
    // The allocation is charged before `assign` grows the element storage.
    vm.charge(static_cast<std::size_t>(n) * sizeof(Value));
    self.o->elements.assign(static_cast<std::size_t>(n), vectorDefault(self.o->cls));
    return Value();
}

// Vector.<T>(array): a vector of the array's elements.
Value vectorConvert(Machine& vm, Value, std::span<const Value> args) {
    const Value source = arg(args, 0);
    if (!source.isObject() || source.o->kind != ObjectKind::Array) vm.throwError("TypeError", "cannot convert " + vm.describe(source) + " to a Vector");
    // Whichever Vector class is called, the result is always a Vector$object holding a copy of the
    // array's elements.
    Object* v = vm.newObject(vm.builtin("__AS3__.vec.Vector$object"));
    v->elements = source.o->elements;
    return Value::object(v);
}

// ---------------------------------------------------------------- RegExp

struct Regex {
    // The compiled pattern and its match context are owned here and released by PCRE2's own free
    // functions. The Regex itself is shared through the object's `native` pointer.
    std::unique_ptr<pcre2_code, decltype(&pcre2_code_free)> code{nullptr, pcre2_code_free};
    std::unique_ptr<pcre2_match_context, decltype(&pcre2_match_context_free)> context{nullptr, pcre2_match_context_free};
    bool global = false;
};

// Gives the compiled pattern behind a value. It returns null unless the value is an object whose
// class name is exactly "RegExp" and which has native data.
const Regex* regexOf(Value v) {
    if (!v.isObject() || v.o->cls == nullptr || v.o->cls->name != "RegExp" || !v.o->native) return nullptr;
    return static_cast<const Regex*>(v.o->native.get());
}

Value regexInit(Machine& vm, Value self, std::span<const Value> args) {
    if (!self.isObject()) return Value();
    std::string source;
    std::string flags;
    if (const Regex* other = regexOf(arg(args, 0))) {
        (void)other;
        // Copying another RegExp reads its public `source` and `global` properties and rebuilds
        // the pattern from them.
        source = vm.toString(vm.getPublic(args[0], "source"));
        flags = (vm.getPublic(args[0], "global").b ? "g" : "");
    } else {
        source = args.empty() || args[0].isUndefined() ? "" : vm.toString(args[0]);
        flags = args.size() > 1 && !args[1].isUndefined() ? vm.toString(args[1]) : "";
    }
    auto regex = std::make_shared<Regex>();
    std::uint32_t options = PCRE2_UTF | PCRE2_ALT_BSUX | PCRE2_MATCH_INVALID_UTF;
    for (const char f : flags) {
        switch (f) {
        case 'g': regex->global = true; break;
        case 'i': options |= PCRE2_CASELESS; break;
        case 'm': options |= PCRE2_MULTILINE; break;
        case 's': options |= PCRE2_DOTALL; break;
        case 'x': options |= PCRE2_EXTENDED; break;
        // Flag letters other than g, i, m, s and x are ignored.
        default: break;
        }
    }
    int error = 0;
    PCRE2_SIZE offset = 0;
    regex->code.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(), options, &error, &offset, nullptr));
    if (!regex->code) {
        PCRE2_UCHAR message[256];
        pcre2_get_error_message(error, message, sizeof message);
        vm.throwError("SyntaxError", "regular expression /" + source + "/: " + reinterpret_cast<const char*>(message));
    }
    // Hostile patterns give up instead of running for ever.
    regex->context.reset(pcre2_match_context_create(nullptr));
    pcre2_set_match_limit(regex->context.get(), 1'000'000);
    pcre2_set_depth_limit(regex->context.get(), 10'000);
    // Each compiled pattern is charged a fixed 4096 units.
    vm.charge(4096);
    self.o->native = regex;
    vm.setPublic(self, "source", vm.str(source));
    vm.setPublic(self, "global", Value::boolean(regex->global));
    vm.setPublic(self, "ignoreCase", Value::boolean((options & PCRE2_CASELESS) != 0));
    vm.setPublic(self, "multiline", Value::boolean((options & PCRE2_MULTILINE) != 0));
    vm.setPublic(self, "lastIndex", Value::integer(0));
    return Value();
}

// Converts a byte count into the UTF-16 units that scripts use for string indices.
std::size_t utf16Length(std::string_view s) { return natives::toUtf16(std::string(s)).size(); }

// Walks UTF-8 lead bytes, counting a four-byte sequence as two UTF-16 units and any shorter one as
// one. It returns the first byte whose preceding units reach `utf16Index`. For example, in "aé😀",
// index 2 gives byte 3 and index 3 gives byte 7, past the whole four-byte character. Any index
// past the end gives the string's size.
std::size_t byteOffsetOf(const std::string& s, std::size_t utf16Index) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < s.size();) {
        if (units >= utf16Index) return i;
        const auto c = static_cast<unsigned char>(s[i]);
        const std::size_t length = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 1;
        units += length == 4 ? 2 : 1;
        i += length;
    }
    return s.size();
}

struct Match {
    // Group 0 is the whole match, and the rest follow the pattern's capture groups in order.
    std::vector<std::pair<std::size_t, std::size_t>> groups;  // byte ranges; npos for unset
};

// The first match at or after byte `from`; empty when none.
std::optional<Match> search(Machine& vm, const Regex& re, const std::string& subject, std::size_t from) {
    if (from > subject.size()) return std::nullopt;
    // The match data is sized from the pattern, so every capture group gets a slot in the output
    // vector.
    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
        pcre2_match_data_create_from_pattern(re.code.get(), nullptr), pcre2_match_data_free);
    const int rc = pcre2_match(re.code.get(), reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), from, 0,
                               data.get(), re.context.get());
    if (rc == PCRE2_ERROR_NOMATCH) return std::nullopt;
    // NOMATCH is the only negative result treated as "no match". Any other failure, such as
    // hitting the match or depth limit, throws.
    if (rc < 0) vm.throwError("Error", "the regular expression gave up (too much work)");
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
    Match m;
    const std::uint32_t count = pcre2_get_ovector_count(data.get());
    for (std::uint32_t i = 0; i < count; ++i) {
        m.groups.emplace_back(ovector[2 * i], ovector[2 * i + 1]);
    }
    return m;
}

Value groupValue(Machine& vm, const std::string& s, const std::pair<std::size_t, std::size_t>& g) {
    // Unset groups, and ranges whose start lies after their end, become undefined instead of a
    // string.
    if (g.first == PCRE2_UNSET || g.first > g.second) return Value();
    return vm.str(s.substr(g.first, g.second - g.first));
}

Value matchArray(Machine& vm, const std::string& s, const Match& m, Value input) {
    std::vector<Value> items;
    for (const auto& g : m.groups) items.push_back(groupValue(vm, s, g));
    Object* a = vm.newArray(std::move(items));
    // The array carries the match's start as a UTF-16 index and the original string, as exec
    // results do.
    vm.setPublic(Value::object(a), "index", Value::number(static_cast<double>(utf16Length(std::string_view(s).substr(0, m.groups[0].first)))));
    vm.setPublic(Value::object(a), "input", input);
    return Value::object(a);
}

Value regexExec(Machine& vm, Value self, std::span<const Value> args) {
    const Regex* re = regexOf(self);
    if (re == nullptr) vm.throwError("TypeError", "exec called on " + vm.describe(self));
    const Value input = vm.str(vm.toString(arg(args, 0)));
    const std::string& s = *input.s;
    // Only a global pattern resumes at lastIndex, converted from UTF-16 units to a byte offset. A
    // non-global pattern always searches from the start and leaves lastIndex alone.
    const std::size_t from = re->global ? byteOffsetOf(s, vm.toUint32(vm.getPublic(self, "lastIndex"))) : 0;
    const auto m = search(vm, *re, s, from);
    if (!m) {
        // A global miss resets lastIndex to 0, so the next exec starts over.
        if (re->global) vm.setPublic(self, "lastIndex", Value::integer(0));
        return Value::null();
    }
    if (re->global) {
        // After a global hit, lastIndex becomes the match's end in UTF-16 units.
        vm.setPublic(self, "lastIndex", Value::number(static_cast<double>(utf16Length(std::string_view(s).substr(0, m->groups[0].second)))));
    }
    return matchArray(vm, s, *m, input);
}

Value regexTest(Machine& vm, Value self, std::span<const Value> args) {
    // Since test goes through exec, a global pattern's test also advances or resets lastIndex.
    return Value::boolean(!regexExec(vm, self, args).isNullish());
}

Value regexToString(Machine& vm, Value self, std::span<const Value>) {
    // Only the g flag is rebuilt into the text; other flags do not appear.
    return vm.str("/" + vm.toString(vm.getPublic(self, "source")) + "/" + (toBoolean(vm.getPublic(self, "global")) ? "g" : ""));
}

// Every match a replace, match or split walks: all of them for a global pattern, else the first.
std::vector<Match> matches(Machine& vm, const Regex& re, const std::string& s, bool all) {
    std::vector<Match> out;
    std::size_t from = 0;
    while (from <= s.size()) {
        auto m = search(vm, re, s, from);
        if (!m) break;
        const std::size_t end = m->groups[0].second;
        // An empty match would be found again at the same place, so the search moves one byte past
        // it. A non-empty match resumes at its end.
        from = end == m->groups[0].first ? end + 1 : end;
        out.push_back(std::move(*m));
        // Collection stops after the first match when `all` is false, or once more than a million
        // matches are held. Each further match is charged 64 units.
        if (!all || out.size() > 1'000'000) break;
        vm.charge(64);
    }
    return out;
}

// Expands a replacement string. $$ gives "$", $& gives the whole match, and $n or $nn gives a
// capture group. Two digits are used only when that group exists: with 13 groups (0..12), "$12"
// gives group 12, but with 5 groups it gives group 1 followed by a literal "2". "$0", "$x" and a
// trailing "$" stay literal, and an unset group adds nothing.
std::string expand(const std::string& pattern, const std::string& s, const Match& m) {
    std::string out;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '$' || i + 1 == pattern.size()) {
            out.push_back(pattern[i]);
            continue;
        }
        const char next = pattern[i + 1];
        if (next == '$') {
            out.push_back('$');
            ++i;
        } else if (next == '&') {
            out += s.substr(m.groups[0].first, m.groups[0].second - m.groups[0].first);
            ++i;
        } else if (next >= '1' && next <= '9') {
            std::size_t group = static_cast<std::size_t>(next - '0');
            std::size_t used = 1;
            if (i + 2 < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[i + 2])) &&
                group * 10 + static_cast<std::size_t>(pattern[i + 2] - '0') < m.groups.size()) {
                group = group * 10 + static_cast<std::size_t>(pattern[i + 2] - '0');
                used = 2;
            }
            if (group < m.groups.size()) {
                const auto& g = m.groups[group];
                if (g.first != PCRE2_UNSET) out += s.substr(g.first, g.second - g.first);
                i += used;
            } else {
                out.push_back('$');
            }
        } else {
            out.push_back('$');
        }
    }
    return out;
}

Value stringReplaceAny(Machine& vm, Value self, std::span<const Value> args) {
    const Regex* re = regexOf(arg(args, 0));
    // A first argument that is not a RegExp falls back to plain string replacement.
    if (re == nullptr) return natives::stringReplaceByString(vm, self, args);
    const std::string s = vm.toString(self);
    const Value with = arg(args, 1);
    const bool callback = with.isObject() && with.o->kind == ObjectKind::Function;
    const std::string pattern = callback ? std::string() : vm.toString(with);
    std::string out;
    std::size_t last = 0;
    // A non-global pattern replaces only its first match. Text between matches is copied
    // unchanged, and the text after the last match is appended after the loop.
    for (const Match& m : matches(vm, *re, s, re->global)) {
        out += s.substr(last, m.groups[0].first - last);
        if (callback) {
            std::vector<Value> params;
            // The callback receives the matched text and each group, then the match's UTF-16
            // index, then the whole string, and is called with null as `this`. Its result is
            // converted to a string.
            for (const auto& g : m.groups) params.push_back(groupValue(vm, s, g));
            params.push_back(Value::number(static_cast<double>(utf16Length(std::string_view(s).substr(0, m.groups[0].first)))));
            params.push_back(self);
            out += vm.toString(vm.call(with, Value::null(), params));
        } else {
            out += expand(pattern, s, m);
        }
        last = m.groups[0].second;
    }
    out += s.substr(last);
    return vm.str(std::move(out));
}

Value stringMatch(Machine& vm, Value self, std::span<const Value> args) {
    Value pattern = arg(args, 0);
    if (regexOf(pattern) == nullptr) {
        // A string or other non-RegExp argument is compiled as a pattern with no flags; undefined
        // becomes the empty pattern.
        const Value source = pattern.isUndefined() ? vm.str("") : vm.str(vm.toString(pattern));
        pattern = vm.construct(Value::object(vm.builtin("RegExp")->object), std::span(&source, 1));
    }
    const Regex* re = regexOf(pattern);
    // Without g, match behaves as exec with this string as the subject.
    if (!re->global) return regexExec(vm, pattern, std::span(&self, 1));
    const std::string s = vm.toString(self);
    std::vector<Value> found;
    for (const Match& m : matches(vm, *re, s, true)) found.push_back(groupValue(vm, s, m.groups[0]));
    // A global match with no hit gives an empty array, not null (scripts read its length).
    return Value::object(vm.newArray(std::move(found)));
}

Value stringSearch(Machine& vm, Value self, std::span<const Value> args) {
    Value pattern = arg(args, 0);
    if (regexOf(pattern) == nullptr) {
        const Value source = vm.str(vm.toString(pattern));
        pattern = vm.construct(Value::object(vm.builtin("RegExp")->object), std::span(&source, 1));
    }
    const std::string s = vm.toString(self);
    // search always starts at index 0 and ignores the g flag and lastIndex. It returns -1 on a
    // miss, otherwise the match's UTF-16 index.
    const auto m = search(vm, *regexOf(pattern), s, 0);
    if (!m) return Value::integer(-1);
    return Value::number(static_cast<double>(utf16Length(std::string_view(s).substr(0, m->groups[0].first))));
}

Value stringSplitAny(Machine& vm, Value self, std::span<const Value> args) {
    const Regex* re = regexOf(arg(args, 0));
    if (re == nullptr) return natives::stringSplitByString(vm, self, args);
    const std::string s = vm.toString(self);
    std::vector<Value> parts;
    std::size_t last = 0;
    for (const Match& m : matches(vm, *re, s, true)) {
        // Empty matches at the very start or end are skipped, so no empty first or last part is
        // produced. For example, "ab" split on an empty pattern matches at 0 (skipped), at 1
        // (giving "a") and at 2 (skipped), then the tail adds "b", giving ["a", "b"].
        if (m.groups[0].second == m.groups[0].first && (m.groups[0].first == 0 || m.groups[0].first >= s.size())) continue;
        parts.push_back(vm.str(s.substr(last, m.groups[0].first - last)));
        // Capture groups are placed into the result between the parts they separate.
        for (std::size_t g = 1; g < m.groups.size(); ++g) parts.push_back(groupValue(vm, s, m.groups[g]));
        last = m.groups[0].second;
    }
    parts.push_back(vm.str(s.substr(last)));
    // The limit is applied after splitting, by cutting the finished list.
    if (args.size() > 1 && !args[1].isUndefined()) parts.resize(std::min<std::size_t>(parts.size(), vm.toUint32(args[1])));
    return Value::object(vm.newArray(std::move(parts)));
}

// ---------------------------------------------------------------- Date

// Playback starts at this moment (2000-01-01 00:00 UTC) whatever the machine's clock says, so
// that a movie plays the same every time; times are read as UTC.
constexpr double kEpochOfPlayback = 946684800000.0;

struct Civil {
    double year, month, day, hours, minutes, seconds, ms, weekday;
};

Civil civilOf(double t) {
    // Flooring makes times before 1970 fall on the previous day, with a non-negative remainder
    // `rest` within that day.
    const double days = std::floor(t / 86400000.0);
    double rest = t - days * 86400000.0;
    // Days to civil date, after Howard Hinnant's algorithm.
    const auto z = static_cast<long long>(days) + 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const long long d = doy - (153 * mp + 2) / 5 + 1;
    const long long m = mp < 10 ? mp + 3 : mp - 9;
    const long long y = yoe + era * 400 + (m <= 2 ? 1 : 0);
    Civil c{};
    c.year = static_cast<double>(y);
    // Months are held 0-based, as the script API uses them.
    c.month = static_cast<double>(m - 1);
    c.day = static_cast<double>(d);
    c.hours = std::floor(rest / 3600000.0);
    rest -= c.hours * 3600000.0;
    c.minutes = std::floor(rest / 60000.0);
    rest -= c.minutes * 60000.0;
    c.seconds = std::floor(rest / 1000.0);
    c.ms = rest - c.seconds * 1000.0;
    // Day 0 (1970-01-01) gives (0 + 4) mod 7 = 4, which is "Thu" in dateToString's table. The
    // double fmod keeps negative days in 0..6.
    c.weekday = std::fmod(std::fmod(days + 4, 7) + 7, 7);
    return c;
}

double timeOf(double year, double month, double day, double h, double mi, double s, double ms) {
    // Out-of-range months carry into the year. Month 13 becomes month 1 of the next year, and
    // month -1 becomes month 11 of the previous year.
    year += std::floor(month / 12);
    month = std::fmod(std::fmod(month, 12) + 12, 12);
    const auto y = static_cast<long long>(year) - (month < 2 ? 1 : 0);
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    const auto mp = static_cast<long long>(month < 2 ? month + 10 : month - 2);
    const long long doy = (153 * mp + 2) / 5;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // Days and the smaller fields are added without range checks, so a day of 0 or 32, or 25
    // hours, rolls into the neighbouring day or month.
    const double days = static_cast<double>(era * 146097 + doe - 719468) + day - 1;
    return days * 86400000.0 + h * 3600000.0 + mi * 60000.0 + s * 1000.0 + ms;
}

// The time of the fields, NaN when one is not finite or the time is beyond the range of dates
// (100 million days either side of 1970).
double clippedTimeOf(const double (&f)[7]) {
    for (const double v : f) {
        // Oversized fields are refused before timeOf casts the year to a 64-bit integer. Fields
        // are then truncated toward zero.
        if (!std::isfinite(v) || std::fabs(v) > 1e15) return std::numeric_limits<double>::quiet_NaN();
    }
    double i[7];
    for (int k = 0; k < 7; ++k) i[k] = std::trunc(f[k]);
    const double t = timeOf(i[0], i[1], i[2], i[3], i[4], i[5], i[6]);
    return std::fabs(t) <= 8.64e15 ? t : std::numeric_limits<double>::quiet_NaN();
}

double dateTime(Machine& vm, Value self) {
    if (!self.isObject() || self.o->cls == nullptr || self.o->cls->name != "Date") vm.throwError("TypeError", "not a Date");
    // The time in milliseconds since 1970 is stored as the Date object's primitive value. A
    // non-Date `self` throws.
    return self.o->primitive.asNumber();
}

Value dateConstruct(Machine& vm, Value, std::span<const Value> args) {
    Object* d = vm.newObject(vm.builtin("Date"));
    // With no arguments, the date is the playback epoch plus the machine's clock, in whole
    // milliseconds.
    double t = kEpochOfPlayback + std::floor(vm.clockMs);
    if (args.size() == 1) {
        // One argument is a time in milliseconds. A string is not parsed and gives an invalid
        // date.
        t = args[0].isString() ? std::numeric_limits<double>::quiet_NaN() : vm.toNumber(args[0]);
    } else if (args.size() > 1) {
        // With two or more arguments, missing fields default to day 1 and zeros elsewhere. Unlike
        // Date.UTC, years 0 to 99 are taken as given.
        double f[7] = {0, 0, 1, 0, 0, 0, 0};
        for (std::size_t i = 0; i < args.size() && i < 7; ++i) f[i] = vm.toNumber(args[i]);
        t = clippedTimeOf(f);
    }
    d->primitive = Value::number(t);
    return Value::object(d);
}

Value dateCall(Machine& vm, Value, std::span<const Value>) {
    // Calling Date without new gives the current time as a string, not a Date object.
    const Value d = dateConstruct(vm, Value(), {});
    return vm.str(vm.toString(d));
}

template <int Field>
Value dateGet(Machine& vm, Value self, std::span<const Value>) {
    const double t = dateTime(vm, self);
    if (std::isnan(t)) return Value::number(t);
    const Civil c = civilOf(t);
    // Field indices 0 to 6 follow the order used by the setters, 7 is the weekday, and 8 is the
    // raw time.
    const double fields[] = {c.year, c.month, c.day, c.hours, c.minutes, c.seconds, c.ms, c.weekday, t};
    return Value::number(fields[Field]);
}

// setFullYear(year, month, day), setMonth(month, day), setDate(day), setHours(hours, minutes,
// seconds, ms), setMinutes(...), setSeconds(seconds, ms), setMilliseconds(ms): the arguments
// given replace the fields from `First` on, at most `Count` of them.
template <int First, int Count>
Value dateSet(Machine& vm, Value self, std::span<const Value> args) {
    const double t = dateTime(vm, self);
    // Only the year gives a date that was invalid a value again.
    if (std::isnan(t) && First != 0) return Value::number(t);
    // An invalid date being given a year starts from the fields of time 0, 1970-01-01 00:00.
    const Civil c = civilOf(std::isnan(t) ? 0 : t);
    double f[7] = {c.year, c.month, c.day, c.hours, c.minutes, c.seconds, c.ms};
    f[First] = vm.toNumber(arg(args, 0));
    // `Count` limits how many arguments are read. For example, setHours(h, m) fills f[3] and f[4],
    // and setHours ignores any argument after the fourth.
    for (std::size_t i = 1; i < static_cast<std::size_t>(Count) && i < args.size(); ++i) f[First + i] = vm.toNumber(args[i]);
    // The new time is stored and also returned, NaN when the fields leave the valid range.
    self.o->primitive = Value::number(clippedTimeOf(f));
    return self.o->primitive;
}

// Date.UTC(year, month, day = 1, hours, minutes, seconds, ms).
Value dateUtc(Machine& vm, Value, std::span<const Value> args) {
    double f[7] = {0, 0, 1, 0, 0, 0, 0};
    for (std::size_t i = 0; i < args.size() && i < 7; ++i) f[i] = vm.toNumber(args[i]);
    // With no arguments, the month is NaN and so is the result. With one argument, the month is 0,
    // so Date.UTC(99) is 1999-01-01.
    if (args.size() < 2) f[1] = args.empty() ? std::numeric_limits<double>::quiet_NaN() : 0;
    // Years 0 to 99 are of the 20th century.
    if (const double y = std::trunc(f[0]); y >= 0 && y <= 99) f[0] = 1900 + y;
    return Value::number(clippedTimeOf(f));
}

Value dateSetTime(Machine& vm, Value self, std::span<const Value> args) {
    dateTime(vm, self);
    // setTime stores the number without checking its range.
    self.o->primitive = Value::number(vm.toNumber(arg(args, 0)));
    return self.o->primitive;
}

Value dateToString(Machine& vm, Value self, std::span<const Value>) {
    const double t = dateTime(vm, self);
    if (std::isnan(t)) return vm.str("Invalid Date");
    const Civil c = civilOf(t);
    static constexpr const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char buf[64];
    // For example, time 0 prints as "Thu Jan 1 00:00:00 GMT+0000 1970".
    std::snprintf(buf, sizeof buf, "%s %s %d %02d:%02d:%02d GMT+0000 %d", days[static_cast<int>(c.weekday)],
                  months[static_cast<int>(c.month)], static_cast<int>(c.day), static_cast<int>(c.hours),
                  static_cast<int>(c.minutes), static_cast<int>(c.seconds), static_cast<int>(c.year));
    return vm.str(buf);
}

// One domain holds every definition of a movie.
Value currentDomain(Machine& vm, Value, std::span<const Value>) {
    return vm.construct(Value::object(vm.builtin("flash.system.ApplicationDomain")->object), {});
}

Value getDomainMemory(Machine& vm, Value, std::span<const Value>) { return vm.domainMemory; }

// The memory opcodes need at least this much; shorter arrays are refused as players refuse them.
constexpr std::size_t kMinDomainMemory = 1024;

Value setDomainMemory(Machine& vm, Value, std::span<const Value> args) {
    const Value memory = arg(args, 0);
    // null or undefined detaches the domain memory.
    if (memory.isNullish()) {
        vm.domainMemory = Value::null();
        return Value();
    }
    const ByteArrayData* data = byteArrayOf(memory);
    if (data == nullptr) vm.throwError("TypeError", "Error #1034: Type Coercion failed: cannot convert " + vm.describe(memory) + " to flash.utils.ByteArray.");
    if (data->bytes.size() < kMinDomainMemory) throwCoded(vm, "RangeError", 1504, "Error #1504: The end offset of the domain memory is out of bounds.");
    vm.domainMemory = memory;
    return Value();
}

Value domainGetDefinition(Machine& vm, Value, std::span<const Value> args) {
    const std::string name = vm.toString(arg(args, 0));
    const Value v = vm.definition(name);
    if (v.isUndefined()) vm.throwError("ReferenceError", "variable " + name + " is not defined");
    return v;
}

Value domainHasDefinition(Machine& vm, Value, std::span<const Value> args) {
    return Value::boolean(!vm.definition(vm.toString(arg(args, 0))).isUndefined());
}

template <bool Repeat>
Value scheduleCall(Machine& vm, Value, std::span<const Value> args) {
    const Value f = arg(args, 0);
    if (!f.isObject() || f.o->kind != ObjectKind::Function) vm.throwError("TypeError", "a timer needs a function");
    // The queue holds at most 10,000 pending calls.
    if (vm.pendingCalls.size() >= 10'000) vm.throwError("Error", "too many timers");
    Machine::PendingCall call;
    // Ids only grow, which lets runDueCalls tell calls scheduled during the current pass from
    // older ones.
    call.id = vm.nextCallId++;
    const double delay = std::max(0.0, vm.toNumber(arg(args, 1)));
    // Intervals run at least 1 ms apart; setInterval(f, 0) gets an interval of 1. A timeout stores
    // interval 0, which marks it as one-shot.
    call.interval = Repeat ? std::max(delay, 1.0) : 0;
    // Due times are on the machine's clock, not the Date epoch.
    call.due = vm.clockMs + (std::isnan(delay) ? 0 : delay);
    call.function = f;
    if (args.size() > 2) call.args.assign(args.begin() + 2, args.end());
    vm.pendingCalls.push_back(std::move(call));
    // The id is returned as a Number for clearTimeout or clearInterval.
    return Value::number(vm.pendingCalls.back().id);
}

Value clearCall(Machine& vm, Value, std::span<const Value> args) {
    const std::uint32_t id = vm.toUint32(arg(args, 0));
    // Both clear functions search the one shared queue, so either can cancel any timer; an unknown
    // id does nothing.
    std::erase_if(vm.pendingCalls, [id](const Machine::PendingCall& c) { return c.id == id; });
    return Value();
}

Value dictionaryInit(Machine&, Value self, std::span<const Value>) {
    // Dictionary instances switch to the Dictionary object kind when constructed.
    if (self.isObject()) self.o->kind = ObjectKind::Dictionary;
    return Value();
}

}  // namespace

std::vector<std::string> Machine::runDueCalls() {
    std::vector<std::string> errors;
    // Calls a call schedules wait for the next tick; an interval runs at most once a tick.
    const std::uint32_t last = nextCallId;
    // `last` is read before the loop, so calls scheduled by callbacks in this pass have ids at or
    // above it and are skipped until the next tick.
    for (std::size_t i = 0; i < pendingCalls.size();) {
        if (pendingCalls[i].id >= last || pendingCalls[i].due > clockMs) {
            ++i;
            continue;
        }
        // The call is copied before the entry is erased or the callback runs, because both can
        // change `pendingCalls` and invalidate references into it.
        const PendingCall call = pendingCalls[i];
        if (call.interval > 0) {
            // A late interval skips its missed periods instead of catching up. For example, with
            // due 100, interval 50 and clock 400, the next due time is max(150, 351) = 351.
            pendingCalls[i].due = std::max(call.due + call.interval, clockMs - call.interval + 1);
            ++i;
        } else {
            pendingCalls.erase(pendingCalls.begin() + static_cast<std::ptrdiff_t>(i));
        }
        // A script error in one callback is collected and does not stop the other due calls.
        if (std::string error = run([&] { callValue(call.function, Value::null(), call.args); }); !error.empty()) {
            errors.push_back(std::move(error));
        }
        // A call may have cleared others: look again from the start for what is still due.
        i = std::min(i, pendingCalls.size());
    }
    return errors;
}

void Machine::installLibraryClasses() {
    Class* vector = defineClass("__AS3__.vec.Vector", objectClass_, vectorInit);
    vector->instanceKind = ObjectKind::Array;
    // The Vector classes reuse the Array instance traits and Array object kind, so vectors get the
    // Array methods and element storage.
    vector->instanceTraits = arrayClass_->instanceTraits;
    vector->call = vectorConvert;
    for (const char* type : {"$object", "$int", "$uint", "$double"}) {
        Class* c = defineClass(std::string("__AS3__.vec.Vector") + type, vector, vectorInit);
        c->instanceKind = ObjectKind::Array;
        c->instanceTraits = arrayClass_->instanceTraits;
        c->call = vectorConvert;
    }

    Class* dictionary = defineClass("flash.utils.Dictionary", objectClass_, dictionaryInit);
    // Dictionaries are left unsealed so scripts can add any key.
    dictionary->sealed = false;

    for (const auto& [name, fn] : {std::pair<const char*, NativeFn>{"setTimeout", scheduleCall<false>},
                                   {"setInterval", scheduleCall<true>}, {"clearTimeout", clearCall}, {"clearInterval", clearCall}}) {
        defineGlobal("flash.utils", name, Value::object(newFunction(fn)));
    }

    installJson(*this);
    installByteArray(*this);
    installXml(*this);
    installReflection(*this);
    installTopLevelFunctions(*this);

    Class* domain = defineClass("flash.system.ApplicationDomain", objectClass_, nullptr);
    defineGetter(domain->classTraits, "currentDomain", currentDomain);
    defineMethod(domain->instanceTraits, "getDefinition", domainGetDefinition);
    defineMethod(domain->instanceTraits, "hasDefinition", domainHasDefinition);
    defineGetter(domain->instanceTraits, "domainMemory", getDomainMemory);
    defineSetter(domain->instanceTraits, "domainMemory", setDomainMemory);
    defineSlot(domain->classTraits, "MIN_DOMAIN_MEMORY_LENGTH", Value::integer(static_cast<std::int32_t>(kMinDomainMemory)));
    // The class object's slots are filled from the class-trait defaults so
    // MIN_DOMAIN_MEMORY_LENGTH reads as 1024.
    domain->object->slots = domain->classTraits.slotDefaults;

    Class* regexp = defineClass("RegExp", objectClass_, regexInit);
    defineMethod(regexp->instanceTraits, "exec", regexExec);
    defineMethod(regexp->instanceTraits, "test", regexTest);
    defineMethod(regexp->instanceTraits, "toString", regexToString);
    Traits& strings = builtin("String")->instanceTraits;
    // These replace the String methods of the same names. replace and split pass non-RegExp
    // arguments on to the plain-string versions.
    defineMethod(strings, "replace", stringReplaceAny);
    defineMethod(strings, "split", stringSplitAny);
    defineMethod(strings, "match", stringMatch);
    defineMethod(strings, "search", stringSearch);

    Class* date = defineClass("Date", objectClass_, nullptr);
    date->construct = dateConstruct;
    date->call = dateCall;
    auto& dt = date->instanceTraits;
    const std::pair<const char*, NativeFn> getters[] = {
        {"FullYear", dateGet<0>}, {"Month", dateGet<1>}, {"Date", dateGet<2>}, {"Hours", dateGet<3>},
        {"Minutes", dateGet<4>}, {"Seconds", dateGet<5>}, {"Milliseconds", dateGet<6>}, {"Day", dateGet<7>},
    };
    // Each getter is registered four ways: getX, getUTCX, and the properties x and xUTC, all with
    // the same function, since times are UTC.
    for (const auto& [name, fn] : getters) {
        std::string field = name;
        defineMethod(dt, "get" + field, fn);
        defineMethod(dt, "getUTC" + field, fn);
        // The first letter is lowered to give the property name, as in FullYear to fullYear.
        field[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(field[0])));
        defineGetter(dt, field, fn);
        defineGetter(dt, field + "UTC", fn);
    }
    // Times are UTC: the local and UTC setters are the same.
    const std::pair<const char*, NativeFn> setters[] = {
        {"FullYear", dateSet<0, 3>}, {"Month", dateSet<1, 2>}, {"Date", dateSet<2, 1>}, {"Hours", dateSet<3, 4>},
        {"Minutes", dateSet<4, 3>}, {"Seconds", dateSet<5, 2>}, {"Milliseconds", dateSet<6, 1>},
    };
    for (const auto& [name, fn] : setters) {
        std::string field = name;
        defineMethod(dt, "set" + field, fn);
        defineMethod(dt, "setUTC" + field, fn);
        field[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(field[0])));
        defineSetter(dt, field, fn);
        defineSetter(dt, field + "UTC", fn);
    }
    defineSetter(dt, "time", dateSetTime);
    defineMethod(date->classTraits, "UTC", dateUtc);
    defineMethod(dt, "getTime", dateGet<8>);
    defineMethod(dt, "valueOf", dateGet<8>);
    defineGetter(dt, "time", dateGet<8>);
    defineMethod(dt, "setTime", dateSetTime);
    // Offset 0 matches the UTC-only reading of times.
    defineMethod(dt, "getTimezoneOffset", [](Machine&, Value, std::span<const Value>) { return Value::integer(0); });
    defineMethod(dt, "toString", dateToString);

    display::installDisplay(*this);
    // Last: Stage3D, Context3D and ShaderJob extend EventDispatcher, and Stage gains stage3Ds.
    installDisplay3D(*this);
    installShaderClasses(*this);
}

}  // namespace lumigrab::player::avm2
