/*
 * Parses an ActionScript byte code block into an AbcFile, in the order the format stores it:
 * version, constant pools, methods, metadata, instances and then their classes, scripts, method
 * bodies, and finally no bytes may be left. Each index is checked against a pool or count that was
 * read earlier, so this order is what makes the checks possible; only type-name multinames, which
 * may point forward, wait until their pool is whole. part_ names the section being read, and
 * read() appends it to any ParseError. readAbcTag and readSymbolClasses read the tags that carry
 * such a block or link classes to characters.
 */
#include "abc_reader.h"

#include "swf/bit_reader.h"

#include <bit>
#include <cstring>
#include <utility>

namespace lumigrab::swf::abc {
namespace {

class AbcReader {
public:
    AbcReader(std::span<const std::uint8_t> data, const std::string& what) : in_(data, what), what_(what) {}

    AbcFile read() {
        try {
            readAll();
        } catch (const ParseError& e) {
            // Every ParseError raised inside readAll ends up with the section appended, e.g. "(in
            // method 3)"; messages from fail() already begin with what_.
            throw ParseError(std::string(e.what()) + " (in " + part_ + ")");
        }
        return std::move(abc_);
    }

private:
    [[noreturn]] void fail(const std::string& message) const {
        throw ParseError(what_ + ": " + message);
    }

    // Variable-length integers of one to five bytes, seven bits each, low bits first.
    std::uint32_t u32() {
        std::uint32_t v = 0;
        // Shifts 0, 7, 14, 21 and 28: only the low four bits of a fifth byte fit in 32 bits. For
        // example, 0x96 0x01 gives 0x16 | 0x01 << 7 = 150.
        for (unsigned shift = 0; shift < 35; shift += 7) {
            const std::uint8_t b = in_.u8();
            v |= static_cast<std::uint32_t>(b & 0x7f) << shift;
            if ((b & 0x80) == 0) {
                return v;
            }
        }
        // Reached after five bytes even when the fifth still has its high bit set; no sixth byte
        // is read.
        return v;
    }
    std::uint32_t u30() {
        const std::uint32_t v = u32();
        // Same encoding as u32, but values of 2^30 or more fail.
        if (v >= (1U << 30)) {
            fail("number out of range");
        }
        return v;
    }
    std::int32_t s32() {
        // The sign is in the last byte's highest used bit.
        std::uint32_t v = 0;
        unsigned shift = 0;
        while (true) {
            const std::uint8_t b = in_.u8();
            v |= static_cast<std::uint32_t>(b & 0x7f) << shift;
            shift += 7;
            // Stops at the first byte without the high bit, or after five bytes whatever the fifth
            // holds.
            if ((b & 0x80) == 0 || shift >= 35) {
                break;
            }
        }
        // For example, the single byte 0x7F gives v = 0x7F with shift 7; bit 6 is set, so v
        // becomes 0xFFFFFFFF, which is -1. After five bytes shift is 35, and the 32 bits are taken
        // as they are.
        if (shift < 32 && (v & (1U << (shift - 1))) != 0) {
            v |= ~0U << shift;
        }
        return static_cast<std::int32_t>(v);
    }
    // A count of entries of at least one byte each: larger than the bytes left is damage.
    std::uint32_t count() {
        const std::uint32_t n = u30();
        // Guards the resize calls that follow, so a damaged count cannot ask for a vector larger
        // than the data could ever fill.
        if (n > in_.remaining()) {
            fail("count " + std::to_string(n) + " larger than the data left");
        }
        return n;
    }
    // A pool count stores its size with entry 0 included, or 0 for an empty pool.
    std::uint32_t poolCount() {
        const std::uint32_t n = count();
        // A stored 3 reads two entries, making three with the placeholder; a stored 0 or 1 reads
        // none.
        return n == 0 ? 0 : n - 1;
    }
    std::uint32_t index(std::size_t size, const char* pool, bool zeroAllowed = true) {
        const std::uint32_t i = u30();
        check(i, size, pool, zeroAllowed);
        return i;
    }
    void check(std::uint32_t i, std::size_t size, const char* pool, bool zeroAllowed = true) const {
        // Valid when below size; 0 fails only where the caller passes zeroAllowed as false, for
        // references that must name a real entry.
        if (i >= size || (i == 0 && !zeroAllowed)) {
            fail(std::string(pool) + " index " + std::to_string(i) + " out of range (" + std::to_string(size) +
                 " entries)");
        }
    }
    std::uint32_t string() { return index(abc_.strings.size(), "string"); }
    std::uint32_t multiname(bool zeroAllowed = true) {
        return index(abc_.multinames.size(), "multiname", zeroAllowed);
    }
    // Checked against methodCount_, which readMethods sets; methods have no placeholder, so 0
    // names the first method.
    std::uint32_t method() { return index(methodCount_, "method"); }

    void readAll() {
        part_ = "header";
        abc_.minorVersion = in_.u16();
        abc_.majorVersion = in_.u16();
        readConstants();
        readMethods();
        // Read before any trait list, because traits check their metadata indexes against this
        // pool.
        part_ = "metadata";
        abc_.metadata.resize(count());
        for (auto& m : abc_.metadata) {
            m.name = string();
            m.items.resize(count());
            // Compilers write every key first, then every value.
            for (auto& item : m.items) item.key = string();
            for (auto& item : m.items) item.value = string();
        }
        part_ = "classes";
        const std::uint32_t classCount = count();
        // Stored before the instances are read, because Class traits inside instance traits are
        // checked against it while abc_.classes is still empty.
        classCount_ = classCount;
        abc_.instances.resize(classCount);
        for (std::uint32_t i = 0; i < classCount; ++i) {
            part_ = "instance " + std::to_string(i);
            readInstance(abc_.instances[i]);
        }
        // Class records follow all instance records and pair with them by index, so their count is
        // not stored a second time.
        abc_.classes.resize(classCount);
        for (std::uint32_t i = 0; i < classCount; ++i) {
            part_ = "class " + std::to_string(i);
            abc_.classes[i].initializer = method();
            readTraits(abc_.classes[i].traits);
        }
        part_ = "scripts";
        abc_.scripts.resize(count());
        for (std::size_t i = 0; i < abc_.scripts.size(); ++i) {
            part_ = "script " + std::to_string(i);
            abc_.scripts[i].initializer = method();
            readTraits(abc_.scripts[i].traits);
        }
        part_ = "method bodies";
        abc_.bodies.resize(count());
        for (std::size_t i = 0; i < abc_.bodies.size(); ++i) {
            part_ = "method body " + std::to_string(i);
            // Passing the position lets readBody point the method at this body.
            readBody(abc_.bodies[i], static_cast<std::int32_t>(i));
        }
        part_ = "end";
        // Trailing bytes fail even when everything before them is well formed.
        if (!in_.atEnd()) {
            fail(std::to_string(in_.remaining()) + " bytes after the last method body");
        }
    }

    void readConstants() {
        part_ = "integer pool";
        for (std::uint32_t n = poolCount(); n > 0; --n) abc_.ints.push_back(s32());
        part_ = "unsigned integer pool";
        // Read with u32 rather than u30, so the full 32-bit range is accepted.
        for (std::uint32_t n = poolCount(); n > 0; --n) abc_.uints.push_back(u32());
        part_ = "double pool";
        for (std::uint32_t n = poolCount(); n > 0; --n) {
            const auto bytes = in_.bytes(8);
            std::uint64_t bits = 0;
            // The bytes are little-endian: the loop starts at byte 7, so that byte ends up most
            // significant, e.g. 00 00 00 00 00 00 F0 3F gives the bits 0x3FF0000000000000.
            for (int i = 7; i >= 0; --i) bits = bits << 8 | bytes[static_cast<std::size_t>(i)];
            abc_.doubles.push_back(std::bit_cast<double>(bits));
        }
        part_ = "string pool";
        for (std::uint32_t n = poolCount(); n > 0; --n) {
            // Each string is length-prefixed and copied byte for byte, without decoding.
            const auto bytes = in_.bytes(u30());
            abc_.strings.emplace_back(bytes.begin(), bytes.end());
        }
        part_ = "namespace pool";
        for (std::uint32_t n = poolCount(); n > 0; --n) {
            Namespace ns;
            const std::uint8_t kind = in_.u8();
            switch (kind) {
            case 0x08: case 0x16: case 0x17: case 0x18: case 0x19: case 0x1a: case 0x05:
                // The cast happens only after the kind has matched one of the listed values, so
                // ns.kind never holds a value outside the enum.
                ns.kind = static_cast<NamespaceKind>(kind);
                break;
            default: fail("unknown namespace kind " + std::to_string(kind));
            }
            // The name may be 0, since string() allows it.
            ns.name = string();
            abc_.namespaces.push_back(ns);
        }
        part_ = "namespace set pool";
        for (std::uint32_t n = poolCount(); n > 0; --n) {
            std::vector<std::uint32_t> set(count());
            // Members must name real namespaces: index 0 fails.
            for (auto& ns : set) ns = index(abc_.namespaces.size(), "namespace", false);
            abc_.namespaceSets.push_back(std::move(set));
        }
        part_ = "multiname pool";
        // readMultiname checks its namespace and namespace-set indexes against pools that are
        // already complete.
        for (std::uint32_t n = poolCount(); n > 0; --n) abc_.multinames.push_back(readMultiname());
        // Type names may name multinames later in the pool: checked once the pool is whole.
        for (const auto& m : abc_.multinames) {
            if (m.kind != MultinameKind::TypeName) continue;
            // The base must be a real multiname, while a parameter may be 0; the placeholder entry
            // 0 is a QName and is skipped by the kind test.
            check(m.typeBase, abc_.multinames.size(), "multiname", false);
            for (const auto p : m.typeParameters) check(p, abc_.multinames.size(), "multiname");
        }
    }

    Multiname readMultiname() {
        Multiname m;
        const std::uint8_t kind = in_.u8();
        // Cast before the switch; a byte matching no kind falls to default and fails.
        m.kind = static_cast<MultinameKind>(kind);
        switch (m.kind) {
        case MultinameKind::QName:
        case MultinameKind::QNameA:
            // A QName may use namespace 0, but the namespace-set kinds below refuse set 0.
            m.ns = index(abc_.namespaces.size(), "namespace");
            m.name = string();
            break;
        case MultinameKind::RTQName:
        case MultinameKind::RTQNameA: m.name = string(); break;
        case MultinameKind::RTQNameL:
        case MultinameKind::RTQNameLA: break;
        case MultinameKind::Multiname:
        case MultinameKind::MultinameA:
            m.name = string();
            m.nsSet = index(abc_.namespaceSets.size(), "namespace set", false);
            break;
        case MultinameKind::MultinameL:
        case MultinameKind::MultinameLA:
            m.nsSet = index(abc_.namespaceSets.size(), "namespace set", false);
            break;
        case MultinameKind::TypeName: {
            // Stored unchecked for now; the end of readConstants checks them.
            m.typeBase = u30();
            m.typeParameters.resize(count());
            for (auto& p : m.typeParameters) p = u30();
            break;
        }
        default: fail("unknown multiname kind " + std::to_string(kind));
        }
        return m;
    }

    Constant constant(std::uint32_t valueIndex, std::uint8_t kind) {
        Constant c;
        c.index = valueIndex;
        c.kind = static_cast<ConstantKind>(kind);
        switch (c.kind) {
        // Entry 0 of the number pools reads as its placeholder, as players read it.
        case ConstantKind::Int: check(valueIndex, abc_.ints.size(), "integer"); break;
        case ConstantKind::UInt: check(valueIndex, abc_.uints.size(), "unsigned integer"); break;
        case ConstantKind::Double: check(valueIndex, abc_.doubles.size(), "double"); break;
        case ConstantKind::Utf8: check(valueIndex, abc_.strings.size(), "string"); break;
        // These kinds use no pool, so their index is kept but not checked.
        case ConstantKind::Undefined:
        case ConstantKind::True:
        case ConstantKind::False:
        case ConstantKind::Null: break;
        case ConstantKind::Namespace:
        case ConstantKind::PackageNamespace:
        case ConstantKind::PackageInternalNs:
        case ConstantKind::ProtectedNamespace:
        case ConstantKind::ExplicitNamespace:
        case ConstantKind::StaticProtectedNs:
        // Every namespace kind needs a real namespace, so 0 fails.
        case ConstantKind::PrivateNs: check(valueIndex, abc_.namespaces.size(), "namespace", false); break;
        default: fail("unknown constant kind " + std::to_string(kind));
        }
        return c;
    }

    void readMethods() {
        part_ = "methods";
        methodCount_ = count();
        abc_.methods.resize(methodCount_);
        for (std::uint32_t i = 0; i < methodCount_; ++i) {
            part_ = "method " + std::to_string(i);
            Method& m = abc_.methods[i];
            // The parameter count comes before the return type in the data; it sizes both
            // parameterTypes and parameterNames.
            const std::uint32_t params = count();
            m.returnType = multiname();
            m.parameterTypes.resize(params);
            for (auto& t : m.parameterTypes) t = multiname();
            m.name = string();
            m.flags = in_.u8();
            if ((m.flags & method_flags::HasOptional) != 0) {
                const std::uint32_t optionals = count();
                // More optional values than parameters fails; the same number is allowed.
                if (optionals > params) {
                    fail(std::to_string(optionals) + " optional values for " + std::to_string(params) + " parameters");
                }
                for (std::uint32_t o = 0; o < optionals; ++o) {
                    // Each optional value is an index followed by its kind byte, and the reads
                    // must happen in that order.
                    const std::uint32_t valueIndex = u30();
                    m.optionals.push_back(constant(valueIndex, in_.u8()));
                }
            }
            if ((m.flags & method_flags::HasParamNames) != 0) {
                // Parameter names are present only with this flag, and then there is exactly one
                // per parameter.
                m.parameterNames.resize(params);
                for (auto& name : m.parameterNames) name = string();
            }
        }
    }

    void readTraits(std::vector<Trait>& traits) {
        traits.resize(count());
        for (auto& t : traits) {
            t.name = multiname(false);
            // Only a plain QName passes; QNameA and every other kind fail, and index 0 was already
            // refused.
            if (abc_.multinames[t.name].kind != MultinameKind::QName) {
                fail("trait name " + std::to_string(t.name) + " is not a qualified name");
            }
            const std::uint8_t kind = in_.u8();
            // The low four bits are the kind and the high four the attributes, e.g. 0x41 is Method
            // with the Metadata attribute; kinds 7 to 15 fail.
            if ((kind & 0x0f) > 6) {
                fail("unknown trait kind " + std::to_string(kind & 0x0f));
            }
            t.kind = static_cast<TraitKind>(kind & 0x0f);
            t.attributes = kind >> 4;
            switch (t.kind) {
            case TraitKind::Slot:
            case TraitKind::Const: {
                t.slotId = u30();
                t.typeName = multiname();
                const std::uint32_t valueIndex = u30();
                // The kind byte is there only for a value.
                t.value = valueIndex == 0 ? Constant{} : constant(valueIndex, in_.u8());
                break;
            }
            case TraitKind::Class:
                t.slotId = u30();
                // Checked against classCount_, which readAll sets before any trait list is read.
                t.index = index(classCount_, "class");
                break;
            case TraitKind::Function:
                t.slotId = u30();
                t.index = method();
                break;
            case TraitKind::Method:
            case TraitKind::Getter:
            case TraitKind::Setter:
                t.slotId = u30();
                t.index = method();
                break;
            }
            if ((t.attributes & trait_attributes::Metadata) != 0) {
                t.metadata.resize(count());
                // The metadata pool has no placeholder, so index 0 names its first entry.
                for (auto& m : t.metadata) m = index(abc_.metadata.size(), "metadata");
            }
        }
    }

    void readInstance(Instance& in) {
        in.name = multiname(false);
        // 0 means no superclass; the name and each interface must not be 0.
        in.superName = multiname();
        in.flags = in_.u8();
        if ((in.flags & instance_flags::ProtectedNs) != 0) {
            in.protectedNs = index(abc_.namespaces.size(), "namespace", false);
        }
        in.interfaces.resize(count());
        for (auto& i : in.interfaces) i = multiname(false);
        in.initializer = method();
        readTraits(in.traits);
    }

    void readBody(MethodBody& body, std::int32_t bodyIndex) {
        body.method = method();
        Method& m = abc_.methods[body.method];
        // body starts at -1, so the first body to name a method claims it and any later one fails.
        if (m.body >= 0) {
            fail("method " + std::to_string(body.method) + " has a body already");
        }
        m.body = bodyIndex;
        body.maxStack = u30();
        body.localCount = u30();
        body.initScopeDepth = u30();
        body.maxScopeDepth = u30();
        if (body.initScopeDepth > body.maxScopeDepth) {
            fail("initial scope depth above the largest");
        }
        const auto code = in_.bytes(u30());
        body.code.assign(code.begin(), code.end());
        body.exceptions.resize(count());
        for (auto& e : body.exceptions) {
            e.from = u30();
            e.to = u30();
            e.target = u30();
            // For 10 bytes of code, from 0 and to 10 pass but target 10 fails: to may equal the
            // size, while target must fall inside the code.
            if (e.from > e.to || e.to > code.size() || e.target >= code.size()) {
                fail("exception handler outside the code");
            }
            e.type = multiname();
            e.varName = multiname();
        }
        // These are the traits of the activation object, read after the exception handlers.
        readTraits(body.traits);
    }

    BitReader in_;
    std::string what_;
    // The name of the section being read, appended by read() to any ParseError.
    std::string part_;
    AbcFile abc_;
    // The method count, needed for index checks while abc_.methods is still being filled.
    std::uint32_t methodCount_ = 0;
    std::uint32_t classCount_ = 0;
};

}  // namespace

AbcFile readAbc(std::span<const std::uint8_t> data, const std::string& what) {
    return AbcReader(data, what).read();
}

// withHeader reads the flags and name that a DoABC2 tag puts before the block; a plain DoABC holds
// the block alone.
AbcTag readAbcTag(BitReader& in, bool withHeader, int frame) {
    AbcTag tag;
    tag.frame = frame;
    if (withHeader) {
        tag.flags = in.u32();
        tag.name = in.string();
    }
    // The quoted name is added so that errors from readAbc point at this tag.
    const std::string what = in.what() + (tag.name.empty() ? "" : " \"" + tag.name + "\"");
    tag.abc = std::make_shared<const AbcFile>(readAbc(in.rest(), what));
    return tag;
}

std::vector<SymbolClass> readSymbolClasses(BitReader& in) {
    std::vector<SymbolClass> out;
    // A 16-bit count, then that many pairs of character id and class name.
    const std::uint16_t n = in.u16();
    for (std::uint16_t i = 0; i < n; ++i) {
        SymbolClass s;
        s.characterId = in.u16();
        s.className = in.string();
        out.push_back(std::move(s));
    }
    return out;
}

}  // namespace lumigrab::swf::abc
