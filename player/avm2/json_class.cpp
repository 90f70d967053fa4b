// JSON.parse and JSON.stringify, on nlohmann-json: text to plain objects and arrays and back.
#include "loaded_abc.h"
#include "machine.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace lumigrab::player::avm2 {
namespace {

// Nesting deeper than this is refused, so that hostile text cannot exhaust the stack.
constexpr int kMaxDepth = 512;

// Converts parsed JSON into script values depth-first, one level of `depth` per array or object
// entered. All three numeric kinds become a Number via double, so integers above 2^53 lose
// precision. Object keys are set as public properties in the order the text gives them, because
// `ordered_json` keeps insertion order.
Value fromJson(Machine& vm, const nlohmann::ordered_json& j, int depth) {
    if (depth > kMaxDepth) vm.throwError("SyntaxError", "JSON nested too deep");
    switch (j.type()) {
    case nlohmann::json::value_t::null: return Value::null();
    case nlohmann::json::value_t::boolean: return Value::boolean(j.get<bool>());
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float: return Value::number(j.get<double>());
    case nlohmann::json::value_t::string: return vm.str(j.get<std::string>());
    case nlohmann::json::value_t::array: {
        std::vector<Value> items;
        for (const auto& item : j) items.push_back(fromJson(vm, item, depth + 1));
        return Value::object(vm.newArray(std::move(items)));
    }
    case nlohmann::json::value_t::object: {
        const Value o = Value::object(vm.newObject(vm.objectClass()));
        for (const auto& [key, item] : j.items()) vm.setPublic(o, key, fromJson(vm, item, depth + 1));
        return o;
    }
    // Kinds with no script counterpart, such as nlohmann's binary and discarded values, become
    // undefined.
    default: return Value();
    }
}

// Values that have no text (undefined, functions) come back empty.
std::optional<nlohmann::ordered_json> toJson(Machine& vm, Value v, int depth) {
    // Depth also catches cycles: an object that contains itself recurses until `depth` passes 512
    // and then throws a TypeError.
    if (depth > kMaxDepth) vm.throwError("TypeError", "JSON.stringify of a cyclic or too deep structure");
    switch (v.type) {
    case Type::Undefined: return std::nullopt;
    case Type::Null: return nlohmann::ordered_json(nullptr);
    case Type::Boolean: return nlohmann::ordered_json(v.b);
    case Type::Int: return nlohmann::ordered_json(v.i);
    // NaN and the infinities have no JSON form, so they are written as null.
    case Type::Number: return std::isfinite(v.d) ? nlohmann::ordered_json(v.d) : nlohmann::ordered_json(nullptr);
    case Type::String: return nlohmann::ordered_json(*v.s);
    case Type::Object: break;
    }
    Object* o = v.o;
    // Functions and classes give no value. Inside an array that becomes null (see value_or below);
    // inside an object the key is left out.
    if (o->kind == ObjectKind::Function || o->kind == ObjectKind::Class) return std::nullopt;
    if (o->kind == ObjectKind::Array) {
        auto out = nlohmann::ordered_json::array();
        for (const Value& item : o->elements) out.push_back(toJson(vm, item, depth + 1).value_or(nullptr));
        return out;
    }
    auto out = nlohmann::ordered_json::object();
    // Only public bindings that are slots within range are written, and they come first. A dynamic
    // property of the same name, written in the next loop, replaces the slot's value in `out`.
    if (o->traits != nullptr) {
        for (const auto& [key, binding] : o->traits->bindings) {
            if (key.ns != vm.publicNs() || binding.kind != Binding::Kind::Slot || binding.slot >= o->slots.size()) continue;
            if (auto item = toJson(vm, o->slots[binding.slot], depth + 1)) out[*key.name] = std::move(*item);
        }
    }
    for (const auto& [name, item] : o->props) {
        if (name == nullptr) continue;
        if (auto text = toJson(vm, item, depth + 1)) out[*name] = std::move(*text);
    }
    return out;
}

// With no argument, the text "undefined" is parsed. It is not valid JSON, so the call throws a
// SyntaxError like any other parse failure.
Value jsonParse(Machine& vm, Value, std::span<const Value> args) {
    const std::string text = args.empty() ? std::string("undefined") : vm.toString(args[0]);
    nlohmann::ordered_json j;
    try {
        j = nlohmann::ordered_json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        vm.throwError("SyntaxError", std::string("JSON.parse: ") + e.what());
    }
    // Work is charged only after parsing succeeds, at four units per byte of source text.
    vm.charge(text.size() * 4);
    return fromJson(vm, j, 0);
}

Value jsonStringify(Machine& vm, Value, std::span<const Value> args) {
    const auto j = toJson(vm, args.empty() ? Value() : args[0], 0);
    // A value with no text, such as undefined or a function, makes stringify itself return
    // undefined.
    if (!j) return Value();
    int indent = -1;
    // The third argument sets the indent. It is clamped to 0..10, and 0 or a non-numeric value
    // gives compact output. The replace handler writes invalid UTF-8 as U+FFFD instead of
    // throwing.
    if (args.size() > 2 && args[2].isNumeric()) indent = std::clamp(vm.toInt32(args[2]), 0, 10);
    return vm.str(j->dump(indent > 0 ? indent : -1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace

// JSON has no constructor; parse and stringify are registered on the class traits, so scripts call
// them on the class itself.
void installJson(Machine& vm) {
    Class* json = vm.defineClass("JSON", vm.objectClass(), nullptr);
    vm.defineMethod(json->classTraits, "parse", jsonParse);
    vm.defineMethod(json->classTraits, "stringify", jsonStringify);
}

}  // namespace lumigrab::player::avm2
