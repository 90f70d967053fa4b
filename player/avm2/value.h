// ActionScript 3 values and the conversions between primitives. Strings and objects are owned
// by the machine's arena and live as long as the playback; a value is two words, copied freely.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lumigrab::player::avm2 {

struct Object;

enum class Type : std::uint8_t { Undefined, Null, Boolean, Int, Number, String, Object };

struct Value {
    Type type = Type::Undefined;
    union {
        bool b;
        std::int32_t i;
        double d;
        const std::string* s;
        Object* o;
    };

    Value() : d(0) {}
    static Value null() {
        Value v;
        v.type = Type::Null;
        return v;
    }
    static Value boolean(bool x) {
        Value v;
        v.type = Type::Boolean;
        v.b = x;
        return v;
    }
    static Value integer(std::int32_t x) {
        Value v;
        v.type = Type::Int;
        v.i = x;
        return v;
    }
    // Stored as an int when it is one, so that loops stay on integers.
    static Value number(double x);
    static Value string(const std::string* x) {
        Value v;
        v.type = Type::String;
        v.s = x;
        return v;
    }
    static Value object(Object* x) {
        if (x == nullptr) return null();
        Value v;
        v.type = Type::Object;
        v.o = x;
        return v;
    }

    bool isUndefined() const { return type == Type::Undefined; }
    bool isNullish() const { return type == Type::Undefined || type == Type::Null; }
    bool isNumeric() const { return type == Type::Int || type == Type::Number; }
    bool isObject() const { return type == Type::Object; }
    bool isString() const { return type == Type::String; }
    double asNumber() const { return type == Type::Int ? i : d; }
};

// Conversions of primitives as the language defines them; objects are converted by the machine
// (they may run script code) before these are used.
double stringToNumber(std::string_view s);
double primitiveToNumber(const Value& v);
bool toBoolean(const Value& v);
std::int32_t numberToInt32(double d);
std::uint32_t numberToUint32(double d);
std::string numberToString(double d);
std::string numberToString(double d, int radix);
std::string primitiveToString(const Value& v);

}  // namespace lumigrab::player::avm2
