/*
 * Runs the script machine's core work: it keeps interned names and namespace ids, allocates
 * strings and objects while charging a memory budget, converts and compares values, reads and
 * writes properties, makes calls and builds classes from loaded byte code blocks. Loading interns
 * a block's strings, maps its namespaces to ids, resolves its multinames and builds one global
 * object per script, records each script definition in definitions_, then runs the last script
 * inside run(), which turns uncaught exceptions and aborts into a text result. Property access on
 * an object tries, in order, XML, array or byte indexes, Dictionary object keys, fixed trait
 * bindings, the class's instance traits, a proxy, and then dynamic properties along the prototype
 * chain. Any other script is run the first time findDefinition looks up one of its definitions.
 */
#include "machine.h"

#include "byte_array.h"
#include "loaded_abc.h"
#include "reflection.h"
#include "verifier.h"
#include "xml_class.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace lumigrab::player::avm2 {

using swf::abc::MultinameKind;
using swf::abc::NamespaceKind;

namespace {

// Categories keep namespaces of different kinds apart in namespaceIds_ even when their URIs match;
// plain namespaces, the public one included, use category 0.
constexpr int kCategoryNamespace = 0;
constexpr int kCategoryInternal = 1;
constexpr int kCategoryProtected = 2;
constexpr int kCategoryStaticProtected = 3;
// Compilers call the core classes' methods in this namespace; they are public ones here.
constexpr std::string_view kBuiltinNamespace = "http://adobe.com/AS3/2006/builtin";

}  // namespace


// publicNs_ is set before anything else, because namespaceId folds the builtin URI onto it;
// builtins_ must exist before any call to defineGlobal, which appends its slots.
Machine::Machine(Budget budget) : budget_(budget) {
    publicNs_ = namespaceId(kCategoryNamespace, "");
    builtins_ = newObject(&builtinTraits_);
    builtins_->dynamic = false;
    installCoreClasses();
}

Machine::~Machine() = default;

// The same category and URI always get the same id; a new pair takes nextNs_ and advances it. The
// builtin URI in category 0 returns the public id, so a call compiled against the builtin
// namespace finds the public member of that name.
int Machine::namespaceId(int category, const std::string& uri) {
    if (category == kCategoryNamespace && uri == kBuiltinNamespace) return publicNs_;
    const auto [it, added] = namespaceIds_.try_emplace({category, uri}, nextNs_);
    if (added) ++nextNs_;
    return it->second;
}

// Linear scan of the id map; only category 0 entries give a URI. Private namespaces get ids in
// load() without entering the map, so they yield nullopt here.
std::optional<std::string> Machine::namespaceUri(int id) const {
    for (const auto& [key, value] : namespaceIds_) {
        if (value == id && key.first == kCategoryNamespace) return key.second;
    }
    return std::nullopt;
}

// Returns nullopt unless at least one frame has file information. Frames are listed innermost
// first; a method whose name index is 0 or out of range shows as "Function/<anonymous>", and a
// frame with a file gets "[file:line]", as in "\n\tat draw()[main.as:12]".
std::optional<std::string> Machine::stackTrace() const {
    if (std::ranges::none_of(frames_, [](const Frame& f) { return f.file != nullptr; })) return std::nullopt;
    std::string out;
    for (auto it = frames_.rbegin(); it != frames_.rend(); ++it) {
        const auto& file = *it->abc->file;
        const std::uint32_t nameIndex = file.methods[it->method].name;
        const std::string& name = nameIndex != 0 && nameIndex < file.strings.size() ? file.strings[nameIndex] : std::string();
        out += "\n\tat " + (name.empty() ? std::string("Function/<anonymous>") : name) + "()";
        if (it->file != nullptr) out += "[" + *it->file + ":" + std::to_string(it->line) + "]";
    }
    return out;
}

// The running total only grows here. Going over the budget throws ScriptAbort, which scripts
// cannot catch, so run() ends the whole run and returns the reason.
void Machine::charge(std::size_t bytes) {
    allocated_ += bytes;
    if (allocated_ > budget_.memoryBytes) throw ScriptAbort{"the scripts used more memory than allowed"};
}

// Equal text always gets the same pointer, which is what lets PropertyKey and propIndex compare
// names by pointer instead of by contents.
const std::string* Machine::intern(std::string_view s) { return &*interned_.emplace(s).first; }

// Charges the text length plus the string object before storing it; the returned Value points at
// the stored copy. Interned strings are not charged.
Value Machine::str(std::string s) {
    charge(s.size() + sizeof(std::string));
    return Value::string(&strings_.emplace_back(std::move(s)));
}

// Slots start as a copy of the traits' defaults and are charged with the object; null traits give
// an object with no slots.
Object* Machine::newObject(const Traits* traits) {
    charge(sizeof(Object) + (traits != nullptr ? traits->slotDefaults.size() * sizeof(Value) : 0));
    auto& o = objects_.emplace_back(std::make_unique<Object>());
    o->traits = traits;
    if (traits != nullptr) o->slots = traits->slotDefaults;
    return o.get();
}

// Instances of unsealed classes are dynamic and may gain new public properties in setNamed.
Object* Machine::newObject(Class* cls) {
    Object* o = newObject(&cls->instanceTraits);
    o->cls = cls;
    o->kind = cls->instanceKind;
    o->proto = cls->prototype;
    o->dynamic = !cls->sealed;
    return o;
}

Object* Machine::newArray(std::vector<Value> elements) {
    Object* o = newObject(arrayClass_);
    charge(elements.size() * sizeof(Value));
    o->elements = std::move(elements);
    return o;
}

Object* Machine::newFunction(NativeFn fn) {
    Object* o = newObject(functionClass_);
    o->kind = ObjectKind::Function;
    o->method.native = fn;
    return o;
}

// A new function object is made on every call; callValue then prefers boundThis over whatever
// receiver the caller passes.
Value Machine::bindMethod(const MethodRef& m, Value self) {
    Object* f = newObject(functionClass_);
    f->kind = ObjectKind::Function;
    f->method = m;
    f->boundThis = self;
    return Value::object(f);
}

Class* Machine::builtin(std::string_view name) const {
    const auto it = builtinClasses_.find(std::string(name));
    return it == builtinClasses_.end() ? nullptr : it->second;
}

// Falls back to Error when no builtin class has the given name. The error object is built with the
// message as its only argument and thrown as ScriptException, which scripts can catch, unlike
// ScriptAbort. This never returns normally.
void Machine::throwError(std::string_view className, const std::string& message) {
    Class* cls = builtin(className);
    if (cls == nullptr) cls = builtin("Error");
    const Value text = str(message);
    throw ScriptException{constructValue(Value::object(cls->object), std::span(&text, 1))};
}

// Class objects show their class name with a "$" suffix, so class Foo is described as "Foo$".
std::string Machine::describe(Value v) {
    switch (v.type) {
    case Type::Undefined: return "undefined";
    case Type::Null: return "null";
    case Type::Boolean: return "Boolean";
    case Type::Int: return "int";
    case Type::Number: return "Number";
    case Type::String: return "String";
    case Type::Object:
        if (v.o->kind == ObjectKind::Class) return v.o->classData->name + "$";
        if (v.o->kind == ObjectKind::Function) return "Function";
        return v.o->cls != nullptr ? v.o->cls->name : "Object";
    }
    return "Object";
}

// Only the first 1000 lines are kept; later ones are dropped without notice.
void Machine::trace(std::string line) {
    if (traces_.size() < 1000) traces_.push_back(std::move(line));
}

// ---------------------------------------------------------------- conversions and operators

Value Machine::toPrimitive(Value v, bool preferString) {
    if (!v.isObject()) return v;
    // With the string hint toString is tried before valueOf, otherwise valueOf first. The first
    // call that returns a primitive wins; a member that is not a function, or that returns an
    // object, is skipped, and if both fail a TypeError is thrown.
    const char* order[2] = {"toString", "valueOf"};
    if (!preferString) std::swap(order[0], order[1]);
    for (const char* method : order) {
        const Value f = getProperty(v, publicNs_, intern(method));
        if (f.isObject() && (f.o->kind == ObjectKind::Function)) {
            const Value r = callValue(f, v, {});
            if (!r.isObject()) return r;
        }
    }
    throwError("TypeError", "cannot convert " + describe(v) + " to a primitive value");
}

double Machine::toNumber(Value v) {
    if (v.type == Type::Int) return v.i;
    if (v.type == Type::Number) return v.d;
    return primitiveToNumber(toPrimitive(v, false));
}

std::string Machine::toString(Value v) {
    if (v.type == Type::String) return *v.s;
    return primitiveToString(toPrimitive(v, true));
}

Value Machine::add(Value a, Value b) {
    // Two ints are added as doubles, so 2147483647 + 1 gives the Number 2147483648 instead of
    // wrapping.
    if (a.type == Type::Int && b.type == Type::Int) return Value::number(static_cast<double>(a.i) + b.i);
    if (a.isNumeric() && b.isNumeric()) return Value::number(a.asNumber() + b.asNumber());
    const Value pa = toPrimitive(a, false);
    const Value pb = toPrimitive(b, false);
    // Either primitive being a string makes this a concatenation: 1 + "2" gives "12", while true +
    // 1 gives 2.
    if (pa.isString() || pb.isString()) return str(primitiveToString(pa) + primitiveToString(pb));
    return Value::number(primitiveToNumber(pa) + primitiveToNumber(pb));
}

bool Machine::strictEquals(Value a, Value b) {
    // An int and a Number are compared by value, so int 3 equals Number 3.0; NaN is never equal to
    // itself.
    if (a.isNumeric() && b.isNumeric()) return a.asNumber() == b.asNumber();
    if (a.type != b.type) return false;
    switch (a.type) {
    case Type::Undefined:
    case Type::Null: return true;
    case Type::Boolean: return a.b == b.b;
    case Type::String: return *a.s == *b.s;
    case Type::Object: return a.o == b.o;
    default: return false;
    }
}

bool Machine::looseEquals(Value a, Value b) {
    // null and undefined equal each other and nothing else; an object against a primitive is first
    // converted with the number hint, and the remaining primitive pairs compare as numbers, so "1"
    // == true gives 1 == 1, which is true.
    if ((a.isNumeric() && b.isNumeric()) || a.type == b.type) return strictEquals(a, b);
    if (a.isNullish() && b.isNullish()) return true;
    if (a.isNullish() || b.isNullish()) return false;
    if (a.isObject() && b.isObject()) return a.o == b.o;
    if (a.isObject()) return looseEquals(toPrimitive(a, false), b);
    if (b.isObject()) return looseEquals(a, toPrimitive(b, false));
    return primitiveToNumber(a) == primitiveToNumber(b);
}

// nullopt means the comparison is undefined because one side is NaN, so callers can tell that
// apart from false. Two strings compare by their bytes.
std::optional<bool> Machine::lessThan(Value a, Value b) {
    if (a.type == Type::Int && b.type == Type::Int) return a.i < b.i;
    const Value pa = toPrimitive(a, false);
    const Value pb = toPrimitive(b, false);
    if (pa.isString() && pb.isString()) return *pa.s < *pb.s;
    const double x = primitiveToNumber(pa);
    const double y = primitiveToNumber(pb);
    if (std::isnan(x) || std::isnan(y)) return std::nullopt;
    return x < y;
}

// null reports "object" and XML values report "xml", as the switch below shows.
Value Machine::typeOf(Value v) {
    switch (v.type) {
    case Type::Undefined: return Value::string(intern("undefined"));
    case Type::Boolean: return Value::string(intern("boolean"));
    case Type::Int:
    case Type::Number: return Value::string(intern("number"));
    case Type::String: return Value::string(intern("string"));
    case Type::Object:
        if (v.o->kind == ObjectKind::Function) return Value::string(intern("function"));
        if (isXmlOrList(v.o)) return Value::string(intern("xml"));
        return Value::string(intern("object"));
    case Type::Null: return Value::string(intern("object"));
    }
    return Value::string(intern("object"));
}

// Primitives map to their builtin wrapper classes; undefined and null have no class and give
// nullptr.
Class* Machine::classOf(Value v) {
    switch (v.type) {
    case Type::Boolean: return builtin("Boolean");
    case Type::Int:
    case Type::Number: return builtin("Number");
    case Type::String: return builtin("String");
    case Type::Object:
        if (v.o->kind == ObjectKind::Class) return classClass_;
        if (v.o->kind == ObjectKind::Function) return functionClass_;
        return v.o->cls != nullptr ? v.o->cls : objectClass_;
    default: return nullptr;
    }
}

// int and uint are checked by value: 3.0 is an int because converting it to int32 and back leaves
// it unchanged, while 3.5 is not. null and undefined are not instances of Object. Objects walk the
// base chain, testing each class's interface list, which newClass fills with inherited interfaces
// as well.
bool Machine::isInstance(Value v, const Class* cls) {
    if (cls == nullptr) return false;
    const std::string& n = cls->name;
    if (cls == objectClass_) return !v.isNullish();
    if (n == "int") return v.isNumeric() && v.asNumber() == static_cast<double>(numberToInt32(v.asNumber()));
    if (n == "uint") return v.isNumeric() && v.asNumber() == static_cast<double>(numberToUint32(v.asNumber()));
    if (n == "Number") return v.isNumeric();
    if (n == "String") return v.isString();
    if (n == "Boolean") return v.type == Type::Boolean;
    if (!v.isObject()) return false;
    for (Class* c = classOf(v); c != nullptr; c = c->base) {
        if (c == cls) return true;
        for (const Class* i : c->interfaces) {
            if (i == cls) return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------- properties

const Binding* Machine::findBinding(const Traits* traits, const Name& name) const {
    // Namespaces are tried in the name's order and the first match wins; a name with no text (a
    // runtime or any name) never matches a binding.
    if (traits == nullptr || name.name == nullptr || traits->bindings.empty()) return nullptr;
    for (const int ns : name.nss) {
        const auto it = traits->bindings.find(PropertyKey{ns, name.name});
        if (it != traits->bindings.end()) return &it->second;
    }
    return nullptr;
}

Value Machine::readSlot(Object* o, std::uint32_t slot) {
    // The message counts slots from 1 to match the slot ids in byte code, which buildTraits turns
    // into 0-based indexes.
    if (slot >= o->slots.size()) throwError("ReferenceError", "slot " + std::to_string(slot + 1) + " out of range");
    return o->slots[slot];
}

// uint values are kept as Number; String keeps null and undefined as null; Object turns undefined
// into null.
Value Machine::coerceSlot(SlotType type, Value v) {
    switch (type) {
    case SlotType::Any: return v;
    case SlotType::Int: return Value::integer(toInt32(v));
    case SlotType::Uint: return Value::number(toUint32(v));
    case SlotType::Number: return Value::number(toNumber(v));
    case SlotType::String: return v.isNullish() ? Value::null() : (v.isString() ? v : str(toString(v)));
    case SlotType::Boolean: return Value::boolean(toBoolean(v));
    case SlotType::Object: return v.isUndefined() ? Value::null() : v;
    }
    return v;
}

void Machine::writeSlot(Object* o, std::uint32_t slot, Value v) {
    if (slot >= o->slots.size()) throwError("ReferenceError", "slot " + std::to_string(slot + 1) + " out of range");
    // Slots beyond the typed range are treated as untyped.
    const SlotType type = o->traits != nullptr && slot < o->traits->slotTypes.size() ? o->traits->slotTypes[slot] : SlotType::Any;
    o->slots[slot] = coerceSlot(type, v);
}

namespace {

// A Dictionary's entry for an object key; strings and numbers are dynamic properties.
Value* findKeyed(Object* o, const Machine::Name& name) {
    // A linear scan comparing object identity. Deleted entries have an undefined key, so they
    // never match.
    if (o->kind != ObjectKind::Dictionary || !name.hasRuntime || !name.runtime.isObject()) return nullptr;
    for (auto& [key, value] : o->keyed) {
        if (key.isObject() && key.o == name.runtime.o) return &value;
    }
    return nullptr;
}

// True when the lookup belongs to the keyed list: only a Dictionary indexed by an object value.
bool objectKey(const Object* o, const Machine::Name& name) {
    return o->kind == ObjectKind::Dictionary && name.hasRuntime && name.runtime.isObject();
}

// Deleted properties are removed from propIndex, so only live entries are found.
Value* findProp(Object* o, const std::string* name) {
    const auto it = o->propIndex.find(name);
    return it == o->propIndex.end() ? nullptr : &o->props[it->second].second;
}

}  // namespace

Value Machine::getNamed(Value object, const Name& n) {
    if (object.isNullish()) {
        throwError("TypeError", "cannot read a property of a null object reference");
    }
    // A copy, because a runtime name may be turned into an interned text name further down.
    Name name = n;
    Object* o = object.isObject() ? object.o : nullptr;
    if (o != nullptr && isXmlOrList(o)) return xmlGet(*this, object, name);
    // In-range array indexes read elements directly; indexes past the end give undefined without
    // touching dynamic properties.
    if (o != nullptr && o->kind == ObjectKind::Array) {
        if (const auto index = name.index()) {
            return *index < o->elements.size() ? o->elements[*index] : Value();
        }
    }
    if (o != nullptr && o->kind == ObjectKind::ByteArray) {
        if (const auto index = name.index(); index && byteArrayOf(object) != nullptr) {
            const auto& bytes = byteArrayOf(object)->bytes;
            return *index < bytes.size() ? Value::integer(bytes[*index]) : Value();
        }
    }
    // Missing object keys give undefined rather than falling through to named lookup.
    if (o != nullptr && objectKey(o, name)) {
        const Value* v = findKeyed(o, name);
        return v != nullptr ? *v : Value();
    }
    // Any other runtime name becomes text, so a[1.5] on an array looks up the property "1.5".
    if (name.name == nullptr && name.hasRuntime) name.name = intern(toString(name.runtime));
    if (o != nullptr) {
        const Binding* b = findBinding(o->traits, name);
        // When an object's own traits are not its class's instance traits, the class's are tried
        // as well.
        if (b == nullptr && o->cls != nullptr && o->traits != &o->cls->instanceTraits) {
            b = findBinding(&o->cls->instanceTraits, name);
        }
        if (b == nullptr && o->kind == ObjectKind::Function) b = findBinding(&functionClass_->instanceTraits, name);
        if (b != nullptr) {
            switch (b->kind) {
            case Binding::Kind::Slot: return readSlot(o, b->slot);
            // Reading a method builds a fresh bound function each time, so two reads of the same
            // method give objects that are not strictly equal.
            case Binding::Kind::Method: return bindMethod(b->method, object);
            case Binding::Kind::Accessor:
                if (!b->getter) throwError("ReferenceError", "property " + *name.name + " is write-only");
                return invoke(b->getter, object, {});
            }
        }
        if (isProxy(o)) return proxyGet(*this, object, name);
        // Dynamic properties are found only for names that include the public namespace, searching
        // the object and then each prototype.
        if (name.name != nullptr && name.hasNs(publicNs_)) {
            for (Object* p = o; p != nullptr; p = p->proto) {
                if (const Value* v = findProp(p, name.name)) return *v;
            }
        }
        // A sealed object with no such member throws, while a dynamic one answers undefined.
        if (!o->dynamic && name.name != nullptr) {
            throwError("ReferenceError", "property " + *name.name + " not found on " + describe(object) +
                                             " and there is no default value");
        }
        return Value();
    }
    // Primitives have no storage of their own: indexes into strings come first, then methods and
    // getters of the wrapper class with the primitive as receiver, then the class prototype chain.
    Class* cls = classOf(object);
    if (object.isString() && name.index()) {
        const auto i = *name.index();
        // Indexes one byte of the stored text, so "abc"[1] gives "b" and an index past the end
        // gives undefined.
        return i < object.s->size() ? str(std::string(1, (*object.s)[i])) : Value();
    }
    if (const Binding* b = findBinding(&cls->instanceTraits, name)) {
        if (b->kind == Binding::Kind::Method) return bindMethod(b->method, object);
        if (b->kind == Binding::Kind::Accessor && b->getter) return invoke(b->getter, object, {});
    }
    if (name.name != nullptr && cls->prototype != nullptr) {
        for (Object* p = cls->prototype; p != nullptr; p = p->proto) {
            if (const Value* v = findProp(p, name.name)) return *v;
        }
    }
    return Value();
}

void Machine::setNamed(Value object, const Name& n, Value v, bool init) {
    if (object.isNullish()) throwError("TypeError", "cannot set a property of a null object reference");
    // Writes to primitives are dropped without an error.
    if (!object.isObject()) return;
    Object* o = object.o;
    Name name = n;
    if (isXmlOrList(o)) {
        xmlSet(*this, object, name, v);
        return;
    }
    if (o->kind == ObjectKind::Array) {
        // An array grows by index only up to 2^20 slots past its current length; a farther index
        // falls through and becomes a dynamic property named by its text. On an empty array, a[5]
        // = x gives length 6 with undefined holes and charges six Values.
        if (const auto index = name.index(); index && *index < o->elements.size() + (std::size_t{1} << 20)) {
            if (*index >= o->elements.size()) {
                charge((*index + 1 - o->elements.size()) * sizeof(Value));
                o->elements.resize(*index + 1);
            }
            o->elements[*index] = v;
            return;
        }
    }
    if (o->kind == ObjectKind::ByteArray) {
        if (const auto index = name.index(); index && byteArrayOf(object) != nullptr) {
            ByteArrayData& d = *byteArrayOf(object);
            // Writing past the end grows the byte array; the stored value is cut to its low 8
            // bits, so 257 stores 1.
            if (*index >= d.bytes.size()) resizeByteArray(*this, d, std::size_t{*index} + 1);
            d.bytes[*index] = static_cast<std::uint8_t>(toInt32(v));
            return;
        }
    }
    if (objectKey(o, name)) {
        if (Value* slot = findKeyed(o, name)) {
            *slot = v;
        } else {
            // Each new object key is charged as two Values, one for the key and one for the value.
            charge(2 * sizeof(Value));
            o->keyed.emplace_back(name.runtime, v);
        }
        return;
    }
    if (name.name == nullptr && name.hasRuntime) name.name = intern(toString(name.runtime));
    const Binding* b = findBinding(o->traits, name);
    if (b == nullptr && o->cls != nullptr && o->traits != &o->cls->instanceTraits) {
        b = findBinding(&o->cls->instanceTraits, name);
    }
    if (b != nullptr) {
        switch (b->kind) {
        case Binding::Kind::Slot:
            // The init flag skips the read-only check so initialization can fill const slots;
            // ordinary assignments are refused.
            if (b->isConst && !init) throwError("ReferenceError", "property " + *name.name + " is read-only");
            writeSlot(o, b->slot, v);
            return;
        // throwError does not return, so this case never falls through to the accessor case.
        case Binding::Kind::Method: throwError("ReferenceError", "cannot assign to method " + *name.name);
        case Binding::Kind::Accessor:
            if (!b->setter) throwError("ReferenceError", "property " + *name.name + " is read-only");
            invoke(b->setter, object, std::span(&v, 1));
            return;
        }
    }
    if (isProxy(o)) {
        proxySet(*this, object, name, v);
        return;
    }
    // Creating a property needs a text name, a dynamic object and the public namespace among the
    // name's namespaces.
    if (name.name == nullptr || !o->dynamic || !name.hasNs(publicNs_)) {
        throwError("ReferenceError", "cannot create property " + (name.name ? *name.name : std::string("*")) +
                                         " on " + describe(object));
    }
    if (Value* slot = findProp(o, name.name)) {
        *slot = v;
        return;
    }
    // A fixed 64 bytes is charged per new property, whatever its size.
    charge(64);
    // propIndex stores positions in props; props only grows, and deletions leave holes, so stored
    // positions stay valid.
    o->propIndex.emplace(name.name, o->props.size());
    o->props.emplace_back(name.name, v);
}

// Unlike getNamed, primitives and Function members are not consulted: a primitive always answers
// false.
bool Machine::hasNamed(Value object, const Name& n) {
    if (!object.isObject()) return false;
    Object* o = object.o;
    Name name = n;
    if (isXmlOrList(o)) return xmlHas(*this, object, name);
    if (o->kind == ObjectKind::Array) {
        if (const auto index = name.index()) return *index < o->elements.size();
    }
    if (o->kind == ObjectKind::ByteArray) {
        if (const auto index = name.index(); index && byteArrayOf(object) != nullptr) return *index < byteArrayOf(object)->bytes.size();
    }
    if (objectKey(o, name)) return findKeyed(o, name) != nullptr;
    if (name.name == nullptr && name.hasRuntime) name.name = intern(toString(name.runtime));
    if (findBinding(o->traits, name) != nullptr) return true;
    if (o->cls != nullptr && findBinding(&o->cls->instanceTraits, name) != nullptr) return true;
    if (isProxy(o)) return proxyHas(*this, object, name);
    if (name.name == nullptr || !name.hasNs(publicNs_)) return false;
    for (Object* p = o; p != nullptr; p = p->proto) {
        if (findProp(p, name.name) != nullptr) return true;
    }
    return false;
}

// Fixed trait members cannot be removed: the lookup through propIndex misses them and the result
// is false.
bool Machine::deleteNamed(Value object, const Name& n) {
    if (!object.isObject()) return false;
    Object* o = object.o;
    Name name = n;
    if (isXmlOrList(o)) return xmlDelete(*this, object, name);
    if (isProxy(o)) {
        if (name.name == nullptr && name.hasRuntime) name.name = intern(toString(name.runtime));
        return proxyDelete(*this, object, name);
    }
    if (o->kind == ObjectKind::Array) {
        if (const auto index = name.index()) {
            // The hole becomes undefined and the length is unchanged; an index past the end still
            // reports success.
            if (*index < o->elements.size()) o->elements[*index] = Value();
            return true;
        }
    }
    if (objectKey(o, name)) {
        for (auto& entry : o->keyed) {
            // Matching entries are blanked instead of erased so that enumeration positions after
            // them do not shift.
            if (entry.first.isObject() && entry.first.o == name.runtime.o) entry = {Value(), Value()};
        }
        return true;
    }
    if (name.name == nullptr && name.hasRuntime) name.name = intern(toString(name.runtime));
    const auto it = o->propIndex.find(name.name);
    if (it == o->propIndex.end()) return false;
    // The entry is kept with a null name so later positions in props, and the indexes held in
    // propIndex, stay valid; nextIndex skips such entries.
    o->props[it->second].first = nullptr;
    o->props[it->second].second = Value();
    o->propIndex.erase(it);
    return true;
}

Value Machine::getProperty(Value object, int ns, const std::string* name) {
    Name n;
    n.name = name;
    n.one = ns;
    // The span points at n.one, so n must outlive the lookup; it does, since getNamed finishes
    // before this function returns.
    n.nss = std::span(&n.one, 1);
    return getNamed(object, n);
}

void Machine::setProperty(Value object, int ns, const std::string* name, Value v) {
    Name n;
    n.name = name;
    n.one = ns;
    n.nss = std::span(&n.one, 1);
    setNamed(object, n, v, false);
}

Value Machine::getPublic(Value object, std::string_view name) { return getProperty(object, publicNs_, intern(name)); }

void Machine::setPublic(Value object, std::string_view name, Value v) { setProperty(object, publicNs_, intern(name), v); }

// ---------------------------------------------------------------- calls

Value Machine::invoke(const MethodRef& m, Value self, std::span<const Value> args) {
    // Native calls are counted against the call depth here; byte code methods go to execute with
    // the reference's scope and home class.
    if (m.native != nullptr) {
        if (++depth_ > budget_.callDepth) {
            --depth_;
            throw ScriptAbort{"calls nested deeper than " + std::to_string(budget_.callDepth)};
        }
        // Restores the depth on return and also when the native call throws.
        struct Leave {
            int& d;
            ~Leave() { --d; }
        } leave{depth_};
        return m.native(*this, self, args);
    }
    return execute(*const_cast<LoadedAbc*>(m.abc), m.method, self, args, m.scope, m.home);
}

Value Machine::callValue(Value function, Value self, std::span<const Value> args) {
    if (function.isObject()) {
        Object* f = function.o;
        if (f->kind == ObjectKind::Function) {
            // A bound function always runs on its bound receiver, whatever self is passed.
            if (f->boundThis) return invoke(f->method, *f->boundThis, args);
            // A function called on null or undefined runs on the global object of its scope.
            if (self.isNullish() && f->method.abc != nullptr && f->method.scope && !f->method.scope->empty()) {
                return invoke(f->method, f->method.scope->front().value, args);
            }
            return invoke(f->method, self, args);
        }
        if (f->kind == ObjectKind::Class) {
            Class* c = f->classData;
            // A class called as a function uses its own call hook if it has one; otherwise it is a
            // cast taking exactly one argument, so int(x) coerces x through coerceTo.
            if (c->call != nullptr) return c->call(*this, self, args);
            if (args.size() != 1) throwError("ArgumentError", "a cast to " + c->name + " takes one argument");
            return coerceTo(args[0], c);
        }
    }
    throwError("TypeError", describe(function) + " is not a function");
}

Value Machine::call(Value function, Value self, std::span<const Value> args) { return callValue(function, self, args); }

Value Machine::callNamed(Value object, const Name& name, std::span<const Value> args, bool lex) {
    // Fast path: a method binding is invoked directly, without building a bound function. A proxy
    // gets the call only when no binding exists.
    if (object.isObject() && name.name != nullptr) {
        Object* o = object.o;
        const Binding* b = findBinding(o->traits, name);
        if (b == nullptr && o->cls != nullptr && o->traits != &o->cls->instanceTraits) {
            b = findBinding(&o->cls->instanceTraits, name);
        }
        if (b == nullptr && o->kind == ObjectKind::Function) b = findBinding(&functionClass_->instanceTraits, name);
        if (b != nullptr && b->kind == Binding::Kind::Method) return invoke(b->method, object, args);
        if (b == nullptr && isProxy(o)) return proxyCall(*this, object, name, args);
    } else if (!object.isNullish() && name.name != nullptr) {
        // For primitives, methods of the wrapper class run with the primitive itself as receiver.
        if (const Binding* b = findBinding(&classOf(object)->instanceTraits, name); b != nullptr && b->kind == Binding::Kind::Method) {
            return invoke(b->method, object, args);
        }
    }
    const Value f = getNamed(object, name);
    if (!f.isObject() || (f.o->kind != ObjectKind::Function && f.o->kind != ObjectKind::Class)) {
        throwError("TypeError", (name.name ? *name.name : std::string("value")) + " is not a function of " + describe(object));
    }
    // With lex the receiver passed is null, so callValue runs a scoped byte code function on the
    // global object of its scope.
    return callValue(f, lex ? Value::null() : object, args);
}

Value Machine::constructValue(Value target, std::span<const Value> args) {
    // A class with a construct hook builds its own value. Otherwise a new instance is made and its
    // initializer runs with it as receiver; the initializer's result is ignored.
    if (target.isObject() && target.o->kind == ObjectKind::Class) {
        Class* c = target.o->classData;
        if (c->construct != nullptr) return c->construct(*this, Value(), args);
        if (c->isInterface) throwError("TypeError", "interface " + c->name + " cannot be constructed");
        Object* o = newObject(c);
        if (c->init) invoke(c->init, Value::object(o), args);
        return Value::object(o);
    }
    if (target.isObject() && target.o->kind == ObjectKind::Function) {
        // A plain function used as a constructor gets a new object whose prototype is the
        // function's "prototype" property when that is an object; an object returned by the
        // function replaces the new one.
        Object* o = newObject(objectClass_);
        const Value proto = getPublic(target, "prototype");
        if (proto.isObject()) o->proto = proto.o;
        const Value r = invoke(target.o->method, Value::object(o), args);
        return r.isObject() ? r : Value::object(o);
    }
    throwError("TypeError", describe(target) + " is not a constructor");
}

Value Machine::construct(Value classOrFunction, std::span<const Value> args) { return constructValue(classOrFunction, args); }

// ---------------------------------------------------------------- types

Value Machine::coerceTo(Value v, Class* type) {
    // No type means the value passes unchanged. The numeric, Boolean and String types are matched
    // by class name and converted, so "5" cast to int gives 5; any other type lets null and
    // undefined through as null, lets instances pass and throws for everything else.
    if (type == nullptr) return v;
    const std::string& n = type->name;
    if (n == "int") return Value::integer(toInt32(v));
    if (n == "uint") return Value::number(toUint32(v));
    if (n == "Number") return Value::number(toNumber(v));
    if (n == "Boolean") return Value::boolean(toBoolean(v));
    if (n == "String") return v.isNullish() ? Value::null() : (v.isString() ? v : str(toString(v)));
    if (v.isNullish()) return Value::null();
    if (type == objectClass_ || isInstance(v, type)) return v;
    throwError("TypeError", "type coercion failed: cannot convert " + describe(v) + " to " + n);
}

std::optional<Value> Machine::findDefinition(const Name& name) {
    // Each namespace of the name is tried in order, script definitions before builtins. The first
    // lookup of a script's definition runs that script; runScript marks it as run before
    // executing, so a lookup made while it runs does not start it again.
    if (name.name == nullptr) return std::nullopt;
    for (const int ns : name.nss) {
        const PropertyKey key{ns, name.name};
        if (const auto it = definitions_.find(key); it != definitions_.end()) {
            auto [abc, script] = it->second;
            if (abc->scriptState[script] == 0) runScript(*abc, script);
            return getProperty(Value::object(abc->globals[script]), ns, name.name);
        }
        if (const auto it = builtinTraits_.bindings.find(key); it != builtinTraits_.bindings.end()) {
            // Builtins are read straight from the builtin object's slots.
            return builtins_->slots[it->second.slot];
        }
    }
    return std::nullopt;
}

Class* Machine::resolveType(LoadedAbc& abc, std::uint32_t multiname) {
    // Multiname 0 means any type and gives nullptr. Only successful lookups are cached, so a name
    // that does not resolve yet is looked up again next time.
    if (multiname == 0) return nullptr;
    if (Class* cached = abc.typeCache[multiname]) return cached;
    const ResolvedName& r = abc.names[multiname];
    Name n;
    n.name = r.name;
    n.nss = r.nss;
    if (r.kind == MultinameKind::TypeName) {
        // Vector.<T>: typed as the vector class; element types are not checked.
        const ResolvedName& base = abc.names[abc.file->multinames[multiname].typeBase];
        n.name = base.name;
        n.nss = base.nss;
    }
    const auto found = findDefinition(n);
    if (!found || !found->isObject() || found->o->kind != ObjectKind::Class) return nullptr;
    abc.typeCache[multiname] = found->o->classData;
    return found->o->classData;
}

Value Machine::definition(std::string_view qualifiedName) {
    std::string_view package;
    std::string_view local = qualifiedName;
    // "::" is checked before ".", so both "flash.display::Sprite" and "flash.display.Sprite" give
    // the package "flash.display" and the name "Sprite"; a name with neither uses the package "".
    if (const auto colons = qualifiedName.rfind("::"); colons != std::string_view::npos) {
        package = qualifiedName.substr(0, colons);
        local = qualifiedName.substr(colons + 2);
    } else if (const auto dot = qualifiedName.rfind('.'); dot != std::string_view::npos) {
        package = qualifiedName.substr(0, dot);
        local = qualifiedName.substr(dot + 1);
    }
    Name n;
    n.name = intern(local);
    n.one = namespaceId(kCategoryNamespace, std::string(package));
    n.nss = std::span(&n.one, 1);
    return findDefinition(n).value_or(Value());
}

// Each call appends a slot; redefining the same key points its binding at the new slot and leaves
// the old one unused. builtins_->slots and the traits' defaults and types must grow together.
void Machine::defineGlobal(std::string_view package, std::string_view name, Value v) {
    Binding b;
    b.slot = static_cast<std::uint32_t>(builtins_->slots.size());
    b.isConst = true;
    builtinTraits_.bindings[PropertyKey{namespaceId(kCategoryNamespace, std::string(package)), intern(name)}] = b;
    builtinTraits_.slotDefaults.push_back(v);
    builtinTraits_.slotTypes.push_back(SlotType::Any);
    builtins_->slots.push_back(v);
}

// ---------------------------------------------------------------- loading

Value Machine::constantValue(const LoadedAbc& abc, const swf::abc::Constant& c) {
    using swf::abc::ConstantKind;
    const auto& f = *abc.file;
    switch (c.kind) {
    case ConstantKind::Int: return Value::integer(f.ints[c.index]);
    case ConstantKind::UInt: return Value::number(f.uints[c.index]);
    case ConstantKind::Double: return Value::number(f.doubles[c.index]);
    case ConstantKind::Utf8: return Value::string(abc.strings[c.index]);
    case ConstantKind::True: return Value::boolean(true);
    case ConstantKind::False: return Value::boolean(false);
    case ConstantKind::Null: return Value::null();
    case ConstantKind::Undefined: return Value();
    // The kinds not listed are taken as namespace constants and give their URI as a string.
    default: return Value::string(abc.strings[f.namespaces[c.index].name]);
    }
}

namespace {

// Only names in the single public namespace map to the primitive slot types; any other typed slot,
// including a same-named type in another namespace, is Object.
SlotType slotTypeOf(const LoadedAbc& abc, std::uint32_t typeName, int publicNs) {
    if (typeName == 0) return SlotType::Any;
    const ResolvedName& r = abc.names[typeName];
    if (r.name == nullptr || r.nss.size() != 1 || r.nss[0] != publicNs) return SlotType::Object;
    const std::string& n = *r.name;
    if (n == "int") return SlotType::Int;
    if (n == "uint") return SlotType::Uint;
    if (n == "Number") return SlotType::Number;
    if (n == "String") return SlotType::String;
    if (n == "Boolean") return SlotType::Boolean;
    if (n == "*") return SlotType::Any;
    return SlotType::Object;
}

// int and uint default to 0, Number to NaN, Boolean to false, and String and object types to null.
Value defaultOf(SlotType t) {
    switch (t) {
    case SlotType::Any: return Value();
    case SlotType::Int:
    case SlotType::Uint: return Value::integer(0);
    case SlotType::Number: return Value::number(std::numeric_limits<double>::quiet_NaN());
    case SlotType::Boolean: return Value::boolean(false);
    default: return Value::null();
    }
}

}  // namespace

void Machine::buildTraits(LoadedAbc& abc, const std::vector<swf::abc::Trait>& traits, Traits& out, Class* home,
                          const ScopeChain& scope) {
    using swf::abc::TraitKind;
    // New slots go after the ones already present, so slots added for a subclass follow the copied
    // base slots.
    const std::size_t first = out.slotDefaults.size();
    std::size_t highest = 0;
    for (const auto& t : traits) {
        if ((t.kind == TraitKind::Slot || t.kind == TraitKind::Const || t.kind == TraitKind::Class ||
             t.kind == TraitKind::Function) && t.slotId != 0) {
            highest = std::max<std::size_t>(highest, t.slotId);
        }
    }
    // Traits without an explicit id take slots after the highest explicit id. With ids 2, 0 and 0
    // on empty traits, the first trait gets index 1 and the others indexes 2 and 3, while index 0
    // stays undefined.
    std::size_t next = highest;
    for (const auto& t : traits) {
        const auto& mn = abc.file->multinames[t.name];
        const PropertyKey key{abc.namespaces[mn.ns], abc.strings[mn.name]};
        const MethodRef ref{&abc, t.index, nullptr, home, scope};
        switch (t.kind) {
        case TraitKind::Slot:
        case TraitKind::Const:
        case TraitKind::Class:
        case TraitKind::Function: {
            const std::size_t slot = first + (t.slotId != 0 ? t.slotId - 1 : next++);
            if (slot >= out.slotDefaults.size()) {
                charge((slot + 1 - out.slotDefaults.size()) * sizeof(Value));
                out.slotDefaults.resize(slot + 1);
                out.slotTypes.resize(slot + 1);
            }
            Binding b;
            b.slot = static_cast<std::uint32_t>(slot);
            b.isConst = t.kind == TraitKind::Const;
            out.bindings[key] = b;
            // The function object is made once and lives in the defaults, so every object copying
            // these defaults shares the same function.
            if (t.kind == TraitKind::Function) {
                Object* f = newObject(functionClass_);
                f->kind = ObjectKind::Function;
                f->method = ref;
                out.slotDefaults[slot] = Value::object(f);
            } else if (t.kind == TraitKind::Class) {
                out.slotTypes[slot] = SlotType::Any;
                // A class slot stays null until code stores the class object into it.
                out.slotDefaults[slot] = Value::null();
            } else {
                out.slotTypes[slot] = slotTypeOf(abc, t.typeName, publicNs_);
                // A constant of kind Undefined with index 0 means no default was given, so the
                // slot type's default applies; any other constant is coerced to the slot type, so
                // a uint slot stores its value as Number.
                out.slotDefaults[slot] = t.value.kind == swf::abc::ConstantKind::Undefined && t.value.index == 0
                                             ? defaultOf(out.slotTypes[slot])
                                             : coerceSlot(out.slotTypes[slot], constantValue(abc, t.value));
            }
            break;
        }
        case TraitKind::Method: {
            Binding b;
            b.kind = Binding::Kind::Method;
            b.method = ref;
            out.bindings[key] = b;
            break;
        }
        case TraitKind::Getter:
        case TraitKind::Setter: {
            // A getter and a setter of the same name merge into one accessor binding in either
            // order; a binding of another kind under that key is replaced.
            Binding& b = out.bindings[key];
            if (b.kind != Binding::Kind::Accessor) {
                b = Binding{};
                b.kind = Binding::Kind::Accessor;
            }
            (t.kind == TraitKind::Getter ? b.getter : b.setter) = ref;
            break;
        }
        }
    }
}

std::string Machine::load(std::shared_ptr<const swf::abc::AbcFile> file, bool lazy) {
    auto loaded = std::make_unique<LoadedAbc>();
    LoadedAbc& abc = *loaded;
    abc.file = std::move(file);
    const auto& f = *abc.file;
    for (const auto& s : f.strings) abc.strings.push_back(intern(s));
    // Entry 0 maps to the public id so that the namespace table lines up with the file's indexes.
    abc.namespaces.push_back(publicNs_);
    for (std::size_t i = 1; i < f.namespaces.size(); ++i) {
        const auto& ns = f.namespaces[i];
        const std::string& uri = f.strings[ns.name];
        switch (ns.kind) {
        // Each private namespace gets a fresh id that is not in the id map, so private members of
        // different blocks never match and namespaceUri cannot name them.
        case NamespaceKind::Private: abc.namespaces.push_back(nextNs_++); break;
        case NamespaceKind::PackageInternal: abc.namespaces.push_back(namespaceId(kCategoryInternal, uri)); break;
        case NamespaceKind::Protected: abc.namespaces.push_back(namespaceId(kCategoryProtected, uri)); break;
        case NamespaceKind::StaticProtected: abc.namespaces.push_back(namespaceId(kCategoryStaticProtected, uri)); break;
        default: abc.namespaces.push_back(namespaceId(kCategoryNamespace, uri)); break;
        }
    }
    for (const auto& m : f.multinames) {
        ResolvedName r;
        r.kind = m.kind;
        switch (m.kind) {
        case MultinameKind::QName:
        case MultinameKind::QNameA:
            // A QName with name index 0 has no text name and matches no binding.
            r.nss = {abc.namespaces[m.ns]};
            r.name = m.name == 0 ? nullptr : abc.strings[m.name];
            break;
        case MultinameKind::RTQName:
        case MultinameKind::RTQNameA:
            r.runtimeNs = true;
            r.name = abc.strings[m.name];
            break;
        case MultinameKind::RTQNameL:
        case MultinameKind::RTQNameLA:
            r.runtimeNs = true;
            r.runtimeName = true;
            break;
        case MultinameKind::Multiname:
        case MultinameKind::MultinameA:
            r.name = m.name == 0 ? nullptr : abc.strings[m.name];
            for (const auto ns : f.namespaceSets[m.nsSet]) r.nss.push_back(abc.namespaces[ns]);
            break;
        case MultinameKind::MultinameL:
        case MultinameKind::MultinameLA:
            r.runtimeName = true;
            for (const auto ns : f.namespaceSets[m.nsSet]) r.nss.push_back(abc.namespaces[ns]);
            break;
        case MultinameKind::TypeName:
            // A type name keeps its base's text; resolveType switches to the base's namespaces.
            r.name = abc.strings[f.multinames[m.typeBase].name];
            break;
        }
        r.attribute = m.kind == MultinameKind::QNameA || m.kind == MultinameKind::RTQNameA || m.kind == MultinameKind::RTQNameLA ||
                      m.kind == MultinameKind::MultinameA || m.kind == MultinameKind::MultinameLA;
        abc.names.push_back(std::move(r));
    }
    // The tables are sized per file up front so that later code can index them by class,
    // multiname, body, script or method.
    abc.classes.assign(f.classes.size(), nullptr);
    abc.typeCache.assign(f.multinames.size(), nullptr);
    abc.verified.assign(f.bodies.size(), 0);
    abc.refusals.assign(f.bodies.size(), {});
    abc.scriptState.assign(f.scripts.size(), 0);
    abc.closures.assign(f.methods.size(), 0);
    // The block is stored before any script runs, because functions, bindings and definitions_
    // hold pointers to it.
    blocks_.push_back(std::move(loaded));
    // A block without scripts loads with no error and runs nothing.
    if (f.scripts.empty()) return {};
    return run([&] {
        for (std::size_t i = 0; i < f.scripts.size(); ++i) {
            Traits& traits = abc.traits.emplace_back();
            Object* global = newObject(&traits);
            abc.globals.push_back(global);
            auto scope = std::make_shared<std::vector<ScopeEntry>>(1, ScopeEntry{Value::object(global), false});
            buildTraits(abc, f.scripts[i].traits, traits, nullptr, scope);
            // The global object was made before its traits were built, so its slots are set here
            // from the finished defaults.
            global->slots = traits.slotDefaults;
            // try_emplace keeps the first definition of a key, so a name already defined by an
            // earlier script or block is not replaced.
            for (const auto& [key, binding] : traits.bindings) definitions_.try_emplace(key, &abc, i);
        }
        // Only the last script runs now, unless lazy is set; the others run when findDefinition
        // first needs one of their definitions.
        if (!lazy) runScript(abc, f.scripts.size() - 1);
    });
}

void Machine::runScript(LoadedAbc& abc, std::size_t script) {
    // Marked before executing, so a definition lookup made during the run does not start this
    // script again.
    abc.scriptState[script] = 1;
    Object* global = abc.globals[script];
    auto scope = std::make_shared<std::vector<ScopeEntry>>();
    execute(abc, abc.file->scripts[script].initializer, Value::object(global), {}, scope, nullptr);
}

// Resets the step budget on every call and returns the empty string on success. After a caught
// exception the depth is put back to its value at entry; an uncaught script value becomes text
// through toString, or through describe if that conversion throws too.
std::string Machine::run(const std::function<void()>& work) {
    stepsLeft_ = budget_.steps;
    const int depth = depth_;
    try {
        work();
        return {};
    } catch (const ScriptException& e) {
        depth_ = depth;
        std::string text;
        try {
            text = toString(e.value);
        } catch (...) {
            text = describe(e.value);
        }
        return "uncaught " + text;
    } catch (const ScriptAbort& a) {
        depth_ = depth;
        return a.reason;
    }
}

const Traits* Machine::activationTraits(LoadedAbc& abc, std::uint32_t body) {
    // Built once per body and cached; the traits live in the block's deque, whose elements keep
    // their address as it grows.
    auto& slot = abc.activations[body];
    if (slot == nullptr) {
        Traits& t = abc.traits.emplace_back();
        buildTraits(abc, abc.file->bodies[body].traits, t, nullptr, std::make_shared<std::vector<ScopeEntry>>());
        slot = &t;
    }
    return slot;
}

const Traits* Machine::catchTraits(LoadedAbc& abc, std::uint32_t body, std::uint32_t handler) {
    auto& slot = abc.catchScopes[{body, handler}];
    if (slot == nullptr) {
        Traits& t = abc.traits.emplace_back();
        const auto& h = abc.file->bodies[body].exceptions[handler];
        // The catch variable gets one untyped slot bound under every namespace of its name; a
        // handler without a variable gets empty traits.
        if (h.varName != 0) {
            const ResolvedName& r = abc.names[h.varName];
            Binding b;
            for (const int ns : r.nss) t.bindings[PropertyKey{ns, r.name}] = b;
            t.slotDefaults.emplace_back();
            t.slotTypes.push_back(SlotType::Any);
        }
        slot = &t;
    }
    return slot;
}

Value Machine::newClass(LoadedAbc& abc, std::uint32_t index, Value base, const ScopeChain& scope) {
    const auto& f = *abc.file;
    const auto& inst = f.instances[index];
    Class* baseClass = nullptr;
    // The base must be a class object or null or undefined; any other value throws.
    if (base.isObject() && base.o->kind == ObjectKind::Class) {
        baseClass = base.o->classData;
    } else if (!base.isNullish()) {
        throwError("VerifyError", "a class cannot extend " + describe(base));
    }
    Class& c = classes_.emplace_back();
    const auto& name = f.multinames[inst.name];
    const std::string& package = f.strings[f.namespaces[name.ns].name];
    // The class name is "package.Name", or just the local name in the empty package.
    c.name = package.empty() ? f.strings[name.name] : package + "." + f.strings[name.name];
    c.base = baseClass;
    c.sealed = (inst.flags & swf::abc::instance_flags::Sealed) != 0;
    c.isInterface = (inst.flags & swf::abc::instance_flags::Interface) != 0;
    if (baseClass != nullptr) {
        // Inherited bindings, slot layout, kind and interfaces are copied first; buildTraits then
        // appends this class's own slots after the base slots.
        c.instanceTraits = baseClass->instanceTraits;
        c.instanceKind = baseClass->instanceKind;
        c.interfaces = baseClass->interfaces;
    }
    if (inst.protectedNs != 0) {
        c.protectedNs = abc.namespaces[inst.protectedNs];
        // Code of the class names inherited protected members by its own protected namespace.
        if (baseClass != nullptr && baseClass->protectedNs >= 0) {
            std::vector<std::pair<PropertyKey, Binding>> inherited;
            for (const auto& [key, b] : c.instanceTraits.bindings) {
                if (key.ns == baseClass->protectedNs) inherited.emplace_back(PropertyKey{c.protectedNs, key.name}, b);
            }
            for (auto& [key, b] : inherited) c.instanceTraits.bindings[key] = b;
        }
    }
    Object* co = newObject(&c.classTraits);
    co->kind = ObjectKind::Class;
    co->classData = &c;
    co->cls = classClass_;
    co->proto = classClass_->prototype;
    co->dynamic = false;
    c.object = co;
    c.prototype = newObject(objectClass_);
    // The prototype chain follows the class chain and ends at Object's prototype.
    c.prototype->proto = baseClass != nullptr ? baseClass->prototype : objectClass_->prototype;
    // The class scope is the given chain copied, plus the class object on top.
    auto chain = std::make_shared<std::vector<ScopeEntry>>(*scope);
    chain->push_back(ScopeEntry{Value::object(co), false});
    c.scope = chain;
    buildTraits(abc, inst.traits, c.instanceTraits, &c, c.scope);
    // The dispatch table starts as the base's, so ids that this class does not override keep the
    // inherited methods.
    if (baseClass != nullptr) c.dispatch = baseClass->dispatch;
    for (const auto& t : inst.traits) {
        using swf::abc::TraitKind;
        if ((t.kind != TraitKind::Method && t.kind != TraitKind::Getter && t.kind != TraitKind::Setter) || t.slotId == 0) continue;
        // Ids index a table; one far past the methods there are is not worth a table.
        if (t.slotId > inst.traits.size() + c.dispatch.size() + 64) continue;
        if (t.slotId >= c.dispatch.size()) c.dispatch.resize(t.slotId + 1);
        c.dispatch[t.slotId] = MethodRef{&abc, t.index, nullptr, &c, c.scope};
    }
    buildTraits(abc, f.classes[index].traits, c.classTraits, &c, c.scope);
    co->slots = c.classTraits.slotDefaults;
    // Interfaces that do not resolve are skipped. After each one is added, the class's public
    // members are bound again under the interfaces' member keys.
    for (const auto interfaceName : inst.interfaces) {
        Class* iface = resolveType(abc, interfaceName);
        if (iface == nullptr) continue;
        c.interfaces.push_back(iface);
        for (Class* i : iface->interfaces) c.interfaces.push_back(i);
        // Calls through the interface name its namespace; the class answers with its public member.
        for (const Class* i : c.interfaces) {
            for (const auto& [key, b] : i->instanceTraits.bindings) {
                const auto own = c.instanceTraits.bindings.find(PropertyKey{publicNs_, key.name});
                if (own != c.instanceTraits.bindings.end()) c.instanceTraits.bindings[key] = own->second;
            }
        }
    }
    // The initializer reference and the classes entry are set before the static initializer runs,
    // so that code may already construct the class.
    c.init = MethodRef{&abc, inst.initializer, nullptr, &c, c.scope};
    abc.classes[index] = &c;
    execute(abc, f.classes[index].initializer, Value::object(co), {}, c.scope, &c);
    return Value::object(co);
}

// ---------------------------------------------------------------- for ... in

// Enumeration walks the array elements, then the dynamic properties, then a Dictionary's
// object keys; index i (from 1) names entry i - 1 of that sequence.
std::int32_t Machine::nextIndex(Object* o, std::int32_t index) {
    // Returns the 1-based index of the next live entry at or after 0-based position index, or 0
    // when none is left. For elements [a, undefined, c] and no other entries, index 0 gives 1,
    // index 1 gives 3 since the hole is skipped, and index 3 gives 0. Positions stop below
    // 0x7fffffff so the result fits in int32.
    if (isProxy(o)) return proxyNextIndex(*this, Value::object(o), index);
    const std::size_t elements = o->elements.size();
    const std::size_t props = o->props.size();
    const std::size_t total = elements + props + o->keyed.size();
    for (std::size_t i = index < 0 ? 0 : static_cast<std::size_t>(index); i < total && i < 0x7fffffff; ++i) {
        if (i < elements ? !o->elements[i].isUndefined()
            : i < elements + props ? o->props[i - elements].first != nullptr
                                   : o->keyed[i - elements - props].first.isObject()) {
            return static_cast<std::int32_t>(i + 1);
        }
    }
    return 0;
}

Value Machine::nextName(Object* o, std::int32_t index) {
    if (isProxy(o)) return proxyNextName(*this, Value::object(o), index);
    // Array positions name themselves as ints, dynamic properties as their interned name and
    // Dictionary entries as their key; deleted entries and indexes of 0 or less give undefined.
    if (index <= 0) return Value();
    const auto i = static_cast<std::size_t>(index - 1);
    const std::size_t elements = o->elements.size();
    const std::size_t props = o->props.size();
    if (i < elements) return Value::integer(static_cast<std::int32_t>(i));
    if (i < elements + props) return o->props[i - elements].first != nullptr ? Value::string(o->props[i - elements].first) : Value();
    return i - elements - props < o->keyed.size() ? o->keyed[i - elements - props].first : Value();
}

Value Machine::nextValue(Object* o, std::int32_t index) {
    if (isProxy(o)) return proxyNextValue(*this, Value::object(o), index);
    // Uses the same positions as nextName; an index of 0 or less, or past the end, gives
    // undefined.
    if (index <= 0) return Value();
    const auto i = static_cast<std::size_t>(index - 1);
    const std::size_t elements = o->elements.size();
    const std::size_t props = o->props.size();
    if (i < elements) return o->elements[i];
    if (i < elements + props) return o->props[i - elements].second;
    return i - elements - props < o->keyed.size() ? o->keyed[i - elements - props].second : Value();
}

}  // namespace lumigrab::player::avm2
