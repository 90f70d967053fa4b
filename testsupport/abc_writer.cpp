/*
 * Builds ActionScript bytecode for tests. AbcWriter interns encoded entries into seven constant
 * pools, keyed by their bytes, and appends methods, classes, scripts and bodies. bytes() then
 * writes all of these in file order. AbcCode assembles instruction bytes, leaving 24-bit branch
 * offsets as zeros with fixups that its bytes() fills in from the labels. Every label a jump names
 * must be set by then, or labels_.at throws.
 */
#include "abc_writer.h"

#include <bit>
#include <stdexcept>

namespace lumigrab::testing {

// Seven bits per byte, lowest first, with the high bit set while more follow. For example, 300
// becomes AC 02 and 0 becomes one zero byte.
void putU30(ByteVector& out, std::uint32_t v) {
    do {
        const auto low = static_cast<std::uint8_t>(v & 0x7f);
        v >>= 7;
        out.push_back(v != 0 ? (low | 0x80) : low);
    } while (v != 0);
}

void putS32(ByteVector& out, std::int32_t value) {
    // Five bytes always: the sign travels in the last one.
    auto v = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<std::uint8_t>((v & 0x7f) | 0x80));
        v >>= 7;
    }
    // After four shifts, v holds the top 4 bits. For a negative value, bits 4 to 6 are set to
    // extend the sign, so -1 ends FF FF FF FF 7F.
    out.push_back(static_cast<std::uint8_t>(value < 0 ? (v | 0x70) & 0x7f : v & 0x0f));
}

namespace {

void put(ByteVector& out, const ByteVector& bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

void putList(ByteVector& out, const std::vector<ByteVector>& entries) {
    putU30(out, static_cast<std::uint32_t>(entries.size()));
    for (const auto& e : entries) put(out, e);
}

void putPool(ByteVector& out, const std::vector<ByteVector>& entries) {
    // Pool index 0 is reserved, so a non-empty pool counts one more than its entries. intern's
    // 1-based indexes match this.
    putU30(out, entries.empty() ? 0 : static_cast<std::uint32_t>(entries.size() + 1));
    for (const auto& e : entries) put(out, e);
}

}  // namespace

AbcCode& AbcCode::u8(std::uint8_t v) {
    code_.push_back(v);
    return *this;
}

AbcCode& AbcCode::u30(std::uint32_t v) {
    putU30(code_, v);
    return *this;
}

// Low byte first, in two's complement.
AbcCode& AbcCode::s24(std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    code_.push_back(static_cast<std::uint8_t>(u));
    code_.push_back(static_cast<std::uint8_t>(u >> 8));
    code_.push_back(static_cast<std::uint8_t>(u >> 16));
    return *this;
}

AbcCode& AbcCode::label(const std::string& name) {
    // A later label of the same name overwrites the earlier one.
    labels_[name] = code_.size();
    return *this;
}

AbcCode& AbcCode::jump(std::uint8_t code, const std::string& target) {
    op(code);
    // The offset is counted from the end of its own three bytes. For example, an opcode at 10 has
    // its origin at 14, so a label at 20 gives 6.
    fixups_.push_back({code_.size(), code_.size() + 3, target});
    return s24(0);
}

AbcCode& AbcCode::lookupSwitch(const std::string& defaultTarget, const std::vector<std::string>& cases) {
    // Unlike jump, every lookupswitch offset is counted from the opcode's own position.
    const std::size_t origin = code_.size();
    op(0x1b);
    fixups_.push_back({code_.size(), origin, defaultTarget});
    s24(0);
    // The case count is written minus one.
    u30(static_cast<std::uint32_t>(cases.size() - 1));
    for (const auto& c : cases) {
        fixups_.push_back({code_.size(), origin, c});
        s24(0);
    }
    return *this;
}

ByteVector AbcCode::bytes() const {
    ByteVector out = code_;
    for (const auto& f : fixups_) {
        // Going through int64 makes backward targets negative, and their low 24 bits are then
        // stored in two's complement.
        const auto offset = static_cast<std::uint32_t>(static_cast<std::int64_t>(labels_.at(f.target)) -
                                                       static_cast<std::int64_t>(f.origin));
        out[f.where] = static_cast<std::uint8_t>(offset);
        out[f.where + 1] = static_cast<std::uint8_t>(offset >> 8);
        out[f.where + 2] = static_cast<std::uint8_t>(offset >> 16);
    }
    return out;
}

std::uint32_t AbcWriter::intern(int pool, ByteVector entry) {
    // Pool numbers index this array: 0 ints, 1 uints, 2 doubles, 3 strings, 4 namespaces, 5
    // namespace sets, 6 multinames. An entry whose bytes were seen before returns its earlier
    // index.
    std::vector<ByteVector>* pools[] = {&ints_, &uints_, &doubles_, &strings_, &namespaces_, &nsSets_, &multinames_};
    auto& seen = interned_[pool];
    if (const auto it = seen.find(entry); it != seen.end()) {
        return it->second;
    }
    pools[pool]->push_back(entry);
    const auto index = static_cast<std::uint32_t>(pools[pool]->size());
    seen.emplace(std::move(entry), index);
    return index;
}

std::uint32_t AbcWriter::string(std::string_view s) {
    ByteVector e;
    putU30(e, static_cast<std::uint32_t>(s.size()));
    e.insert(e.end(), s.begin(), s.end());
    return intern(3, std::move(e));
}

std::uint32_t AbcWriter::integer(std::int32_t v) {
    ByteVector e;
    putS32(e, v);
    return intern(0, std::move(e));
}

std::uint32_t AbcWriter::uinteger(std::uint32_t v) {
    ByteVector e;
    putU30(e, v);
    return intern(1, std::move(e));
}

std::uint32_t AbcWriter::number(double v) {
    ByteVector e;
    const auto bits = std::bit_cast<std::uint64_t>(v);
    // The double's bits are stored little-endian.
    for (int i = 0; i < 8; ++i) e.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    return intern(2, std::move(e));
}

std::uint32_t AbcWriter::ns(std::uint8_t kind, std::string_view name) {
    ByteVector e{kind};
    // The name is interned into the string pool first, and its index becomes part of this entry.
    putU30(e, string(name));
    return intern(4, std::move(e));
}

std::uint32_t AbcWriter::nsSet(const std::vector<std::uint32_t>& namespaces) {
    ByteVector e;
    putU30(e, static_cast<std::uint32_t>(namespaces.size()));
    for (const auto n : namespaces) putU30(e, n);
    return intern(5, std::move(e));
}

std::uint32_t AbcWriter::qname(std::uint32_t nsIndex, std::string_view name) {
    // The leading byte picks the multiname kind. All kinds share pool 6, so equal encodings
    // collapse to one index.
    ByteVector e{0x07};
    putU30(e, nsIndex);
    putU30(e, string(name));
    return intern(6, std::move(e));
}

std::uint32_t AbcWriter::multiname(std::string_view name, std::uint32_t set) {
    ByteVector e{0x09};
    putU30(e, string(name));
    putU30(e, set);
    return intern(6, std::move(e));
}

std::uint32_t AbcWriter::multinameL(std::uint32_t set) {
    ByteVector e{0x1b};
    putU30(e, set);
    return intern(6, std::move(e));
}

std::uint32_t AbcWriter::rtqName(std::string_view name) {
    ByteVector e{0x0f};
    putU30(e, string(name));
    return intern(6, std::move(e));
}

std::uint32_t AbcWriter::typeName(std::uint32_t base, const std::vector<std::uint32_t>& parameters) {
    ByteVector e{0x1d};
    putU30(e, base);
    putU30(e, static_cast<std::uint32_t>(parameters.size()));
    for (const auto p : parameters) putU30(e, p);
    return intern(6, std::move(e));
}

std::uint32_t AbcWriter::rawMultiname(const ByteVector& bytes) { return intern(6, bytes); }

std::uint32_t AbcWriter::method(const MethodShape& shape) {
    ByteVector e;
    putU30(e, static_cast<std::uint32_t>(shape.parameterTypes.size()));
    putU30(e, shape.returnType);
    for (const auto t : shape.parameterTypes) putU30(e, t);
    putU30(e, shape.name);
    std::uint8_t flags = shape.flags;
    // Flag 0x08 is added when optionals exist and 0x80 when parameter names exist, and only then
    // are those lists written.
    if (!shape.optionals.empty()) flags |= 0x08;
    if (!shape.parameterNames.empty()) flags |= 0x80;
    e.push_back(flags);
    if (!shape.optionals.empty()) {
        putU30(e, static_cast<std::uint32_t>(shape.optionals.size()));
        for (const auto& [index, kind] : shape.optionals) {
            putU30(e, index);
            e.push_back(kind);
        }
    }
    for (const auto n : shape.parameterNames) putU30(e, n);
    methods_.push_back(std::move(e));
    // Method indexes start at 0, because the method list has no reserved entry.
    return static_cast<std::uint32_t>(methods_.size() - 1);
}

ByteVector AbcWriter::slotTrait(std::uint32_t name, std::uint32_t slotId, std::uint32_t type, std::uint32_t valueIndex,
                                std::uint8_t valueKind, bool isConst) {
    ByteVector e;
    putU30(e, name);
    e.push_back(isConst ? 6 : 0);
    putU30(e, slotId);
    putU30(e, type);
    putU30(e, valueIndex);
    // The value kind byte is written only when a value index is given.
    if (valueIndex != 0) e.push_back(valueKind);
    return e;
}

ByteVector AbcWriter::methodTrait(std::uint32_t name, std::uint32_t methodIndex, std::uint8_t kind,
                                  std::uint8_t attributes) {
    ByteVector e;
    putU30(e, name);
    // Kind in the low nibble, attributes in the high one, followed by a zero slot field.
    e.push_back(static_cast<std::uint8_t>(kind | (attributes << 4)));
    putU30(e, 0);
    putU30(e, methodIndex);
    return e;
}

ByteVector AbcWriter::classTrait(std::uint32_t name, std::uint32_t classIndex, std::uint32_t slotId) {
    ByteVector e;
    putU30(e, name);
    e.push_back(4);
    putU30(e, slotId);
    putU30(e, classIndex);
    return e;
}

void AbcWriter::body(std::uint32_t methodIndex, std::uint32_t maxStack, std::uint32_t locals, std::uint32_t initScope,
                     std::uint32_t maxScope, const ByteVector& code, const std::vector<Handler>& handlers,
                     const std::vector<ByteVector>& traits) {
    ByteVector e;
    for (const auto v : {methodIndex, maxStack, locals, initScope, maxScope, static_cast<std::uint32_t>(code.size())}) {
        putU30(e, v);
    }
    put(e, code);
    putU30(e, static_cast<std::uint32_t>(handlers.size()));
    for (const auto& h : handlers) {
        for (const auto v : {h.from, h.to, h.target, h.type, h.varName}) putU30(e, v);
    }
    putList(e, traits);
    bodies_.push_back(std::move(e));
}

std::uint32_t AbcWriter::addClass(const ClassShape& shape) {
    ByteVector i;
    putU30(i, shape.name);
    putU30(i, shape.superName);
    // A non-zero protected namespace sets 0x08 and is written after the flags.
    i.push_back(static_cast<std::uint8_t>(shape.flags | (shape.protectedNs != 0 ? 0x08 : 0)));
    if (shape.protectedNs != 0) putU30(i, shape.protectedNs);
    putU30(i, static_cast<std::uint32_t>(shape.interfaces.size()));
    for (const auto n : shape.interfaces) putU30(i, n);
    putU30(i, shape.instanceInit);
    putList(i, shape.instanceTraits);
    // Instance and class entries are appended together, so one index addresses both.
    instances_.push_back(std::move(i));
    ByteVector c;
    putU30(c, shape.classInit);
    putList(c, shape.classTraits);
    classes_.push_back(std::move(c));
    return static_cast<std::uint32_t>(classes_.size() - 1);
}

void AbcWriter::script(std::uint32_t init, const std::vector<ByteVector>& traits) {
    ByteVector e;
    putU30(e, init);
    putList(e, traits);
    scripts_.push_back(std::move(e));
}

ByteVector AbcWriter::bytes() const {
    ByteVector out{16, 0, 46, 0};  // minor 16, major 46
    putPool(out, ints_);
    putPool(out, uints_);
    putPool(out, doubles_);
    putPool(out, strings_);
    putPool(out, namespaces_);
    putPool(out, nsSets_);
    putPool(out, multinames_);
    putList(out, methods_);
    putU30(out, 0);  // metadata
    putU30(out, static_cast<std::uint32_t>(instances_.size()));
    // Classes get no count of their own: the instance count above stands for both lists.
    for (const auto& i : instances_) put(out, i);
    for (const auto& c : classes_) put(out, c);
    putList(out, scripts_);
    putList(out, bodies_);
    return out;
}

ByteVector AbcWriter::doAbc2(std::string_view name, std::uint32_t flags) const {
    // The tag body is the flags, the name, then the whole ABC block.
    return Bytes().u32(flags).str(name).raw(bytes()).data();
}

ByteVector symbolClassTag(const std::vector<std::pair<std::uint16_t, std::string>>& links) {
    Bytes b;
    b.u16(static_cast<std::uint16_t>(links.size()));
    for (const auto& [id, name] : links) b.u16(id).str(name);
    return b.data();
}

}  // namespace lumigrab::testing
