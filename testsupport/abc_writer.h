// Writes ActionScript 3 byte code blocks (the body of DoABC2) so that fixtures are built in code.
//
//   AbcWriter abc;
//   const auto main = abc.method({});
//   abc.body(main, 2, 1, 0, 1, AbcCode().op(op::GetLocal0).op(op::PushScope).op(op::ReturnVoid).bytes());
//   abc.script(main, {});
//   movie.tag(tags::DoABC2, abc.doAbc2("frame1"));
#pragma once

#include "swf_writer.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumigrab::testing {

namespace tags {
inline constexpr std::uint16_t DoABC = 72;
inline constexpr std::uint16_t SymbolClass = 76;
inline constexpr std::uint16_t DoABC2 = 82;
}  // namespace tags

// Appends the variable-length integers of the byte code format.
void putU30(ByteVector& out, std::uint32_t v);
void putS32(ByteVector& out, std::int32_t v);

// Method bodies: opcodes, operands and jumps to named labels.
class AbcCode {
public:
    AbcCode& op(std::uint8_t code) { return u8(code); }
    AbcCode& u8(std::uint8_t v);
    AbcCode& u30(std::uint32_t v);
    AbcCode& s24(std::int32_t v);
    // `op` followed by one or two u30 operands.
    AbcCode& op(std::uint8_t code, std::uint32_t a) { return op(code).u30(a); }
    AbcCode& op(std::uint8_t code, std::uint32_t a, std::uint32_t b) { return op(code).u30(a).u30(b); }
    AbcCode& label(const std::string& name);
    // A branch opcode with its s24 offset to `target`, counted from the end of the instruction.
    AbcCode& jump(std::uint8_t code, const std::string& target);
    // lookupswitch: offsets count from the opcode's own position.
    AbcCode& lookupSwitch(const std::string& defaultTarget, const std::vector<std::string>& cases);
    std::size_t size() const { return code_.size(); }
    std::size_t at(const std::string& label) const { return labels_.at(label); }
    ByteVector bytes() const;

private:
    struct Fixup {
        std::size_t where;   // of the s24
        std::size_t origin;  // the offset counts from here
        std::string target;
    };
    ByteVector code_;
    std::map<std::string, std::size_t> labels_;
    std::vector<Fixup> fixups_;
};

class AbcWriter {
public:
    // Interned pool entries; each returns its index.
    std::uint32_t string(std::string_view s);
    std::uint32_t integer(std::int32_t v);
    std::uint32_t uinteger(std::uint32_t v);
    std::uint32_t number(double v);
    std::uint32_t ns(std::uint8_t kind, std::string_view name);
    std::uint32_t packageNs(std::string_view name = "") { return ns(0x16, name); }
    std::uint32_t nsSet(const std::vector<std::uint32_t>& namespaces);
    std::uint32_t qname(std::uint32_t ns, std::string_view name);
    std::uint32_t publicName(std::string_view name) { return qname(packageNs(), name); }
    std::uint32_t multiname(std::string_view name, std::uint32_t nsSet);
    std::uint32_t multinameL(std::uint32_t nsSet);
    std::uint32_t rtqName(std::string_view name);
    std::uint32_t typeName(std::uint32_t base, const std::vector<std::uint32_t>& parameters);
    // A multiname entry given as its bytes (kind first), for damaged blocks.
    std::uint32_t rawMultiname(const ByteVector& bytes);

    struct MethodShape {
        std::vector<std::uint32_t> parameterTypes{};
        std::uint32_t returnType = 0;
        std::uint32_t name = 0;
        std::uint8_t flags = 0;
        std::vector<std::pair<std::uint32_t, std::uint8_t>> optionals{};  // index, kind
        std::vector<std::uint32_t> parameterNames{};
    };
    std::uint32_t method(const MethodShape& shape);

    // One trait's bytes.
    static ByteVector slotTrait(std::uint32_t name, std::uint32_t slotId, std::uint32_t type = 0,
                                std::uint32_t valueIndex = 0, std::uint8_t valueKind = 0, bool isConst = false);
    // kind 1 method, 2 getter, 3 setter, 5 function; `attributes` in the high nibble.
    static ByteVector methodTrait(std::uint32_t name, std::uint32_t method, std::uint8_t kind = 1,
                                  std::uint8_t attributes = 0);
    static ByteVector classTrait(std::uint32_t name, std::uint32_t classIndex, std::uint32_t slotId = 0);

    struct Handler {
        std::uint32_t from, to, target, type, varName;
    };
    void body(std::uint32_t method, std::uint32_t maxStack, std::uint32_t locals, std::uint32_t initScope,
              std::uint32_t maxScope, const ByteVector& code, const std::vector<Handler>& handlers = {},
              const std::vector<ByteVector>& traits = {});

    struct ClassShape {
        std::uint32_t name = 0;
        std::uint32_t superName = 0;
        std::uint8_t flags = 0;
        std::uint32_t protectedNs = 0;
        std::vector<std::uint32_t> interfaces{};
        std::uint32_t instanceInit = 0;
        std::vector<ByteVector> instanceTraits{};
        std::uint32_t classInit = 0;
        std::vector<ByteVector> classTraits{};
    };
    std::uint32_t addClass(const ClassShape& shape);
    void script(std::uint32_t init, const std::vector<ByteVector>& traits);

    ByteVector bytes() const;
    // A DoABC2 tag body: flags, name, the block.
    ByteVector doAbc2(std::string_view name, std::uint32_t flags = 1) const;

private:
    std::vector<ByteVector> ints_, uints_, doubles_, strings_, namespaces_, nsSets_, multinames_;
    std::map<ByteVector, std::uint32_t> interned_[7];
    std::vector<ByteVector> methods_, instances_, classes_, scripts_, bodies_;

    std::uint32_t intern(int pool, ByteVector entry);
};

// A SymbolClass tag body.
ByteVector symbolClassTag(const std::vector<std::pair<std::uint16_t, std::string>>& links);

}  // namespace lumigrab::testing
