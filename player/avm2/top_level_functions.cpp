// The top-level functions of the language beyond trace and the number parsers: escape,
// unescape and the URI coders, the names the machine's own package gives to the flash.utils
// reflection functions, class aliases of flash.net and fscommand.
#include "top_level_functions.h"

#include "natives.h"

#include <string>

namespace lumigrab::player::avm2 {
namespace {

Value arg(std::span<const Value> args, std::size_t i) { return i < args.size() ? args[i] : Value(); }

constexpr char kHex[] = "0123456789ABCDEF";

bool isAlphaNumeric(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The UTF-8 bytes of the string, each byte outside `keep` (and letters and digits) as %XX.
std::string encodeUri(const std::string& s, std::string_view keep) {
    std::string out;
    for (const char c : s) {
        if (isAlphaNumeric(c) || (c != '\0' && keep.find(c) != std::string_view::npos)) {
            out += c;
        } else {
            const auto b = static_cast<unsigned char>(c);
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 15];
        }
    }
    return out;
}

// %XX sequences back to bytes, those that decode to a character of `reserved` left escaped.
// Throws URIError for a malformed escape or bytes that are not UTF-8.
std::string decodeUri(Machine& vm, const std::string& s, std::string_view reserved) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        const int hi = i + 2 < s.size() ? hexValue(s[i + 1]) : -1;
        const int lo = i + 2 < s.size() ? hexValue(s[i + 2]) : -1;
        if (hi < 0 || lo < 0) vm.throwError("URIError", "Error #1052: Invalid URI passed to decodeURI function.");
        const char c = static_cast<char>(hi * 16 + lo);
        if (c != '\0' && static_cast<unsigned char>(c) < 0x80 && reserved.find(c) != std::string_view::npos) {
            out.append(s, i, 3);
        } else {
            out += c;
        }
        i += 2;
    }
    if (natives::toUtf8(natives::toUtf16(out)) != out) {
        vm.throwError("URIError", "Error #1052: Invalid URI passed to decodeURI function.");
    }
    return out;
}

constexpr std::string_view kUriMarks = "-_.!~*'()";
constexpr std::string_view kUriReserved = ";/?:@&=+$,#";

Value encodeUriFunction(Machine& vm, Value, std::span<const Value> args) {
    return vm.str(encodeUri(vm.toString(arg(args, 0)), std::string(kUriMarks) + std::string(kUriReserved)));
}

Value encodeUriComponent(Machine& vm, Value, std::span<const Value> args) {
    return vm.str(encodeUri(vm.toString(arg(args, 0)), kUriMarks));
}

Value decodeUriFunction(Machine& vm, Value, std::span<const Value> args) {
    return vm.str(decodeUri(vm, vm.toString(arg(args, 0)), kUriReserved));
}

Value decodeUriComponent(Machine& vm, Value, std::span<const Value> args) {
    return vm.str(decodeUri(vm, vm.toString(arg(args, 0)), ""));
}

// escape works on UTF-16 units: below 256 as %XX, above as %uXXXX.
Value escapeFunction(Machine& vm, Value, std::span<const Value> args) {
    constexpr std::string_view keep = "@-_.*+/";
    std::u16string out;
    for (const char16_t c : natives::toUtf16(vm.toString(arg(args, 0)))) {
        if (c < 0x80 && (isAlphaNumeric(static_cast<char>(c)) || keep.find(static_cast<char>(c)) != std::string_view::npos)) {
            out += c;
        } else if (c < 0x100) {
            out += {u'%', static_cast<char16_t>(kHex[c >> 4]), static_cast<char16_t>(kHex[c & 15])};
        } else {
            out += {u'%', u'u', static_cast<char16_t>(kHex[c >> 12]), static_cast<char16_t>(kHex[(c >> 8) & 15]),
                    static_cast<char16_t>(kHex[(c >> 4) & 15]), static_cast<char16_t>(kHex[c & 15])};
        }
    }
    return vm.str(natives::toUtf8(out));
}

// unescape leaves a % that starts no escape as it is.
Value unescapeFunction(Machine& vm, Value, std::span<const Value> args) {
    const std::u16string s = natives::toUtf16(vm.toString(arg(args, 0)));
    const auto hex = [&](std::size_t at, std::size_t count) {
        int v = 0;
        for (std::size_t k = at; k < at + count; ++k) {
            const int d = k < s.size() && s[k] < 0x80 ? hexValue(static_cast<char>(s[k])) : -1;
            if (d < 0) return -1;
            v = v * 16 + d;
        }
        return v;
    };
    std::u16string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == u'%') {
            if (const int u = i + 1 < s.size() && s[i + 1] == u'u' ? hex(i + 2, 4) : -1; u >= 0) {
                out += static_cast<char16_t>(u);
                i += 5;
                continue;
            }
            if (const int b = hex(i + 1, 2); b >= 0) {
                out += static_cast<char16_t>(b);
                i += 2;
                continue;
            }
        }
        out += s[i];
    }
    return vm.str(natives::toUtf8(out));
}

// registerClassAlias(alias, class) keeps the alias on the function object itself, where
// getClassByAlias finds it: the table lives and dies with the machine.
Value aliasTable(Machine& vm) { return vm.definition("flash.net.registerClassAlias"); }

Value registerClassAlias(Machine& vm, Value, std::span<const Value> args) {
    const Value cls = arg(args, 1);
    if (arg(args, 0).isNullish() || !cls.isObject() || cls.o->kind != ObjectKind::Class) {
        vm.throwError("TypeError", "Error #2007: Parameter " + std::string(arg(args, 0).isNullish() ? "aliasName" : "classObject") +
                                       " must be non-null.");
    }
    vm.setPublic(aliasTable(vm), vm.toString(args[0]), cls);
    return Value();
}

Value getClassByAlias(Machine& vm, Value, std::span<const Value> args) {
    const std::string alias = vm.toString(arg(args, 0));
    const Value cls = vm.getPublic(aliasTable(vm), alias);
    if (!cls.isObject() || cls.o->kind != ObjectKind::Class) {
        vm.throwError("ReferenceError", "Error #1014: Class " + alias + " could not be found.");
    }
    return cls;
}

}  // namespace

void installTopLevelFunctions(Machine& vm) {
    vm.defineGlobal("flash.net", "registerClassAlias", Value::object(vm.newFunction(registerClassAlias)));
    vm.defineGlobal("flash.net", "getClassByAlias", Value::object(vm.newFunction(getClassByAlias)));
    // Commands to the program that hosts the movie reach nothing here.
    vm.defineGlobal("flash.system", "fscommand", Value::object(vm.newFunction([](Machine&, Value, std::span<const Value>) { return Value(); })));
    for (const auto& [name, fn] : {std::pair<const char*, NativeFn>{"escape", escapeFunction}, {"unescape", unescapeFunction},
                                   {"encodeURI", encodeUriFunction}, {"encodeURIComponent", encodeUriComponent},
                                   {"decodeURI", decodeUriFunction}, {"decodeURIComponent", decodeUriComponent}}) {
        vm.defineGlobal("", name, Value::object(vm.newFunction(fn)));
    }
    // Movies that import the machine's own package find the reflection functions there too.
    for (const char* name : {"getQualifiedClassName", "getQualifiedSuperclassName", "describeType"}) {
        vm.defineGlobal("avmplus", name, vm.definition(std::string("flash.utils.") + name));
    }
}

}  // namespace lumigrab::player::avm2
