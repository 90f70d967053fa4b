/*
 * Builds describeType's XML and getQualifiedSuperclassName's answer by walking a Class's base
 * chain, interfaces and public trait bindings, with byte code method signatures giving return and
 * parameter types. It also installs flash.utils.Proxy, whose nine methods sit in the proxy
 * namespace and throw error 2088 until a subclass overrides them. The exported proxy functions
 * turn a looked-up name into a QName, or pass an index, and call the object's proxy-namespace
 * method of the matching role. Because the Proxy defaults are bound outside the public namespace,
 * membersXml leaves them out of describeType output.
 */
#include "reflection.h"

#include "byte_array.h"

#include <algorithm>
#include <string>
#include <vector>

namespace lumigrab::player::avm2 {

namespace {

constexpr std::string_view kProxyNamespace = "http://www.adobe.com/2006/actionscript/flash/proxy";

// An index past the end reads as undefined.
Value arg(std::span<const Value> args, std::size_t i) { return i < args.size() ? args[i] : Value(); }

// "flash.utils.Dictionary" as players print it: "flash.utils::Dictionary".
std::string printed(std::string name) {
    // Only the last dot is replaced, and a name already holding "::" is kept. A name with no dot,
    // such as "Object", comes back unchanged.
    if (const auto dot = name.rfind('.'); dot != std::string::npos && name.find("::") == std::string::npos) {
        name = name.substr(0, dot) + "::" + name.substr(dot + 1);
    }
    return name;
}

// Escapes &, < and " for attribute values. '>' and apostrophes pass through, since every attribute
// here is written in double quotes.
std::string escaped(std::string_view s) {
    std::string out;
    for (const char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// A type multiname of a loaded block, printed; "*" for none.
std::string typeName(const LoadedAbc& abc, std::uint32_t multiname) {
    // Index 0, an index out of range, or an unresolved name all print as "*".
    if (multiname == 0 || multiname >= abc.file->multinames.size()) return "*";
    const auto& m = abc.file->multinames[multiname];
    const ResolvedName& r = abc.names[multiname];
    if (r.name == nullptr) return "*";
    // A QName in a non-empty package namespace prints as package::local, for example
    // "flash.display::Sprite". Every other kind prints just the local name.
    if (m.kind == swf::abc::MultinameKind::QName && m.ns < abc.file->namespaces.size()) {
        const std::string& package = abc.file->strings[abc.file->namespaces[m.ns].name];
        if (!package.empty()) return package + "::" + *r.name;
    }
    return *r.name;
}

std::string slotTypeName(SlotType t) {
    switch (t) {
    case SlotType::Int: return "int";
    case SlotType::Uint: return "uint";
    case SlotType::Number: return "Number";
    case SlotType::String: return "String";
    case SlotType::Boolean: return "Boolean";
    case SlotType::Object: return "Object";
    // Any, and any kind not listed, falls through to "*".
    case SlotType::Any: break;
    }
    return "*";
}

std::string methodXml(const std::string& tag, const std::string& name, const MethodRef& m, const std::string& declaredBy) {
    std::string out = "<" + tag + " name=\"" + escaped(name) + "\" declaredBy=\"" + escaped(declaredBy) + "\"";
    // A native method, with no byte code behind it, gets returnType "*" and no parameter children.
    if (m.abc == nullptr || m.method >= m.abc->file->methods.size()) return out + " returnType=\"*\"/>";
    const auto& method = m.abc->file->methods[m.method];
    out += " returnType=\"" + escaped(typeName(*m.abc, method.returnType)) + "\"";
    if (method.parameterTypes.empty()) return out + "/>";
    out += ">";
    // Optional parameters are the trailing ones. With three parameters and one optional, required
    // is 2, so parameter index 3 is marked optional="true". Indices count from 1.
    const std::size_t required = method.parameterTypes.size() - method.optionals.size();
    for (std::size_t i = 0; i < method.parameterTypes.size(); ++i) {
        out += "<parameter index=\"" + std::to_string(i + 1) + "\" type=\"" + escaped(typeName(*m.abc, method.parameterTypes[i])) +
               "\" optional=\"" + (i >= required ? "true" : "false") + "\"/>";
    }
    return out + "</" + tag + ">";
}

// The public members of one set of traits, sorted by name so that the result is stable.
std::string membersXml(Machine& vm, const Traits& traits, const Class* owner) {
    std::vector<std::pair<std::string, std::string>> members;
    const std::string ownerName = owner != nullptr ? printed(owner->name) : "Object";
    for (const auto& [key, b] : traits.bindings) {
        // Only public bindings with a static name are listed; other namespaces, including the
        // proxy namespace, are skipped.
        if (key.ns != vm.publicNs() || key.name == nullptr) continue;
        const std::string& name = *key.name;
        std::string declaredBy = ownerName;
        switch (b.kind) {
        case Binding::Kind::Slot: {
            const std::string type = b.slot < traits.slotTypes.size() ? slotTypeName(traits.slotTypes[b.slot]) : "*";
            // A const slot prints as constant, any other slot as variable, with the type from the
            // traits' slot types, or "*" when the slot has none.
            members.emplace_back(name, std::string("<") + (b.isConst ? "constant" : "variable") + " name=\"" + escaped(name) +
                                           "\" type=\"" + type + "\"/>");
            break;
        }
        case Binding::Kind::Method:
            // declaredBy is the class that holds the method when it is known, otherwise the class
            // being described.
            if (b.method.home != nullptr) declaredBy = printed(b.method.home->name);
            members.emplace_back(name, methodXml("method", name, b.method, declaredBy));
            break;
        case Binding::Kind::Accessor: {
            // The type comes from the getter's return type only, so a write-only accessor prints
            // type "*". Access is readwrite when both halves exist, readonly with only a getter,
            // and writeonly otherwise.
            const MethodRef& m = b.getter ? b.getter : b.setter;
            if (m.home != nullptr) declaredBy = printed(m.home->name);
            std::string type = "*";
            if (b.getter && b.getter.abc != nullptr) type = typeName(*b.getter.abc, b.getter.abc->file->methods[b.getter.method].returnType);
            const char* access = b.getter && b.setter ? "readwrite" : b.getter ? "readonly" : "writeonly";
            members.emplace_back(name, "<accessor name=\"" + escaped(name) + "\" access=\"" + access + "\" type=\"" + escaped(type) +
                                           "\" declaredBy=\"" + escaped(declaredBy) + "\"/>");
            break;
        }
        }
    }
    // Sorting the (name, xml) pairs makes the output order independent of the bindings map's
    // order.
    std::ranges::sort(members);
    std::string out;
    for (const auto& [name, xml] : members) out += xml;
    return out;
}

std::string ancestryXml(const Class* c) {
    std::string out;
    // The extendsClass entries run from the nearest base up to the root, then come the interfaces
    // listed on c itself. A null c gives an empty string.
    for (const Class* b = c != nullptr ? c->base : nullptr; b != nullptr; b = b->base) out += "<extendsClass type=\"" + escaped(printed(b->name)) + "\"/>";
    for (const Class* i : c != nullptr ? c->interfaces : std::vector<Class*>{}) out += "<implementsInterface type=\"" + escaped(printed(i->name)) + "\"/>";
    return out;
}

// Primitives map to their builtin class by type. Undefined, null and any other type give nullptr,
// which callers print as "Object".
Class* classOfValue(Machine& vm, Value v) {
    if (v.isObject()) return v.o->cls;
    switch (v.type) {
    case Type::Int: return vm.builtin("int");
    case Type::Number: return vm.builtin("Number");
    case Type::String: return vm.builtin("String");
    case Type::Boolean: return vm.builtin("Boolean");
    default: return nullptr;
    }
}

Value describeType(Machine& vm, Value, std::span<const Value> args) {
    const Value v = arg(args, 0);
    std::string xml;
    // A class object is described as a static Class: its statics come from classTraits, and its
    // instance side goes in a factory element with the instance ancestry and members.
    if (v.isObject() && v.o->kind == ObjectKind::Class) {
        const Class* c = v.o->classData;
        xml = "<type name=\"" + escaped(printed(c->name)) + "\" base=\"Class\" isDynamic=\"true\" isFinal=\"true\" isStatic=\"true\">";
        xml += "<extendsClass type=\"Class\"/><extendsClass type=\"Object\"/>";
        xml += membersXml(vm, c->classTraits, c);
        xml += "<factory type=\"" + escaped(printed(c->name)) + "\">" + ancestryXml(c) + membersXml(vm, c->instanceTraits, c) + "</factory></type>";
    } else if (v.isNullish()) {
        // undefined and null get a childless type element named "void" and "null".
        xml = std::string("<type name=\"") + (v.isUndefined() ? "void" : "null") + "\" isDynamic=\"false\" isFinal=\"true\" isStatic=\"false\"/>";
    } else {
        const Class* c = classOfValue(vm, v);
        const std::string name = c != nullptr ? printed(c->name) : "Object";
        // Only objects can be dynamic; primitives always report isDynamic="false".
        const bool dynamic = v.isObject() && v.o->dynamic;
        xml = "<type name=\"" + escaped(name) + "\"";
        if (c != nullptr && c->base != nullptr) xml += " base=\"" + escaped(printed(c->base->name)) + "\"";
        xml += std::string(" isDynamic=\"") + (dynamic ? "true" : "false") + "\" isFinal=\"false\" isStatic=\"false\">";
        xml += ancestryXml(c);
        if (c != nullptr) xml += membersXml(vm, c->instanceTraits, c);
        xml += "</type>";
    }
    const Value text = vm.str(xml);
    // The finished text is parsed by constructing an XML object from it, so callers get XML, not a
    // string.
    return vm.construct(vm.definition("XML"), std::span(&text, 1));
}

Value qualifiedSuperclassName(Machine& vm, Value, std::span<const Value> args) {
    const Value v = arg(args, 0);
    // For a class object this is the class's own base; for any other value it is the base of the
    // value's class. It is null when there is no class or no base, for example for Object.
    const Class* c = v.isObject() && v.o->kind == ObjectKind::Class ? v.o->classData : classOfValue(vm, v);
    if (c == nullptr || c->base == nullptr) return Value::null();
    return vm.str(printed(c->base->name));
}

// ---------------------------------------------------------------- Proxy

Value notImplemented(Machine& vm, const char* method) {
    // Throws IllegalOperationError with code 2088 and names the unimplemented method in the
    // message.
    throwCoded(vm, "flash.errors.IllegalOperationError", 2088,
               std::string("Error #2088: The Proxy class does not implement ") + method + ". It must be overridden by a subclass.");
}

template <int Which>
Value proxyDefault(Machine& vm, Value, std::span<const Value>) {
    // Which indexes this table, so proxyDefault<3> reports hasProperty. The order must match the
    // table in installReflection.
    static constexpr const char* names[] = {"getProperty", "setProperty", "callProperty", "hasProperty", "deleteProperty",
                                            "getDescendants", "nextNameIndex", "nextName", "nextValue"};
    return notImplemented(vm, names[Which]);
}

Value callProxy(Machine& vm, Value object, const char* method, std::span<const Value> args) {
    // The method is looked up on the object in the proxy namespace, so a subclass override is
    // found before the default that throws.
    const Value f = vm.getProperty(object, vm.namespaceId(0, std::string(kProxyNamespace)), vm.intern(method));
    return vm.call(f, object, args);
}

// The name a proxy method receives: a QName of the looked-up name's namespace and local name.
Value qnameOf(Machine& vm, const Machine::Name& name) {
    std::string local;
    // The local name is the static name if there is one, otherwise the runtime name converted to a
    // string.
    if (name.name != nullptr) local = *name.name;
    else if (name.hasRuntime) local = vm.toString(name.runtime);
    std::string uri;
    // The URI is taken only when the name carries exactly one namespace. A set of two or more
    // gives the QName an empty URI.
    if (name.nss.size() == 1) uri = vm.namespaceUri(name.nss[0]).value_or("");
    const Value args[] = {vm.str(uri), vm.str(local)};
    return vm.construct(vm.definition("QName"), args);
}

}  // namespace

Value proxyGet(Machine& vm, Value object, const Machine::Name& name) {
    const Value n = qnameOf(vm, name);
    return callProxy(vm, object, "getProperty", std::span(&n, 1));
}

void proxySet(Machine& vm, Value object, const Machine::Name& name, Value v) {
    const Value args[] = {qnameOf(vm, name), v};
    callProxy(vm, object, "setProperty", args);
}

bool proxyHas(Machine& vm, Value object, const Machine::Name& name) {
    const Value n = qnameOf(vm, name);
    // Whatever the override returns goes through toBoolean, so any truthy value counts as present
    // or deleted.
    return toBoolean(callProxy(vm, object, "hasProperty", std::span(&n, 1)));
}

bool proxyDelete(Machine& vm, Value object, const Machine::Name& name) {
    const Value n = qnameOf(vm, name);
    return toBoolean(callProxy(vm, object, "deleteProperty", std::span(&n, 1)));
}

Value proxyCall(Machine& vm, Value object, const Machine::Name& name, std::span<const Value> args) {
    // The QName goes first, then the caller's arguments in their original order.
    std::vector<Value> all{qnameOf(vm, name)};
    all.insert(all.end(), args.begin(), args.end());
    return callProxy(vm, object, "callProperty", all);
}

Value proxyDescendants(Machine& vm, Value object, const Machine::Name& name) {
    const Value n = qnameOf(vm, name);
    return callProxy(vm, object, "getDescendants", std::span(&n, 1));
}

std::int32_t proxyNextIndex(Machine& vm, Value object, std::int32_t index) {
    const Value i = Value::integer(index);
    // The override's result is converted to int32, which is what the enumeration caller receives
    // as the next index.
    return vm.toInt32(callProxy(vm, object, "nextNameIndex", std::span(&i, 1)));
}

Value proxyNextName(Machine& vm, Value object, std::int32_t index) {
    const Value i = Value::integer(index);
    return callProxy(vm, object, "nextName", std::span(&i, 1));
}

Value proxyNextValue(Machine& vm, Value object, std::int32_t index) {
    const Value i = Value::integer(index);
    return callProxy(vm, object, "nextValue", std::span(&i, 1));
}

void installReflection(Machine& vm) {
    vm.defineGlobal("flash.utils", "describeType", Value::object(vm.newFunction(describeType)));
    vm.defineGlobal("flash.utils", "getQualifiedSuperclassName", Value::object(vm.newFunction(qualifiedSuperclassName)));

    Class* proxy = vm.defineClass("flash.utils.Proxy", vm.objectClass(), nullptr);
    // Instances of Proxy and its subclasses are created with the Proxy object kind.
    proxy->instanceKind = ObjectKind::Proxy;
    const int ns = vm.namespaceId(0, std::string(kProxyNamespace));
    const std::pair<const char*, NativeFn> methods[] = {
        {"getProperty", proxyDefault<0>}, {"setProperty", proxyDefault<1>}, {"callProperty", proxyDefault<2>},
        {"hasProperty", proxyDefault<3>}, {"deleteProperty", proxyDefault<4>}, {"getDescendants", proxyDefault<5>},
        {"nextNameIndex", proxyDefault<6>}, {"nextName", proxyDefault<7>}, {"nextValue", proxyDefault<8>},
    };
    // Each default is bound in instanceTraits under the proxy namespace, not the public one, by
    // writing the binding directly. It has no byte code behind it and no home class.
    for (const auto& [name, fn] : methods) {
        Binding b;
        b.kind = Binding::Kind::Method;
        b.method.native = fn;
        proxy->instanceTraits.bindings[PropertyKey{ns, vm.intern(name)}] = b;
    }
    const Value uri = vm.str(std::string(kProxyNamespace));
    // flash_proxy is a Namespace object built from the same URI string that names the namespace
    // used for the bindings above.
    vm.defineGlobal("flash.utils", "flash_proxy", vm.construct(vm.definition("Namespace"), std::span(&uri, 1)));
}

}  // namespace lumigrab::player::avm2
