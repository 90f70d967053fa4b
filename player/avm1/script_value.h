// Values of the scripts the player runs, and the conversions between them, whose rules the
// movie's version decides.
#pragma once

#include "player/display_list.h"
#include "swf/action.h"

#include <cstddef>
#include <string>
#include <variant>
#include <vector>

namespace lumigrab::player::avm1 {

struct Undefined {
    friend bool operator==(Undefined, Undefined) = default;
};
struct Null {
    friend bool operator==(Null, Null) = default;
};
// A display object, named by where it sits: found again each time it is used.
struct ClipRef {
    DisplayPath path;
    friend bool operator==(const ClipRef&, const ClipRef&) = default;
};
// An object scripts made, by its place among the engine's objects.
struct ObjectRef {
    std::size_t index = 0;
    friend bool operator==(ObjectRef, ObjectRef) = default;
};
// A function: its DefineFunction action, the constant pool it was defined with, the
// timeline it was defined in, where its names are looked up, and the scopes it closes over.
struct FunctionRef {
    const swf::ActionList* script = nullptr;
    std::size_t at = 0;
    const std::vector<std::string>* pool = nullptr;
    DisplayPath scope;
    // The innermost scope object (ObjectKind::Scope or WithScope) around the definition, as
    // its place among the objects plus one; 0 when it was defined outside functions and with.
    std::size_t closure = 0;
    friend bool operator==(const FunctionRef&, const FunctionRef&) = default;
};
using Value = std::variant<Undefined, Null, bool, double, std::string, ClipRef, ObjectRef, FunctionRef>;

// Numbers as scripts print them: integers without a point, 15 significant digits otherwise.
std::string formatNumber(double n);

// Conversions of a movie version: before version 7 undefined is 0 and "", and text is true
// when it reads as a number other than 0.
class Conversions {
public:
    explicit Conversions(int version) : version_(version) {}

    double toNumber(const Value& v) const;
    bool toBool(const Value& v) const;
    // Text of any value but a display object, whose text is its path (the caller's to give).
    std::string toText(const Value& v) const;
    // ==, and < (texts compared as texts, anything else as numbers).
    bool looselyEqual(const Value& left, const Value& right) const;
    bool less(const Value& left, const Value& right) const;
    // Signed 32-bit integer for the bit operators: not finite is 0, the rest wraps.
    std::int32_t toInt32(const Value& v) const;
    // The typeof names.
    static const char* typeOf(const Value& v);

private:
    int version_;
};

}  // namespace lumigrab::player::avm1
