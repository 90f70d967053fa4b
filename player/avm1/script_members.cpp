// Members of objects and display objects, the variables of timelines, and the limits on what
// scripts may hold: how many values and how many bytes of text.
#include "script_machine.h"

#include <algorithm>
#include <utility>
#include <variant>

namespace lumigrab::player::avm1 {
namespace {

// Only string values count as held text; numbers, references and every other kind add zero bytes.
std::size_t textBytes(const Value& v) {
    const auto* text = std::get_if<std::string>(&v);
    return text != nullptr ? text->size() : 0;
}

}  // namespace

// Stores `value` under `key` in `into`, within the limits of what scripts may hold; a new
// name's `nameBytes` count as held text too.
template <typename Map, typename Key>
void Machine::store(Map& into, const Key& key, std::size_t nameBytes, Value value) {
    const auto found = into.find(key);
    const bool added = found == into.end();
    // New total after the write. `storedBytes` already includes the text of the value being
    // replaced, so its size is subtracted. Only a new name adds `nameBytes`. Example: at 100
    // bytes, replacing a 10-byte string with a 4-byte one gives 100 + 4 - 10 = 94.
    const std::size_t now =
        s_.storedBytes + textBytes(value) + (added ? nameBytes : 0) - (added ? 0 : textBytes(found->second));
    // Both limits are checked before anything changes, so a Halt leaves the map and counters as
    // they were. The value count only grows on an add, so overwriting an existing key is still
    // allowed at the value cap.
    if (now > kMaxScriptStoredBytes || (added && s_.values >= kMaxScriptValues)) {
        throw Halt{};
    }
    s_.storedBytes = now;
    if (!added) {
        found->second = std::move(value);
        return;
    }
    ++s_.values;
    into.emplace(key, std::move(value));
}

// Erases `key` from `into`, giving back what it counted against the limits.
template <typename Map, typename Key>
bool Machine::forget(Map& from, const Key& key, std::size_t nameBytes) {
    const auto found = from.find(key);
    if (found == from.end()) {
        return false;
    }
    // Gives back the same text and name bytes that `store` charged for a new name. `std::min`
    // clamps both counters so they stop at zero instead of wrapping.
    s_.storedBytes -= std::min(s_.storedBytes, textBytes(found->second) + nameBytes);
    s_.values -= std::min<std::size_t>(s_.values, 1);
    from.erase(found);
    return true;
}

void Machine::setVariable(const DisplayPath& path, const std::string& name, Value value) {
    // Variables are keyed by the pair (timeline path, name), so each timeline has its own set of
    // names.
    store(s_.variables, std::make_pair(path, name), name.size(), std::move(value));
}

ObjectRef Machine::newObject(ObjectKind kind) {
    // The cap is checked before growing. Objects are only appended, so an `ObjectRef` is simply a
    // position in `s_.objects`.
    if (s_.objects.size() >= kMaxScriptObjects) {
        throw Halt{};
    }
    s_.objects.emplace_back().kind = kind;
    return ObjectRef{s_.objects.size() - 1};
}

ObjectRef Machine::newArray(std::vector<Value> elements) {
    const ObjectRef made = newObject(ObjectKind::Array);
    for (std::size_t i = 0; i < elements.size(); ++i) {
        // Elements go under "0", "1", … and "length" is written last. For {x, y} that is "0", "1",
        // then length 2.
        setObjectMember(made.index, std::to_string(i), std::move(elements[i]));
    }
    setObjectMember(made.index, "length", static_cast<double>(elements.size()));
    return made;
}

std::optional<std::size_t> Machine::lengthOf(const Value& array) {
    const auto* ref = std::get_if<ObjectRef>(&array);
    if (ref == nullptr || s_.objects[ref->index].kind != ObjectKind::Array) {
        return std::nullopt;
    }
    // The length is read through `getMember`, so a length set by a script or inherited is used.
    // NaN and negative values give 0, fractions truncate (3.7 gives 3), and the result is capped
    // at `kMaxScriptValues`.
    const double length = toNumber(getMember(array, "length"));
    return length > 0 ? static_cast<std::size_t>(std::min(length, static_cast<double>(kMaxScriptValues))) : 0;
}

std::vector<Value> Machine::elementsOf(const Value& array, std::size_t most) {
    const std::size_t n = std::min(lengthOf(array).value_or(0), most);
    // The whole read is charged to `step` up front, with n already bounded by `most`.
    step(n);
    std::vector<Value> elements;
    for (std::size_t i = 0; i < n; ++i) {
        elements.push_back(getMember(array, std::to_string(i)));
    }
    return elements;
}

void Machine::setObjectMember(std::size_t index, const std::string& name, Value value) {
    // The index is not checked here, so callers must pass the index of an existing object.
    store(s_.objects[index].members, name, name.size(), std::move(value));
}

// An object's member, its own or its prototypes'; a function's; a text's length; a display
// object's property, variable, child or its class's member.
Value Machine::getMember(const Value& owner, const std::string& name) {
    if (const auto* ref = std::get_if<ObjectRef>(&owner)) {
        // Transform objects answer every name themselves. Xml and Sound objects fall through to
        // ordinary members when their own property lookup gives nothing.
        if (s_.objects[ref->index].kind == ObjectKind::Transform) {
            return transformMember(*ref, name);
        }
        if (const ObjectKind kind = s_.objects[ref->index].kind; kind == ObjectKind::Xml || kind == ObjectKind::XmlNode) {
            if (std::optional<Value> property = xmlProperty(ref->index, name)) {
                return std::move(*property);
            }
        }
        if (s_.objects[ref->index].kind == ObjectKind::Sound) {
            if (std::optional<Value> property = soundProperty(ref->index, name)) {
                return std::move(*property);
            }
        }
        if (s_.objects[ref->index].kind == ObjectKind::Super) {
            // super.x: a member of the prototypes above the running method's.
            const auto& home = s_.objects[s_.objects[ref->index].link - 1];
            return inherited(home, name);
        }
        if (s_.accessors) {
            return objectMember(owner, ref->index, name);
        }
        const ScriptObject& object = s_.objects[ref->index];
        const auto found = object.members.find(name);
        return found == object.members.end() ? inherited(object, name) : found->second;
    }
    if (const auto* f = std::get_if<FunctionRef>(&owner)) {
        // Only "prototype" is special on a function; any other name is looked up on the function's
        // backing object.
        return name == "prototype" ? prototypeOf(*f) : getMember(ObjectRef{functionObject(*f)}, name);
    }
    if (const auto* text = std::get_if<std::string>(&owner)) {
        // A string has no members but its length, which comes from `textLength`, not from its byte
        // size.
        return name == "length" ? Value(static_cast<double>(textLength(*text))) : Value(Undefined{});
    }
    const auto* ref = std::get_if<ClipRef>(&owner);
    if (ref == nullptr) {
        return Undefined{};
    }
    // The path is resolved from the root on every access, so a clip that is gone yields undefined.
    const auto clip = resolve(root_, ref->path);
    if (!clip) {
        return Undefined{};
    }
    // The lookup order is built-in property, then timeline variable, then child by name, then
    // class prototype. A variable therefore hides a child with the same name.
    if (std::optional<Value> property = clipProperty(*clip, ref->path, name)) {
        return std::move(*property);
    }
    if (const auto found = s_.variables.find({ref->path, name}); found != s_.variables.end()) {
        return found->second;
    }
    if (auto found = child(ref->path, name)) {
        return std::move(*found);
    }
    if (std::optional<Value> prototype = classPrototype(clip->object)) {
        return getMember(*prototype, name);
    }
    return Undefined{};
}

// Built-in objects keep their members; a display object takes a property or a variable.
void Machine::setMember(const Value& owner, const std::string& name, Value value) {
    if (const auto* ref = std::get_if<ObjectRef>(&owner)) {
        if (const ObjectKind kind = s_.objects[ref->index].kind;
            takesMembers(kind)) {
            // An accessor that handles the name ends the store before any Xml or array handling.
            if (s_.accessors && setThroughAccessor(owner, ref->index, name, value)) {
                return;
            }
            if ((kind == ObjectKind::Xml || kind == ObjectKind::XmlNode) && setXmlProperty(ref->index, name, value)) {
                return;
            }
            // An element past an array's end lengthens it.
            if (kind == ObjectKind::Array && !name.empty() && name.size() < 10 &&
                std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
                const double index = std::stod(name);
                if (index >= static_cast<double>(lengthOf(owner).value_or(0))) {
                    setObjectMember(ref->index, "length", index + 1);
                }
            }
            setObjectMember(ref->index, name, std::move(value));
        } else if (kind == ObjectKind::Transform) {
            setTransformMember(*ref, name, value);
        }
        return;
    }
    if (const auto* f = std::get_if<FunctionRef>(&owner)) {
        setObjectMember(functionObject(*f), name, std::move(value));
        return;
    }
    const auto* ref = std::get_if<ClipRef>(&owner);
    if (ref == nullptr) {
        return;
    }
    const auto clip = resolve(root_, ref->path);
    if (!clip) {
        return;
    }
    // Only names that are not clip properties become timeline variables.
    if (!setClipProperty(*clip, name, value)) {
        setVariable(ref->path, name, std::move(value));
    }
}

bool Machine::deleteMember(const Value& owner, const std::string& name) {
    if (const auto* ref = std::get_if<ObjectRef>(&owner)) {
        // Deleting from an object whose kind takes no members always fails.
        return takesMembers(s_.objects[ref->index].kind) &&
               forget(s_.objects[ref->index].members, name, name.size());
    }
    if (const auto* f = std::get_if<FunctionRef>(&owner)) {
        return forget(s_.objects[functionObject(*f)].members, name, name.size());
    }
    const auto* clip = std::get_if<ClipRef>(&owner);
    // On a clip, only timeline variables can be deleted, not properties or children.
    return clip != nullptr && forget(s_.variables, std::make_pair(clip->path, name), name.size());
}

bool Machine::deleteVariable(const std::string& name) {
    // Inside a function, a local of that name is removed first. Otherwise the name is removed from
    // the running timeline `self_`.
    if (inFunction_ && locals().erase(name) > 0) {
        return true;
    }
    return forget(s_.variables, std::make_pair(self_, name), name.size());
}

std::vector<std::string> Machine::memberNames(const Value& owner) {
    std::vector<std::string> names;
    if (const auto* ref = std::get_if<ObjectRef>(&owner)) {
        for (const auto& [name, value] : s_.objects[ref->index].members) {
            // `__proto__` and an array's "length" are left out of the names.
            if (name != "__proto__" && !(s_.objects[ref->index].kind == ObjectKind::Array && name == "length")) {
                names.push_back(name);
            }
        }
    } else if (const auto* clip = std::get_if<ClipRef>(&owner)) {
        // The variables map is ordered by (path, name), so the empty name finds the path's first
        // entry. The walk stops when the path changes, which yields that timeline's names in
        // sorted order.
        for (auto it = s_.variables.lower_bound({clip->path, std::string()});
             it != s_.variables.end() && it->first.first == clip->path; ++it) {
            names.push_back(it->first.second);
        }
    }
    // The listing is charged to `step` after it is built.
    step(names.size());
    return names;
}

bool Machine::isInstance(const Value& object, const Value& constructor) {
    const auto* f = std::get_if<FunctionRef>(&constructor);
    const auto* at = std::get_if<ObjectRef>(&object);
    if (f == nullptr || at == nullptr) {
        return false;
    }
    const Value prototype = prototypeOf(*f);
    const auto* wanted = std::get_if<ObjectRef>(&prototype);
    // The walk starts at the object's own `__proto__`, never at the object itself. It stops at a
    // missing or non-object link, or after `kMaxPrototypeChain` hops, charging one step per hop. A
    // non-object prototype on the constructor gives false.
    for (int hop = 0; hop < kMaxPrototypeChain && at != nullptr && wanted != nullptr; ++hop) {
        step(1);
        const ScriptObject& o = s_.objects[at->index];
        const auto proto = o.members.find("__proto__");
        at = proto != o.members.end() ? std::get_if<ObjectRef>(&proto->second) : nullptr;
        if (at != nullptr && at->index == wanted->index) {
            return true;
        }
    }
    return false;
}

}  // namespace lumigrab::player::avm1
