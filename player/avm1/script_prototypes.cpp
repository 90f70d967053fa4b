// Objects made from functions: the members of functions (prototype first), `new` on a
// function, chains of __proto__, and the classes registered for clips.
#include "script_machine.h"

#include <variant>

namespace lumigrab::player::avm1 {

std::size_t Machine::functionObject(const FunctionRef& f) {
    const auto key = std::make_pair(f.script, f.at);
    if (const auto found = s_.functionObjects.find(key); found != s_.functionObjects.end()) {
        return found->second;
    }
    const std::size_t index = newObject(ObjectKind::Plain).index;
    s_.functionObjects.emplace(key, index);
    return index;
}

Value Machine::prototypeOf(const FunctionRef& f) {
    const std::size_t members = functionObject(f);
    if (const auto found = s_.objects[members].members.find("prototype"); found != s_.objects[members].members.end()) {
        return found->second;
    }
    const ObjectRef made = newObject(ObjectKind::Plain);
    setObjectMember(made.index, "constructor", f);
    setObjectMember(members, "prototype", made);
    return made;
}

Value Machine::instantiate(const FunctionRef& f, const std::vector<Value>& args) {
    const ObjectRef made = newObject(ObjectKind::Plain);
    setObjectMember(made.index, "__proto__", prototypeOf(f));
    call(f, made, args);
    return made;
}

Value Machine::inherited(const ScriptObject& from, const std::string& name) {
    const ScriptObject* at = &from;
    for (int hop = 0; hop < kMaxPrototypeChain; ++hop) {
        const auto proto = at->members.find("__proto__");
        const auto* next = proto != at->members.end() ? std::get_if<ObjectRef>(&proto->second) : nullptr;
        if (next == nullptr) {
            break;
        }
        step(1);
        at = &s_.objects[next->index];
        if (const auto found = at->members.find(name); found != at->members.end()) {
            return found->second;
        }
    }
    return Undefined{};
}

std::optional<Value> Machine::classPrototype(const DisplayObject* o) {
    if (o == nullptr || s_.classes.empty()) {
        return std::nullopt;
    }
    const auto found = s_.classes.find(o->characterId);
    if (found == s_.classes.end()) {
        return std::nullopt;
    }
    const FunctionRef constructor = found->second;
    return prototypeOf(constructor);
}

}  // namespace lumigrab::player::avm1
