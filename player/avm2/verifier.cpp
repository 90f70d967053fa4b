/*
 * Walks a method body's bytecode from its entry point and from each exception handler, decoding
 * every reachable instruction once and recording the stack and scope depths it starts with. A
 * worklist holds offsets whose depths are known but whose instruction has not yet been decoded.
 * decode reports what each opcode pops and pushes, how it changes the scope stack and where it may
 * branch. run applies that effect and hands each successor to enter, which either records the
 * depths or requires them to match. claim marks instruction bytes so that no path lands inside
 * another instruction's operands, and the first failed check throws a Failure that verify turns
 * into its returned message.
 */
#include "verifier.h"

#include "opcodes.h"

#include <optional>
#include <vector>

namespace lumigrab::player::avm2 {
namespace {

using swf::abc::MultinameKind;

// Thrown by fail to abandon the whole walk at the first problem found; verify catches it and
// returns its text, so it never leaves this file.
struct Failure {
    std::string message;
};

// What one instruction does to the stack and scope stack, and where it may go next.
struct Step {
    // Values the instruction removes from the operand stack. run compares the depth before the
    // instruction with this before adding pushes, so an instruction that pops one and pushes one
    // still needs one value present.
    int pops = 0;
    int pushes = 0;
    // +1 for pushscope and pushwith, -1 for popscope, 0 for every other opcode.
    int scopeChange = 0;
    // False when control cannot reach the next instruction: throw, both returns, jump and
    // lookupswitch.
    bool fallsThrough = true;
    // Branch destinations, each already checked to lie within the code; each is entered with the
    // depths after this instruction.
    std::vector<std::size_t> targets;
};

// Lives for one verify call. depth_ and bytes_ have one entry per byte of code and are sized in
// run.
class Verifier {
public:
    Verifier(const swf::abc::AbcFile& abc, const swf::abc::MethodBody& body) : abc_(abc), body_(body) {}

    void run() {
        const auto& method = abc_.methods[body_.method];
        // Register 0 holds the receiver, then there is one register per declared parameter, plus
        // one more when the method asks for a rest array or an arguments object. For example, two
        // parameters with NeedRest need 2 + 1 + 1 = 4 registers.
        const std::size_t needed = method.parameterTypes.size() + 1 +
                                   ((method.flags & (swf::abc::method_flags::NeedRest | swf::abc::method_flags::NeedArguments)) != 0);
        if (body_.localCount < needed) fail(0, "fewer registers than parameters");
        if (body_.code.empty()) fail(0, "no code");
        const std::size_t size = body_.code.size();
        depth_.assign(size, std::nullopt);
        bytes_.assign(size, Byte::Free);
        // Offsets whose depths are known but whose instruction has not been decoded yet.
        std::vector<std::size_t> work;
        // The entry point starts with an empty stack and an empty scope stack.
        enter(0, 0, 0, work, 0);
        for (const auto& handler : body_.exceptions) {
            // A handler starts with the thrown value alone on the stack and the method's own scopes.
            enter(handler.target, 1, 0, work, handler.target);
            // The handler's type and variable name index the multiname pool. Only the upper bound
            // is checked here, so index 0 passes.
            checkMultiname(handler.target, handler.type);
            checkMultiname(handler.target, handler.varName);
        }
        // enter queues an offset only the first time it gets depths, so each instruction is
        // decoded once and the loop ends after at most one pass per byte.
        while (!work.empty()) {
            const std::size_t pc = work.back();
            work.pop_back();
            auto [stack, scope] = *depth_[pc];
            std::size_t next = pc;
            // next starts at pc, and decode leaves it one past the instruction's last operand
            // byte.
            const Step step = decode(next, scope);
            // Done after decoding, because only then is the instruction's length known.
            claim(pc, next);
            // Checked before the pushes are added. For example, dup on an empty stack pops 1 and
            // pushes 2, so it would net +1, but it fails here.
            if (stack < step.pops) fail(pc, "stack underflow");
            stack += step.pushes - step.pops;
            if (stack > static_cast<int>(body_.maxStack)) fail(pc, "stack deeper than the body's maximum");
            scope += step.scopeChange;
            if (scope < 0) fail(pc, "scope stack underflow");
            // scope counts only the scopes this method pushes, so the room left is the declared
            // maximum less the initial depth. With initScopeDepth 1 and maxScopeDepth 3, two
            // pushscopes nest and a third fails.
            if (scope > static_cast<int>(body_.maxScopeDepth - body_.initScopeDepth)) {
                fail(pc, "scope stack deeper than the body's maximum");
            }
            // Targets get the depths after this instruction, so an iftrue target sees its
            // condition already popped.
            for (const std::size_t t : step.targets) enter(t, stack, scope, work, pc);
            if (step.fallsThrough) {
                // An instruction reached in order at the end of the code must not fall through.
                // Code ending in an add with nothing after it fails here.
                if (next >= size) fail(pc, "code runs past its end");
                enter(next, stack, scope, work, pc);
            }
        }
    }

private:
    // Appends the offset to the message. It is marked noreturn so that callers can carry on as if
    // every check passed.
    [[noreturn]] void fail(std::size_t pc, const std::string& message) const {
        throw Failure{message + " at offset " + std::to_string(pc)};
    }

    // Marks [start, end) as one instruction: no path may start inside another's bytes, which
    // would read its operands as code.
    void claim(std::size_t start, std::size_t end) {
        // Catches a path landing on bytes already known to be the operands of another instruction.
        if (bytes_[start] == Byte::Inside) fail(start, "jump into the middle of an instruction");
        bytes_[start] = Byte::Start;
        for (std::size_t i = start + 1; i < end && i < bytes_.size(); ++i) {
            // Catches the other order of discovery: this instruction's operands cover a byte that
            // another path already decoded as an instruction start.
            if (bytes_[i] == Byte::Start) fail(i, "jump into the middle of an instruction");
            bytes_[i] = Byte::Inside;
        }
    }

    // The first arrival records the depths and queues the offset. Later arrivals must bring the
    // same pair, because each offset is checked against one recorded pair. from is the offset
    // reported when the target lies outside the code.
    void enter(std::size_t target, int stack, int scope, std::vector<std::size_t>& work, std::size_t from) {
        if (target >= depth_.size()) fail(from, "jump outside the code");
        auto& d = depth_[target];
        if (!d) {
            d = std::pair{stack, scope};
            work.push_back(target);
        } else if (d->first != stack || d->second != scope) {
            fail(target, "paths meet with different stack or scope depths");
        }
    }

    // Reads up to five bytes of seven bits each, lowest first: bytes 0x81 0x01 give 1 + (1 << 7) =
    // 129. It stops after the fifth byte whatever that byte's high bit, and bits shifted past 32
    // are lost. Each byte is bounds-checked before it is read.
    std::uint32_t u30(std::size_t& pc) {
        std::uint32_t v = 0;
        for (unsigned shift = 0; shift < 35; shift += 7) {
            if (pc >= body_.code.size()) fail(pc, "instruction runs past the end of the code");
            const std::uint8_t b = body_.code[pc++];
            v |= static_cast<std::uint32_t>(b & 0x7f) << shift;
            if ((b & 0x80) == 0) return v;
        }
        return v;
    }
    std::uint8_t u8(std::size_t& pc) {
        if (pc >= body_.code.size()) fail(pc, "instruction runs past the end of the code");
        return body_.code[pc++];
    }
    // Needs three bytes left. readS24 then sign-extends a little-endian 24-bit value, so 0xFE 0xFF
    // 0xFF reads as -2.
    std::int32_t s24(std::size_t& pc) {
        if (body_.code.size() - pc < 3) fail(pc, "instruction runs past the end of the code");
        return readS24(body_.code.data(), pc);
    }
    // Checks a pool index against the pool's size and refuses entry 0 unless zeroAllowed is set.
    // The error names the operand's offset, not the opcode's.
    std::uint32_t index(std::size_t& pc, std::size_t size, const char* what, bool zeroAllowed = false) {
        const std::size_t at = pc;
        const std::uint32_t i = u30(pc);
        if (i >= size || (i == 0 && !zeroAllowed)) fail(at, std::string(what) + " index " + std::to_string(i) + " out of range");
        return i;
    }
    // A register operand must be below the body's local count.
    std::uint32_t reg(std::size_t& pc) {
        const std::size_t at = pc;
        const std::uint32_t r = u30(pc);
        if (r >= body_.localCount) fail(at, "register " + std::to_string(r) + " out of range");
        return r;
    }
    void checkMultiname(std::size_t pc, std::uint32_t i) const {
        if (i >= abc_.multinames.size()) fail(pc, "multiname index out of range");
    }
    // Values a multiname takes from the stack: a namespace, a name or both.
    int runtimeParts(std::uint32_t i) const {
        // Callers pass only indices already checked by multiname, so this lookup stays inside the
        // pool.
        switch (abc_.multinames[i].kind) {
        case MultinameKind::RTQName:
        case MultinameKind::RTQNameA:
        case MultinameKind::MultinameL:
        case MultinameKind::MultinameLA: return 1;
        case MultinameKind::RTQNameL:
        case MultinameKind::RTQNameLA: return 2;
        default: return 0;
        }
    }
    // An argument or pair count: more than the stack can hold is refused before any
    // arithmetic on it.
    int argCount(std::size_t& pc) {
        const std::size_t at = pc;
        const std::uint32_t n = u30(pc);
        // The fixed bound keeps n, and sums in decode such as argc + 2 or argc * 2, well inside
        // int whatever maxStack declares.
        if (n > body_.maxStack || n > (1u << 20)) fail(at, "argument count " + std::to_string(n) + " above the stack's maximum");
        return static_cast<int>(n);
    }
    std::uint32_t multiname(std::size_t& pc) { return index(pc, abc_.multinames.size(), "multiname"); }
    std::size_t branch(std::size_t& pc, std::size_t origin) {
        // The offset counts from the end of the three operand bytes. A jump at offset 10 reads its
        // operand from 11 to 13, so pc is 14, and an offset of -4 lands back on 10.
        const std::int32_t offset = s24(pc);
        const auto target = static_cast<std::int64_t>(pc) + offset;
        if (target < 0 || target >= static_cast<std::int64_t>(body_.code.size())) fail(origin, "jump outside the code");
        return static_cast<std::size_t>(target);
    }

    // Reads one instruction at pc, leaves pc just past it and returns the instruction's effect.
    // scope is the depth before the instruction and is used only by getscopeobject. Operands are
    // read and range-checked even when their values do not change the effect.
    Step decode(std::size_t& pc, int scope) {
        const std::size_t at = pc;
        const std::uint8_t code = u8(pc);
        Step s;
        const auto popPush = [&s](int pops, int pushes) {
            s.pops = pops;
            s.pushes = pushes;
        };
        switch (code) {
        case op::Nop: case op::Label: case op::Bkpt: case op::Timestamp: break;
        case op::Throw: popPush(1, 0); s.fallsThrough = false; break;
        // Pops the object plus any parts of the name that come from the stack; an RTQNameL name
        // adds two, for 3 pops in all.
        case op::GetSuper: { const auto m = multiname(pc); popPush(1 + runtimeParts(m), 1); break; }
        case op::SetSuper: { const auto m = multiname(pc); popPush(2 + runtimeParts(m), 0); break; }
        case op::Dxns: index(pc, abc_.strings.size(), "string", true); break;
        case op::DxnsLate: popPush(1, 0); break;
        case op::Kill: reg(pc); break;
        case op::IfNlt: case op::IfNle: case op::IfNgt: case op::IfNge: case op::IfEq: case op::IfNe:
        case op::IfLt: case op::IfLe: case op::IfGt: case op::IfGe: case op::IfStrictEq: case op::IfStrictNe:
            // Both operands are popped whether or not the branch is taken.
            popPush(2, 0);
            s.targets.push_back(branch(pc, at));
            break;
        case op::IfTrue: case op::IfFalse:
            popPush(1, 0);
            s.targets.push_back(branch(pc, at));
            break;
        case op::Jump:
            s.targets.push_back(branch(pc, at));
            s.fallsThrough = false;
            break;
        // Unlike other branches, these offsets count from the lookupswitch opcode itself (at), not
        // from the end of the operands.
        case op::LookupSwitch: {
            popPush(1, 0);
            s.fallsThrough = false;
            const auto target = [&] {
                const std::int32_t offset = s24(pc);
                const auto t = static_cast<std::int64_t>(at) + offset;
                if (t < 0 || t >= static_cast<std::int64_t>(body_.code.size())) fail(at, "jump outside the code");
                return static_cast<std::size_t>(t);
            };
            // The default target comes first, then the case count, then count + 1 case offsets. A
            // count of 2 gives 1 + 3 = 4 targets.
            s.targets.push_back(target());
            const std::uint32_t cases = u30(pc);
            // Each case offset takes three bytes, so a count at or above the code size cannot fit.
            // Refusing it here keeps the loop from running billions of times on a huge count.
            if (cases >= body_.code.size()) fail(at, "more switch cases than code");
            for (std::uint32_t i = 0; i <= cases; ++i) s.targets.push_back(target());
            break;
        }
        // The value moves from the operand stack onto the scope stack.
        case op::PushWith: case op::PushScope: popPush(1, 0); s.scopeChange = 1; break;
        case op::PopScope: s.scopeChange = -1; break;
        case op::NextName: case op::NextValue: case op::HasNext: popPush(2, 1); break;
        case op::PushNull: case op::PushUndefined: case op::PushTrue: case op::PushFalse: case op::PushNaN:
            popPush(0, 1);
            break;
        case op::PushByte: u8(pc); popPush(0, 1); break;
        case op::PushShort: u30(pc); popPush(0, 1); break;
        case op::Pop: popPush(1, 0); break;
        case op::Dup: popPush(1, 2); break;
        case op::Swap: popPush(2, 2); break;
        case op::PushString: index(pc, abc_.strings.size(), "string"); popPush(0, 1); break;
        case op::PushInt: index(pc, abc_.ints.size(), "integer"); popPush(0, 1); break;
        case op::PushUint: index(pc, abc_.uints.size(), "unsigned integer"); popPush(0, 1); break;
        case op::PushDouble: index(pc, abc_.doubles.size(), "double"); popPush(0, 1); break;
        case op::PushNamespace: index(pc, abc_.namespaces.size(), "namespace"); popPush(0, 1); break;
        // Both operands are registers read from the code; only the boolean result touches the
        // stack.
        case op::HasNext2: {
            const auto object = reg(pc);
            const auto indexReg = reg(pc);
            if (object == indexReg) fail(at, "hasnext2 with one register for both");
            popPush(0, 1);
            break;
        }
        case op::NewFunction: index(pc, abc_.methods.size(), "method", true); popPush(0, 1); break;
        // Pops the function, the receiver and argc arguments.
        case op::Call: { const auto argc = argCount(pc); popPush(argc + 2, 1); break; }
        case op::Construct: { const auto argc = argCount(pc); popPush(argc + 1, 1); break; }
        case op::CallMethod: {
            // This first operand is read only to step past it.
            u30(pc);
            const auto argc = argCount(pc);
            popPush(argc + 1, 1);
            break;
        }
        case op::CallStatic: {
            index(pc, abc_.methods.size(), "method", true);
            const auto argc = argCount(pc);
            popPush(argc + 1, 1);
            break;
        }
        // Each pops the receiver, argc arguments and any runtime name parts. The void forms push
        // no result.
        case op::CallSuper: case op::CallProperty: case op::ConstructProp: case op::CallPropLex:
        case op::CallSuperVoid: case op::CallPropVoid: {
            const auto m = multiname(pc);
            const auto argc = argCount(pc);
            const bool isVoid = code == op::CallSuperVoid || code == op::CallPropVoid;
            popPush(argc + 1 + runtimeParts(m), isVoid ? 0 : 1);
            break;
        }
        case op::ReturnVoid: s.fallsThrough = false; break;
        case op::ReturnValue: popPush(1, 0); s.fallsThrough = false; break;
        case op::ConstructSuper: { const auto argc = argCount(pc); popPush(argc + 1, 0); break; }
        case op::ApplyType: { const auto argc = argCount(pc); popPush(argc + 1, 1); break; }
        // Each property is a name and a value, so three properties pop six values.
        case op::NewObject: { const auto argc = argCount(pc); popPush(argc * 2, 1); break; }
        case op::NewArray: { const auto argc = argCount(pc); popPush(argc, 1); break; }
        case op::NewActivation:
            // Only methods flagged NeedActivation may create an activation.
            if ((abc_.methods[body_.method].flags & swf::abc::method_flags::NeedActivation) == 0) {
                fail(at, "newactivation in a method without an activation");
            }
            popPush(0, 1);
            break;
        // Pops the base class value and pushes the new class.
        case op::NewClass: index(pc, abc_.classes.size(), "class", true); popPush(1, 1); break;
        case op::GetDescendants: { const auto m = multiname(pc); popPush(1 + runtimeParts(m), 1); break; }
        case op::NewCatch: index(pc, body_.exceptions.size(), "exception handler", true); popPush(0, 1); break;
        case op::FindPropStrict: case op::FindProperty: {
            const auto m = multiname(pc);
            popPush(runtimeParts(m), 1);
            break;
        }
        case op::FindDef: case op::GetLex: {
            const auto m = multiname(pc);
            // These take no stack operands, so a name that needs runtime parts could not be
            // completed and is refused.
            if (runtimeParts(m) != 0) fail(at, "getlex of a runtime name");
            popPush(0, 1);
            break;
        }
        case op::SetProperty: case op::InitProperty: {
            const auto m = multiname(pc);
            popPush(2 + runtimeParts(m), 0);
            break;
        }
        case op::GetProperty: case op::DeleteProperty: {
            const auto m = multiname(pc);
            popPush(1 + runtimeParts(m), 1);
            break;
        }
        case op::GetLocal: reg(pc); popPush(0, 1); break;
        case op::SetLocal: reg(pc); popPush(1, 0); break;
        case op::GetGlobalScope: popPush(0, 1); break;
        case op::GetScopeObject: {
            const std::uint8_t i = u8(pc);
            // The index counts within this method's own scope stack, which is why decode takes the
            // current scope depth. At depth 2, indices 0 and 1 pass.
            if (i >= scope) fail(at, "getscopeobject past the scope stack");
            popPush(0, 1);
            break;
        }
        // Slot indices are read only to step past them.
        case op::GetSlot: u30(pc); popPush(1, 1); break;
        case op::SetSlot: u30(pc); popPush(2, 0); break;
        case op::GetGlobalSlot: u30(pc); popPush(0, 1); break;
        case op::SetGlobalSlot: u30(pc); popPush(1, 0); break;
        case op::ConvertS: case op::EscXElem: case op::EscXAttr: case op::ConvertI: case op::ConvertU:
        case op::ConvertD: case op::ConvertB: case op::ConvertO: case op::CheckFilter: case op::CoerceB:
        case op::CoerceA: case op::CoerceI: case op::CoerceD: case op::CoerceS: case op::CoerceU: case op::CoerceO:
        case op::Negate: case op::Increment: case op::Decrement: case op::TypeOf: case op::Not: case op::BitNot:
        case op::IncrementI: case op::DecrementI: case op::NegateI: case op::Sxi1: case op::Sxi8: case op::Sxi16:
        case op::Li8: case op::Li16: case op::Li32: case op::Lf32: case op::Lf64:
            popPush(1, 1);
            break;
        case op::Coerce: case op::AsType: case op::IsType: multiname(pc); popPush(1, 1); break;
        case op::AsTypeLate: case op::IsTypeLate: case op::InstanceOf: case op::In:
        case op::Add: case op::Subtract: case op::Multiply: case op::Divide: case op::Modulo: case op::LShift:
        case op::RShift: case op::URShift: case op::BitAnd: case op::BitOr: case op::BitXor: case op::Equals:
        case op::StrictEquals: case op::LessThan: case op::LessEquals: case op::GreaterThan:
        case op::GreaterEquals: case op::AddI: case op::SubtractI: case op::MultiplyI:
            popPush(2, 1);
            break;
        case op::Si8: case op::Si16: case op::Si32: case op::Sf32: case op::Sf64: popPush(2, 0); break;
        case op::IncLocal: case op::DecLocal: case op::IncLocalI: case op::DecLocalI: reg(pc); break;
        case op::GetLocal0: case op::GetLocal1: case op::GetLocal2: case op::GetLocal3:
            // The register is the opcode's distance from GetLocal0, so getlocal3 needs at least 4
            // locals.
            if (static_cast<std::uint32_t>(code - op::GetLocal0) >= body_.localCount) fail(at, "register out of range");
            popPush(0, 1);
            break;
        case op::SetLocal0: case op::SetLocal1: case op::SetLocal2: case op::SetLocal3:
            if (static_cast<std::uint32_t>(code - op::SetLocal0) >= body_.localCount) fail(at, "register out of range");
            popPush(1, 0);
            break;
        case op::Debug:
            u8(pc);
            u30(pc);
            u8(pc);
            u30(pc);
            break;
        case op::DebugLine: case op::BkptLine: u30(pc); break;
        case op::DebugFile: u30(pc); break;
        // Every opcode not listed is refused, so a body passes only if each reachable instruction
        // has a known effect.
        default: fail(at, "unknown opcode " + std::to_string(code));
        }
        return s;
    }

    const swf::abc::AbcFile& abc_;
    const swf::abc::MethodBody& body_;
    // Stack and scope depth on entry to each offset; empty until some path reaches the offset.
    std::vector<std::optional<std::pair<int, int>>> depth_;
    // Free means unreached, Start marks an instruction's first byte, and Inside marks its operand
    // bytes.
    enum class Byte : std::uint8_t { Free, Start, Inside };
    std::vector<Byte> bytes_;
};

}  // namespace

// Returns an empty string when the walk finishes, or else the first failure's message with its
// offset.
std::string verify(const swf::abc::AbcFile& abc, const swf::abc::MethodBody& body) {
    try {
        Verifier(abc, body).run();
    } catch (const Failure& f) {
        return f.message;
    }
    return {};
}

}  // namespace lumigrab::player::avm2
