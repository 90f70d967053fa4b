// An ActionScript 3 byte code block (the body of DoABC) read into plain values. Every pool
// keeps entry 0 as a placeholder, so that the indexes in the byte code index the vectors
// directly; index 0 means "any" or "none" where the format gives it a meaning.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace lumigrab::swf::abc {

enum class NamespaceKind : std::uint8_t {
    Namespace = 0x08,
    Package = 0x16,
    PackageInternal = 0x17,
    Protected = 0x18,
    Explicit = 0x19,
    StaticProtected = 0x1a,
    Private = 0x05,
};

struct Namespace {
    NamespaceKind kind = NamespaceKind::Namespace;
    std::uint32_t name = 0;  // string
};

enum class MultinameKind : std::uint8_t {
    QName = 0x07,
    QNameA = 0x0d,
    RTQName = 0x0f,
    RTQNameA = 0x10,
    RTQNameL = 0x11,
    RTQNameLA = 0x12,
    Multiname = 0x09,
    MultinameA = 0x0e,
    MultinameL = 0x1b,
    MultinameLA = 0x1c,
    TypeName = 0x1d,
};

struct Multiname {
    MultinameKind kind = MultinameKind::QName;
    std::uint32_t ns = 0;     // namespace, QName kinds
    std::uint32_t name = 0;   // string, QName, RTQName and Multiname kinds
    std::uint32_t nsSet = 0;  // namespace set, Multiname kinds
    std::uint32_t typeBase = 0;                // multiname, TypeName
    std::vector<std::uint32_t> typeParameters;  // multinames, TypeName
};

// Where the value of an optional parameter or a slot comes from.
enum class ConstantKind : std::uint8_t {
    Undefined = 0x00,
    Int = 0x03,
    UInt = 0x04,
    Double = 0x06,
    Utf8 = 0x01,
    True = 0x0b,
    False = 0x0a,
    Null = 0x0c,
    Namespace = 0x08,
    PackageNamespace = 0x16,
    PackageInternalNs = 0x17,
    ProtectedNamespace = 0x18,
    ExplicitNamespace = 0x19,
    StaticProtectedNs = 0x1a,
    PrivateNs = 0x05,
};

struct Constant {
    ConstantKind kind = ConstantKind::Undefined;
    std::uint32_t index = 0;  // into the pool the kind names
};

namespace method_flags {
inline constexpr std::uint8_t NeedArguments = 0x01;
inline constexpr std::uint8_t NeedActivation = 0x02;
inline constexpr std::uint8_t NeedRest = 0x04;
inline constexpr std::uint8_t HasOptional = 0x08;
inline constexpr std::uint8_t SetDxns = 0x40;
inline constexpr std::uint8_t HasParamNames = 0x80;
}  // namespace method_flags

struct Method {
    std::vector<std::uint32_t> parameterTypes;  // multinames, 0 for any
    std::uint32_t returnType = 0;               // multiname
    std::uint32_t name = 0;                     // string
    std::uint8_t flags = 0;
    std::vector<Constant> optionals;  // for the last parameters
    std::vector<std::uint32_t> parameterNames;  // strings
    std::int32_t body = -1;  // index in AbcFile::bodies, -1 for a native method or none
};

struct Metadata {
    std::uint32_t name = 0;  // string
    struct Item {
        std::uint32_t key = 0;  // string, 0 for a value without key
        std::uint32_t value = 0;
    };
    std::vector<Item> items;
};

enum class TraitKind : std::uint8_t { Slot = 0, Method = 1, Getter = 2, Setter = 3, Class = 4, Function = 5, Const = 6 };

namespace trait_attributes {
inline constexpr std::uint8_t Final = 0x1;
inline constexpr std::uint8_t Override = 0x2;
inline constexpr std::uint8_t Metadata = 0x4;
}  // namespace trait_attributes

struct Trait {
    std::uint32_t name = 0;  // multiname, a QName
    TraitKind kind = TraitKind::Slot;
    std::uint8_t attributes = 0;
    std::uint32_t slotId = 0;    // slot, const, class, function; also the disp_id of methods
    std::uint32_t typeName = 0;  // multiname, slot and const
    Constant value;              // slot and const
    std::uint32_t index = 0;     // class for Class, method for Method/Getter/Setter/Function
    std::vector<std::uint32_t> metadata;
};

namespace instance_flags {
inline constexpr std::uint8_t Sealed = 0x01;
inline constexpr std::uint8_t Final = 0x02;
inline constexpr std::uint8_t Interface = 0x04;
inline constexpr std::uint8_t ProtectedNs = 0x08;
}  // namespace instance_flags

struct Instance {
    std::uint32_t name = 0;       // multiname, a QName
    std::uint32_t superName = 0;  // multiname, 0 for none
    std::uint8_t flags = 0;
    std::uint32_t protectedNs = 0;  // namespace
    std::vector<std::uint32_t> interfaces;  // multinames
    std::uint32_t initializer = 0;          // method
    std::vector<Trait> traits;
};

struct Class {
    std::uint32_t initializer = 0;  // method
    std::vector<Trait> traits;
};

struct Script {
    std::uint32_t initializer = 0;  // method
    std::vector<Trait> traits;
};

struct ExceptionHandler {
    std::uint32_t from = 0;  // byte offsets in the body's code
    std::uint32_t to = 0;
    std::uint32_t target = 0;
    std::uint32_t type = 0;     // multiname, 0 catches everything
    std::uint32_t varName = 0;  // multiname
};

struct MethodBody {
    std::uint32_t method = 0;
    std::uint32_t maxStack = 0;
    std::uint32_t localCount = 0;
    std::uint32_t initScopeDepth = 0;
    std::uint32_t maxScopeDepth = 0;
    std::vector<std::uint8_t> code;
    std::vector<ExceptionHandler> exceptions;
    std::vector<Trait> traits;  // of the activation object
};

struct AbcFile {
    std::uint16_t minorVersion = 0;
    std::uint16_t majorVersion = 0;
    std::vector<std::int32_t> ints{0};
    std::vector<std::uint32_t> uints{0};
    std::vector<double> doubles{std::numeric_limits<double>::quiet_NaN()};
    std::vector<std::string> strings{""};
    std::vector<Namespace> namespaces{Namespace{}};
    std::vector<std::vector<std::uint32_t>> namespaceSets{{}};
    std::vector<Multiname> multinames{Multiname{}};
    std::vector<Method> methods;
    std::vector<Metadata> metadata;
    std::vector<Instance> instances;
    std::vector<Class> classes;  // one per instance, the same index
    std::vector<Script> scripts;
    std::vector<MethodBody> bodies;
};

// Reads a whole block; `what` names it in error messages. A block with any index or length
// out of range throws swf::ParseError naming the block and the part that is wrong.
AbcFile readAbc(std::span<const std::uint8_t> data, const std::string& what);

// DoABC and DoABC2 tags as a movie keeps them.
// DoABC2 flag: the block's scripts run only when a name they define is first looked up.
inline constexpr std::uint32_t kLazyInitialize = 1;

struct AbcTag {
    int frame = 0;             // of the main timeline
    std::uint32_t flags = 0;   // kLazyInitialize
    std::string name;
    std::shared_ptr<const AbcFile> abc;
};

// SymbolClass: a character linked to a class by its qualified name; id 0 is the main timeline.
struct SymbolClass {
    std::uint16_t characterId = 0;
    std::string className;
};

}  // namespace lumigrab::swf::abc
