// Objects made from functions: the members of functions (prototype first), `new` on a
// function, chains of __proto__, super, getters and setters of addProperty, and the classes
// registered for clips.
#include "script_machine.h"

#include <tuple>
#include <variant>

namespace lumigrab::player::avm1 {

// One object per function, keyed by its script, at and closure, so the same function value always
// reaches the same members. The first request creates an empty plain object.
std::size_t Machine::functionObject(const FunctionRef& f) {
    const auto key = std::make_tuple(f.script, f.at, f.closure);
    if (const auto found = s_.functionObjects.find(key); found != s_.functionObjects.end()) {
        return found->second;
    }
    const std::size_t index = newObject(ObjectKind::Plain).index;
    s_.functionObjects.emplace(key, index);
    return index;
}

// The prototype is made on first request, with constructor pointing back at f, and stored, so
// later calls and instantiate share it.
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
    // __proto__ is set before the constructor runs, so prototype methods are reachable inside it;
    // the new object is returned whatever call returns.
    setObjectMember(made.index, "__proto__", prototypeOf(f));
    call(f, made, args);
    return made;
}

// Searches only the objects above `from`, not `from` itself, following __proto__ members that hold
// objects, at most kMaxPrototypeChain hops at one step each.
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

// The prototype above which `super` starts: the one the running method was found on, or the
// prototype of this.
Value Machine::superObject() {
    // home_ holds a prototype index plus one, with 0 meaning none, so that index 0 can still be
    // stored.
    std::size_t home = home_;
    const auto* object = std::get_if<ObjectRef>(&this_);
    const auto* clip = std::get_if<ClipRef>(&this_);
    if (home == 0) {
        Value prototype = Undefined{};
        if (object != nullptr) {
            const auto& members = s_.objects[object->index].members;
            if (const auto found = members.find("__proto__"); found != members.end()) {
                prototype = found->second;
            }
        } else if (clip != nullptr) {
            if (const auto clipObject = resolve(root_, clip->path)) {
                prototype = classPrototype(clipObject->object).value_or(Undefined{});
            }
        }
        const auto* ref = std::get_if<ObjectRef>(&prototype);
        if (ref == nullptr) {
            return Undefined{};
        }
        home = ref->index + 1;
    }
    if (object == nullptr && clip == nullptr) {
        return Undefined{};
    }
    // One Super object per this and home, so repeated use of super in a method gives the same
    // object. An object this is keyed by index plus one with an empty path; a clip by its path
    // with 0.
    auto key = std::make_tuple(object != nullptr ? object->index + 1 : 0, clip != nullptr ? clip->path : DisplayPath{}, home);
    if (const auto found = s_.supers.find(key); found != s_.supers.end()) {
        return ObjectRef{found->second};
    }
    const ObjectRef made = newObject(ObjectKind::Super);
    s_.objects[made.index].target = this_;
    // link holds home plus one; callSuper takes the one back off.
    s_.objects[made.index].link = home;
    s_.supers.emplace(std::move(key), made.index);
    return made;
}

// super(args) runs the constructor `extends` gave the home prototype; super.name(args) the
// method found from the prototype above it. Either runs on the same this, with super one
// prototype further up.
Value Machine::callSuper(std::size_t super, const std::string& name, const std::vector<Value>& args) {
    const Value self = s_.objects[super].target;
    const std::size_t home = s_.objects[super].link - 1;
    const auto protoOf = [this](std::size_t index) -> std::optional<std::size_t> {
        const auto& members = s_.objects[index].members;
        const auto found = members.find("__proto__");
        const auto* ref = found != members.end() ? std::get_if<ObjectRef>(&found->second) : nullptr;
        return ref != nullptr ? std::optional<std::size_t>(ref->index) : std::nullopt;
    };
    // The prototype above home becomes the home of the function called, so a super inside it
    // starts one level higher.
    const std::optional<std::size_t> above = protoOf(home);
    if (name.empty()) {
        const auto& members = s_.objects[home].members;
        const auto found = members.find("__constructor__");
        const auto* constructor = found != members.end() ? std::get_if<FunctionRef>(&found->second) : nullptr;
        if (constructor == nullptr) {
            return Undefined{};
        }
        const FunctionRef f = *constructor;
        // Home becomes 0 when home has no prototype above it.
        return call(f, self, args, above ? *above + 1 : 0);
    }
    std::optional<std::size_t> at = above;
    for (int hop = 0; at && hop < kMaxPrototypeChain; ++hop) {
        step(1);
        const auto& members = s_.objects[*at].members;
        if (const auto found = members.find(name); found != members.end()) {
            if (const auto* f = std::get_if<FunctionRef>(&found->second)) {
                const FunctionRef method = *f;
                // The prototype the method was found on becomes its home for its own super calls.
                return call(method, self, args, *at + 1);
            }
            // A member of that name that is not a function stops the search with undefined.
            return Undefined{};
        }
        at = protoOf(*at);
    }
    return Undefined{};
}

// At each object a plain member is found before an accessor. A getter runs with owner as this; an
// accessor without a function getter reads as undefined.
Value Machine::objectMember(const Value& owner, std::size_t index, const std::string& name) {
    std::size_t at = index;
    for (int hop = 0; hop < kMaxPrototypeChain; ++hop) {
        const ScriptObject& o = s_.objects[at];
        if (const auto found = o.members.find(name); found != o.members.end()) {
            return found->second;
        }
        if (const auto found = o.accessors.find(name); found != o.accessors.end()) {
            const Value getter = found->second.first;
            const auto* f = std::get_if<FunctionRef>(&getter);
            return f != nullptr ? call(*f, owner, {}) : Value(Undefined{});
        }
        const auto proto = o.members.find("__proto__");
        const auto* next = proto != o.members.end() ? std::get_if<ObjectRef>(&proto->second) : nullptr;
        if (next == nullptr) {
            break;
        }
        step(1);
        at = next->index;
    }
    return Undefined{};
}

// True when an accessor took the write. A plain member of that name met first, own or inherited,
// gives false, so the caller stores the value normally.
bool Machine::setThroughAccessor(const Value& owner, std::size_t index, const std::string& name, const Value& value) {
    std::size_t at = index;
    for (int hop = 0; hop < kMaxPrototypeChain; ++hop) {
        const ScriptObject& o = s_.objects[at];
        if (o.members.contains(name)) {
            return false;
        }
        if (const auto found = o.accessors.find(name); found != o.accessors.end()) {
            const Value setter = found->second.second;
            if (const auto* f = std::get_if<FunctionRef>(&setter)) {
                call(*f, owner, {value});
            }
            return true;  // without a setter the property is read-only
        }
        const auto proto = o.members.find("__proto__");
        const auto* next = proto != o.members.end() ? std::get_if<ObjectRef>(&proto->second) : nullptr;
        if (next == nullptr) {
            return false;
        }
        step(1);
        at = next->index;
    }
    return false;
}

std::optional<Value> Machine::callObjectMethod(ObjectRef owner, const std::string& name, const std::vector<Value>& args) {
    if (name == "addProperty") {
        // False when the name is empty or the getter is not a function; the setter defaults to
        // null.
        const std::string property = args.empty() ? std::string() : toString(args[0]);
        const Value getter = args.size() > 1 ? args[1] : Value(Undefined{});
        if (property.empty() || !std::holds_alternative<FunctionRef>(getter)) {
            return Value(false);
        }
        auto& accessors = s_.objects[owner.index].accessors;
        if (!accessors.contains(property)) {
            // Only a new name counts against the value and stored-byte limits, and passing either
            // throws Halt; replacing an accessor costs nothing.
            if (s_.values >= kMaxScriptValues || s_.storedBytes + property.size() > kMaxScriptStoredBytes) {
                throw Halt{};
            }
            ++s_.values;
            s_.storedBytes += property.size();
        }
        accessors.insert_or_assign(property, std::make_pair(getter, args.size() > 2 ? args[2] : Value(Null{})));
        s_.accessors = true;
        return Value(true);
    }
    if (name == "hasOwnProperty") {
        const std::string property = args.empty() ? std::string() : toString(args[0]);
        const ScriptObject& o = s_.objects[owner.index];
        // Own members and accessors only; inherited ones give false.
        return Value(o.members.contains(property) || o.accessors.contains(property));
    }
    return std::nullopt;
}

// The class is looked up by the clip's character id; its prototype is made on first use.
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
