// The byte code loop. Bodies run only after the verifier passed them, so operands, registers,
// jump targets and stack depths are trusted here.
#include "byte_array.h"
#include "loaded_abc.h"
#include "machine.h"
#include "opcodes.h"
#include "reflection.h"
#include "verifier.h"
#include "xml_class.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace lumigrab::player::avm2 {

namespace {

// Decrements the referenced call depth when it leaves scope, so every exit from execute after a
// successful depth check gives back its level, including exits by exception.
struct DepthGuard {
    int& depth;
    ~DepthGuard() { --depth; }
};

// std::fmod keeps the sign of the dividend: modulo(-5, 3) is -2 and modulo(5, -3) is 2, and a zero
// divisor gives NaN.
double modulo(double a, double b) { return std::fmod(a, b); }

// Domain memory is little-endian whatever the ByteArray's endian says.
template <typename T>
T loadLittle(const std::uint8_t* p) {
    // Copying into a byte array first means the read never needs the address to be aligned for T.
    std::array<std::uint8_t, sizeof(T)> bytes;
    std::memcpy(bytes.data(), p, sizeof(T));
    if constexpr (std::endian::native == std::endian::big) std::ranges::reverse(bytes);
    return std::bit_cast<T>(bytes);
}

// Mirror of loadLittle: the value's bytes are put in little-endian order and copied out, so any
// alignment of p works.
template <typename T>
void storeLittle(std::uint8_t* p, T v) {
    auto bytes = std::bit_cast<std::array<std::uint8_t, sizeof(T)>>(v);
    if constexpr (std::endian::native == std::endian::big) std::ranges::reverse(bytes);
    std::memcpy(p, bytes.data(), sizeof(T));
}

// Byte count touched by each domain memory opcode; every opcode not listed here falls to 4, which
// covers Li32, Si32, Lf32 and Sf32.
std::size_t memoryWidth(std::uint8_t opcode) {
    switch (opcode) {
    case op::Li8: case op::Si8: return 1;
    case op::Li16: case op::Si16: return 2;
    case op::Lf64: case op::Sf64: return 8;
    default: return 4;
    }
}

}  // namespace

// Runs one method body to completion and returns its result, or lets an uncaught script exception
// or abort escape to the caller after the frame and depth guards unwind.
Value Machine::execute(LoadedAbc& abc, std::uint32_t methodIndex, Value self, std::span<const Value> args,
                       const ScopeChain& outer, Class* home) {
    const auto& file = *abc.file;
    const auto& method = file.methods[methodIndex];
    // A method without a body (for example, a native or interface method) cannot be run here.
    if (method.body < 0) throwError("VerifyError", "method " + std::to_string(methodIndex) + " has no body");
    const auto bodyIndex = static_cast<std::uint32_t>(method.body);
    // Verification is lazy and cached per body: 0 means not yet tried, 1 passed, -1 refused, with
    // the reason kept in refusals so later calls fail the same way without verifying again.
    if (abc.verified[bodyIndex] == 0) {
        abc.refusals[bodyIndex] = verify(file, file.bodies[bodyIndex]);
        abc.verified[bodyIndex] = abc.refusals[bodyIndex].empty() ? 1 : -1;
    }
    if (abc.verified[bodyIndex] < 0) {
        throwError("VerifyError", "method body " + std::to_string(bodyIndex) + " refused: " + abc.refusals[bodyIndex]);
    }
    const auto& body = file.bodies[bodyIndex];
    // The depth counter is raised before the check, so the refusal path has to lower it by hand;
    // the guard that would do this is only built after a successful check.
    if (++depth_ > budget_.callDepth) {
        --depth_;
        throw ScriptAbort{"calls nested deeper than " + std::to_string(budget_.callDepth)};
    }
    DepthGuard guard{depth_};
    // The frame stack mirrors the native call nesting; DebugLine and DebugFile write into
    // frames_.back(), which is this call's frame while its code runs.
    frames_.push_back(Frame{&abc, methodIndex});
    struct FrameGuard {
        std::vector<Frame>& frames;
        ~FrameGuard() { frames.pop_back(); }
    } frameGuard{frames_};

    charge(0);
    // Register layout: 0 holds the receiver, 1 to paramCount the parameters, and paramCount + 1
    // the rest or arguments array when the method asks for one.
    std::vector<Value> registers(body.localCount);
    registers[0] = self;
    const std::size_t paramCount = method.parameterTypes.size();
    // Optional parameters are always the trailing ones. For example, 3 parameters with 1 optional
    // give required = 2.
    const std::size_t required = paramCount - method.optionals.size();
    // A function expression (made by newfunction) ignores arguments past its parameters.
    const bool closure = methodIndex < abc.closures.size() && abc.closures[methodIndex] != 0;
    // Too few arguments always fail. Too many fail only for a method that is neither a closure nor
    // collects rest or arguments. With required 2 and paramCount 3, passing 1 argument reports
    // "expected 2 to 3, got 1".
    if (args.size() < required ||
        (args.size() > paramCount && !closure &&
         (method.flags & (swf::abc::method_flags::NeedRest | swf::abc::method_flags::NeedArguments)) == 0)) {
        throwError("ArgumentError", "argument count mismatch: expected " + std::to_string(required) +
                                        (paramCount != required ? " to " + std::to_string(paramCount) : "") +
                                        ", got " + std::to_string(args.size()));
    }
    for (std::size_t i = 0; i < paramCount; ++i) {
        // Missing trailing arguments take their declared defaults: with required 2, parameter
        // index 2 reads optionals[0], and the index cannot go negative because args.size() >=
        // required was checked above.
        Value v = i < args.size() ? args[i] : constantValue(abc, method.optionals[i - required]);
        // A type index of 0 leaves the argument uncoerced.
        if (const auto type = method.parameterTypes[i]; type != 0) {
            v = coerceTo(v, resolveType(abc, type));
        }
        registers[i + 1] = v;
    }
    // Rest collects only the arguments beyond the declared parameters; it takes precedence when
    // both flags are set.
    if ((method.flags & swf::abc::method_flags::NeedRest) != 0) {
        std::vector<Value> rest;
        if (args.size() > paramCount) rest.assign(args.begin() + static_cast<std::ptrdiff_t>(paramCount), args.end());
        registers[paramCount + 1] = Value::object(newArray(std::move(rest)));
    } else if ((method.flags & swf::abc::method_flags::NeedArguments) != 0) {
        // The arguments array holds every passed argument, including those already copied into
        // parameter registers, and none of the filled-in defaults.
        registers[paramCount + 1] = Value::object(newArray(std::vector<Value>(args.begin(), args.end())));
    }

    // The operand stack lives for the whole call; sp counts the used slots, and values below sp
    // are the live operands.
    std::vector<Value> stackStore(body.maxStack + 1);
    Value* const stack = stackStore.data();
    int sp = 0;
    std::vector<ScopeEntry> scopes;
    scopes.reserve(body.maxScopeDepth);
    const std::uint8_t* const code = body.code.data();
    std::size_t pc = 0;
    std::size_t start = 0;
    // Builds a fresh scope chain for a closure or class being created now: the outer chain
    // followed by this frame's pushed scopes, charged by its size in bytes. It is a copy, so later
    // pushscope and popscope in this frame do not change what the new object sees.
    auto currentScope = [&] {
        charge((outer->size() + scopes.size()) * sizeof(ScopeEntry));
        auto chain = std::make_shared<std::vector<ScopeEntry>>(*outer);
        chain->insert(chain->end(), scopes.begin(), scopes.end());
        return ScopeChain(std::move(chain));
    };
    // Fills n from the pre-resolved multiname table. A runtime name is popped before a runtime
    // namespace because it sits above it on the stack. n.nss may end up pointing at n.one inside
    // the same Name.
    auto resolve = [&](std::uint32_t index, Name& n) {
        const ResolvedName& r = abc.names[index];
        n.name = r.name;
        n.nss = r.nss;
        n.attribute = r.attribute;
        if (r.runtimeName) {
            n.runtime = stack[--sp];
            n.hasRuntime = true;
        }
        if (r.runtimeNs) {
            const Value ns = stack[--sp];
            // A runtime namespace is recognised by the Int primitive that PushNamespace stores.
            // Any other value falls back to the public namespace.
            n.one = ns.isObject() && ns.o->primitive.type == Type::Int ? ns.o->primitive.i : publicNs_;
            n.nss = std::span(&n.one, 1);
        }
    };
    // A scope answers for its fixed properties; a `with` scope and a dynamic one (a script's
    // global object, where undeclared variables land) for their dynamic properties too.
    auto inScope = [&](const ScopeEntry& e, const Name& n) {
        if (!e.value.isObject()) return false;
        if (findBinding(e.value.o->traits, n) != nullptr) return true;
        return (e.with || (e.value.o->dynamic && !e.value.o->props.empty())) && hasNamed(e.value, n);
    };
    // Searches innermost first: this frame's pushed scopes from the top down, then the captured
    // outer chain from its innermost entry back to the global one. The first scope that answers
    // wins.
    auto findScope = [&](const Name& n) -> std::optional<Value> {
        for (auto it = scopes.rbegin(); it != scopes.rend(); ++it) {
            if (inScope(*it, n)) return it->value;
        }
        for (auto it = outer->rbegin(); it != outer->rend(); ++it) {
            if (inScope(*it, n)) return it->value;
        }
        return std::nullopt;
    };
    // Resolution order: the scope chain, then a script definition in any of the name's namespaces,
    // then the built-in traits. Only after all three miss does the strict flag matter. When not
    // strict, the result falls back to the global object, or undefined when there is no scope at
    // all.
    auto findProperty = [&](const Name& n, bool strict) -> Value {
        if (auto v = findScope(n)) return *v;
        for (const int ns : n.nss) {
            if (n.name == nullptr) break;
            if (const auto it = definitions_.find(PropertyKey{ns, n.name}); it != definitions_.end()) {
                auto [block, script] = it->second;
                // A script is run the first time something looks up one of its definitions, so its
                // globals are initialised before the global object is handed out.
                if (block->scriptState[script] == 0) runScript(*block, script);
                return Value::object(block->globals[script]);
            }
        }
        if (findBinding(&builtinTraits_, n) != nullptr) return Value::object(builtins_);
        if (strict) {
            throwError("ReferenceError", "variable " + (n.name ? *n.name : std::string("*")) + " is not defined");
        }
        // The global object is the first entry of the outer chain, or this frame's first pushed
        // scope when the chain is empty; GetGlobalScope and the global-slot opcodes use the same
        // rule.
        if (!outer->empty()) return outer->front().value;
        return scopes.empty() ? Value() : scopes.front().value;
    };
    // The span aliases the operand stack slots just released, in push order (args[0] was pushed
    // first). Callers write their result only after the callee returns, so the span stays intact
    // while it is in use.
    auto popArgs = [&](std::uint32_t argc) {
        sp -= static_cast<int>(argc);
        return std::span<const Value>(stack + sp, argc);
    };
    // Always consumes the 3-byte offset, even when the branch is not taken. The offset counts from
    // the byte after it: a Jump at 10 with offset -4 finishes reading at 14 and lands on 10.
    auto branchIf = [&](bool taken) {
        const std::int32_t offset = readS24(code, pc);
        if (taken) pc = static_cast<std::size_t>(static_cast<std::int64_t>(pc) + offset);
    };
    // `width` bytes of domain memory at an address, or a RangeError when they are not all there.
    auto memoryAt = [&](Value address, std::size_t width) -> std::uint8_t* {
        // The address goes through toInt32, so a fractional address is truncated and a huge number
        // wraps before the bounds check.
        const std::int32_t a = toInt32(address);
        ByteArrayData* memory = byteArrayOf(domainMemory);
        // The whole access must fit: with 8 bytes of memory, a 4-byte read at 5 needs 5 + 4 = 9
        // bytes and fails, while one at 4 succeeds.
        if (memory == nullptr || a < 0 || static_cast<std::size_t>(a) + width > memory->bytes.size()) {
            throwCoded(*this, "RangeError", 1506, "Error #1506: The specified range is invalid.");
        }
        // The pointer is only good until the memory is next resized or replaced, so callers finish
        // converting operands before asking for it.
        return memory->bytes.data() + a;
    };
    // Pops b, then a, so a was the deeper operand. lessThan returns no value for an undefined
    // comparison such as one involving NaN. With a = 1 and b = NaN, every form yields false.
    auto compare = [&](bool greater, bool orEqual) {
        const Value b = stack[--sp];
        const Value a = stack[--sp];
        // a > b is b < a; a <= b is !(b < a); a >= b is !(a < b); NaN makes all false.
        const auto r = greater ? lessThan(b, a) : lessThan(a, b);
        if (!orEqual) return r.value_or(false);
        const auto inverse = greater ? lessThan(a, b) : lessThan(b, a);
        return inverse.has_value() && !*inverse;
    };

    // The try sits inside the endless loop so that after a handler is found the inner loop simply
    // restarts at the handler's target with the same registers.
    while (true) {
        try {
            while (true) {
                // Every instruction spends one step of the machine-wide budget. ScriptAbort is not
                // a ScriptException, so no script handler below can catch it and the whole call
                // stack unwinds.
                if (stepsLeft_ == 0) throw ScriptAbort{"the scripts ran longer than a tick allows"};
                --stepsLeft_;
                ++executed_;
                // start keeps the address of the current opcode; exception ranges are matched
                // against it, and LookupSwitch offsets are relative to it.
                start = pc;
                const std::uint8_t opcode = code[pc++];
                switch (opcode) {
                case op::Nop: case op::Label: case op::Bkpt: case op::Timestamp: break;
                // Goes to the catch clause below, which looks for a handler covering this
                // instruction before the exception can leave the method.
                case op::Throw: throw ScriptException{stack[--sp]};
                case op::GetSuper: case op::SetSuper: {
                    Name n;
                    const std::uint32_t index = readU30(code, pc);
                    // For SetSuper the value is on top, above any runtime name parts, which sit
                    // above the object; the pops follow that layout.
                    const Value v = opcode == op::SetSuper ? stack[--sp] : Value();
                    resolve(index, n);
                    const Value object = stack[--sp];
                    // Super lookups start at the base of the class the method was defined in
                    // (home), not at the receiver's class. Without a home or base the access falls
                    // to ordinary property lookup on the object.
                    Class* base = home != nullptr ? home->base : nullptr;
                    const Binding* b = base != nullptr ? findBinding(&base->instanceTraits, n) : nullptr;
                    if (opcode == op::GetSuper) {
                        if (b != nullptr && b->kind == Binding::Kind::Accessor && b->getter) {
                            stack[sp++] = invoke(b->getter, object, {});
                        } else if (b != nullptr && b->kind == Binding::Kind::Method) {
                            stack[sp++] = bindMethod(b->method, object);
                        } else {
                            stack[sp++] = getNamed(object, n);
                        }
                    } else if (b != nullptr && b->kind == Binding::Kind::Accessor && b->setter) {
                        invoke(b->setter, object, std::span(&v, 1));
                    } else {
                        setNamed(object, n, v, false);
                    }
                    break;
                }
                // Sets the machine-wide default XML namespace from the string operand.
                case op::Dxns: defaultXmlNamespace = *abc.strings[readU30(code, pc)]; break;
                case op::DxnsLate: {
                    const Value ns = stack[--sp];
                    // A Namespace object contributes its uri property; any other value is
                    // converted to a string as is.
                    defaultXmlNamespace = ns.isObject() && ns.o->cls == builtin("Namespace") ? toString(getPublic(ns, "uri")) : toString(ns);
                    break;
                }
                // Clears the register to undefined.
                case op::Kill: registers[readU30(code, pc)] = Value(); break;
                // The negated forms branch when the comparison is false, which includes the NaN
                // cases. So IfNlt with NaN jumps where IfGe would not.
                case op::IfNlt: { const bool r = compare(false, false); branchIf(!r); break; }
                case op::IfNle: { const bool r = compare(false, true); branchIf(!r); break; }
                case op::IfNgt: { const bool r = compare(true, false); branchIf(!r); break; }
                case op::IfNge: { const bool r = compare(true, true); branchIf(!r); break; }
                case op::IfLt: { const bool r = compare(false, false); branchIf(r); break; }
                case op::IfLe: { const bool r = compare(false, true); branchIf(r); break; }
                case op::IfGt: { const bool r = compare(true, false); branchIf(r); break; }
                case op::IfGe: { const bool r = compare(true, true); branchIf(r); break; }
                case op::Jump: branchIf(true); break;
                case op::IfTrue: { const bool r = toBoolean(stack[--sp]); branchIf(r); break; }
                case op::IfFalse: { const bool r = toBoolean(stack[--sp]); branchIf(!r); break; }
                case op::IfEq: case op::IfNe: {
                    const Value b = stack[--sp];
                    const Value a = stack[--sp];
                    const bool eq = looseEquals(a, b);
                    branchIf(opcode == op::IfEq ? eq : !eq);
                    break;
                }
                case op::IfStrictEq: case op::IfStrictNe: {
                    const Value b = stack[--sp];
                    const Value a = stack[--sp];
                    const bool eq = strictEquals(a, b);
                    branchIf(opcode == op::IfStrictEq ? eq : !eq);
                    break;
                }
                case op::LookupSwitch: {
                    // Unlike the other branches, these offsets count from the opcode itself.
                    const std::size_t base = start;
                    std::size_t p = pc;
                    const std::int32_t defaultOffset = readS24(code, p);
                    const std::uint32_t cases = readU30(code, p);
                    const Value v = stack[--sp];
                    const double index = toNumber(v);
                    std::int32_t offset = defaultOffset;
                    // Only an integral index from 0 to cases picks a case; cases is one less than
                    // the number of case offsets. With cases = 2, index 1 reads the offset at p +
                    // 3, while 3, -1, 1.5 or NaN use the default.
                    if (index >= 0 && index <= cases && index == std::trunc(index)) {
                        std::size_t at = p + 3 * static_cast<std::size_t>(index);
                        offset = readS24(code, at);
                    }
                    pc = static_cast<std::size_t>(static_cast<std::int64_t>(base) + offset);
                    break;
                }
                case op::PushWith: case op::PushScope: {
                    const Value v = stack[--sp];
                    // Nullish values are refused, so every scope entry holds a real value for
                    // lookups.
                    if (v.isNullish()) throwError("TypeError", "cannot push a null scope");
                    // The with flag makes inScope also consult the object's dynamic properties.
                    scopes.push_back(ScopeEntry{v, opcode == op::PushWith});
                    break;
                }
                case op::PopScope: scopes.pop_back(); break;
                case op::NextName: case op::NextValue: {
                    const std::int32_t index = toInt32(stack[--sp]);
                    const Value object = stack[--sp];
                    stack[sp++] = !object.isObject() ? Value()
                                  : opcode == op::NextName ? nextName(object.o, index) : nextValue(object.o, index);
                    break;
                }
                case op::HasNext: {
                    const std::int32_t index = toInt32(stack[--sp]);
                    const Value object = stack[--sp];
                    // Index 0 means iteration is over; a non-object ends it at once.
                    stack[sp++] = Value::integer(object.isObject() ? nextIndex(object.o, index) : 0);
                    break;
                }
                case op::HasNext2: {
                    const std::uint32_t objectReg = readU30(code, pc);
                    const std::uint32_t indexReg = readU30(code, pc);
                    const Value object = registers[objectReg];
                    // HasNext2 keeps the iteration state in two registers: the index register gets
                    // the next index. When the iteration ends, the object register is set to null
                    // and false is pushed.
                    const std::int32_t next = object.isObject() ? nextIndex(object.o, toInt32(registers[indexReg])) : 0;
                    registers[indexReg] = Value::integer(next);
                    if (next == 0) registers[objectReg] = Value::null();
                    stack[sp++] = Value::boolean(next != 0);
                    break;
                }
                case op::PushNull: stack[sp++] = Value::null(); break;
                case op::PushUndefined: stack[sp++] = Value(); break;
                // The byte operand is sign-extended: 0xFF pushes -1.
                case op::PushByte: stack[sp++] = Value::integer(static_cast<std::int8_t>(code[pc++])); break;
                case op::PushShort:
                    // The operand is cut to its low 16 bits and sign-extended: 0xFFFF pushes -1
                    // and 0x8000 pushes -32768.
                    stack[sp++] = Value::integer(static_cast<std::int16_t>(static_cast<std::uint16_t>(readU30(code, pc))));
                    break;
                case op::PushTrue: stack[sp++] = Value::boolean(true); break;
                case op::PushFalse: stack[sp++] = Value::boolean(false); break;
                case op::PushNaN: stack[sp++] = Value::number(std::numeric_limits<double>::quiet_NaN()); break;
                case op::Pop: --sp; break;
                // Copies the top into the next free slot.
                case op::Dup: stack[sp] = stack[sp - 1]; ++sp; break;
                case op::Swap: std::swap(stack[sp - 1], stack[sp - 2]); break;
                case op::PushString: stack[sp++] = Value::string(abc.strings[readU30(code, pc)]); break;
                case op::PushInt: stack[sp++] = Value::integer(file.ints[readU30(code, pc)]); break;
                // Unsigned constants are pushed as Numbers because values above 2147483647 do not
                // fit an Int.
                case op::PushUint: stack[sp++] = Value::number(file.uints[readU30(code, pc)]); break;
                case op::PushDouble: stack[sp++] = Value::number(file.doubles[readU30(code, pc)]); break;
                case op::PushNamespace: {
                    // The Int primitive carries the runtime namespace id that resolve reads back.
                    // The uri entry is added to props and propIndex together, at index 0, so the
                    // two stay in step.
                    Object* ns = newObject(builtin("Namespace"));
                    const std::uint32_t index = readU30(code, pc);
                    ns->primitive = Value::integer(abc.namespaces[index]);
                    ns->props.emplace_back(intern("uri"), Value::string(abc.strings[file.namespaces[index].name]));
                    ns->propIndex.emplace(intern("uri"), 0);
                    stack[sp++] = Value::object(ns);
                    break;
                }
                case op::NewFunction: {
                    Object* f = newObject(functionClass_);
                    f->kind = ObjectKind::Function;
                    // The closure captures a copy of the current scope chain, with no receiver or
                    // class bound.
                    f->method = MethodRef{&abc, readU30(code, pc), nullptr, nullptr, currentScope()};
                    // Marks the method as a function expression, so any later execute of it
                    // accepts surplus arguments.
                    if (f->method.method < abc.closures.size()) abc.closures[f->method.method] = 1;
                    Object* proto = newObject(objectClass_);
                    f->props.emplace_back(intern("prototype"), Value::object(proto));
                    f->propIndex.emplace(intern("prototype"), 0);
                    stack[sp++] = Value::object(f);
                    break;
                }
                case op::Call: {
                    const auto args = popArgs(readU30(code, pc));
                    // Stack layout below the arguments: the function, then the receiver on top of
                    // it.
                    const Value receiver = stack[--sp];
                    const Value function = stack[--sp];
                    stack[sp++] = callValue(function, receiver, args);
                    break;
                }
                case op::Construct: {
                    const auto args = popArgs(readU30(code, pc));
                    const Value target = stack[--sp];
                    stack[sp++] = constructValue(target, args);
                    break;
                }
                case op::CallMethod: case op::CallStatic: {
                    const std::uint32_t index = readU30(code, pc);
                    const auto args = popArgs(readU30(code, pc));
                    const Value receiver = stack[--sp];
                    if (opcode == op::CallStatic) {
                        // Calls the method directly in the same file, passing on this frame's
                        // outer chain and home class.
                        stack[sp++] = execute(abc, index, receiver, args, outer, home);
                    } else {
                        const Class* cls = receiver.isObject() ? receiver.o->cls : nullptr;
                        // The index is a dispatch id into the receiver's class table. A missing
                        // entry is reported as a VerifyError, because the verifier cannot know the
                        // receiver's runtime class.
                        if (cls == nullptr || index >= cls->dispatch.size() || !cls->dispatch[index]) {
                            throwError("VerifyError", "callmethod: " + describe(receiver) + " has no method with dispatch id " + std::to_string(index));
                        }
                        stack[sp++] = invoke(cls->dispatch[index], receiver, args);
                    }
                    break;
                }
                case op::CallSuper: case op::CallSuperVoid: {
                    Name n;
                    const std::uint32_t index = readU30(code, pc);
                    const auto args = popArgs(readU30(code, pc));
                    resolve(index, n);
                    const Value receiver = stack[--sp];
                    Class* base = home != nullptr ? home->base : nullptr;
                    const Binding* b = base != nullptr ? findBinding(&base->instanceTraits, n) : nullptr;
                    Value result;
                    if (b != nullptr && b->kind == Binding::Kind::Method) {
                        result = invoke(b->method, receiver, args);
                    } else if (base != nullptr && n.name != nullptr && n.hasNs(publicNs_)) {
                        // Object's methods are on the prototypes, not in any class's traits.
                        const Value f = getProperty(Value::object(base->prototype), publicNs_, n.name);
                        if (!f.isObject()) throwError("ReferenceError", "no super method " + *n.name);
                        result = callValue(f, receiver, args);
                    } else {
                        throwError("ReferenceError", "no super method " + (n.name ? *n.name : std::string("*")));
                    }
                    // CallSuperVoid still makes the call but leaves nothing on the stack.
                    if (opcode == op::CallSuper) stack[sp++] = result;
                    break;
                }
                case op::CallProperty: case op::CallPropLex: case op::CallPropVoid: {
                    Name n;
                    const std::uint32_t index = readU30(code, pc);
                    const auto args = popArgs(readU30(code, pc));
                    resolve(index, n);
                    const Value receiver = stack[--sp];
                    // The last argument is true only for CallPropLex; the call itself goes through
                    // callNamed in each case.
                    const Value result = callNamed(receiver, n, args, opcode == op::CallPropLex);
                    if (opcode != op::CallPropVoid) stack[sp++] = result;
                    break;
                }
                case op::ReturnVoid: return Value();
                case op::ReturnValue: {
                    const Value v = stack[--sp];
                    // A declared return type (index not 0) coerces the returned value; ReturnVoid
                    // skips this and gives undefined.
                    if (method.returnType != 0) return coerceTo(v, resolveType(abc, method.returnType));
                    return v;
                }
                case op::ConstructSuper: {
                    const auto args = popArgs(readU30(code, pc));
                    const Value object = stack[--sp];
                    Class* base = home != nullptr ? home->base : nullptr;
                    // Runs the base class's instance initializer on the object being built; with
                    // no base or no initializer nothing happens. Nothing is pushed.
                    if (base != nullptr && base->init) invoke(base->init, object, args);
                    break;
                }
                case op::ConstructProp: {
                    Name n;
                    const std::uint32_t index = readU30(code, pc);
                    const auto args = popArgs(readU30(code, pc));
                    resolve(index, n);
                    const Value object = stack[--sp];
                    // The constructor is fetched as a property first, so a non-object result gives
                    // a TypeError naming the property.
                    const Value target = getNamed(object, n);
                    if (!target.isObject()) {
                        throwError("TypeError", (n.name ? *n.name : std::string("value")) + " is not a constructor");
                    }
                    stack[sp++] = constructValue(target, args);
                    break;
                }
                case op::ApplyType: {
                    // Vector.<T> is the one generic type: numbers get vectors of their own.
                    const auto params = popArgs(readU30(code, pc));
                    // The base stays on the stack and is replaced in place, so after popping the
                    // type parameters the result is already at the top.
                    Value& base = stack[sp - 1];
                    if (base.isObject() && base.o->kind == ObjectKind::Class && base.o->classData == builtin("__AS3__.vec.Vector")) {
                        const Value p0 = params.empty() ? Value() : params[0];
                        const std::string element = p0.isObject() && p0.o->kind == ObjectKind::Class ? p0.o->classData->name : "";
                        // Vector.<int> becomes Vector$int; a Number parameter gives $double. Any
                        // other class, or a parameter that is not a class at all (such as `*`),
                        // gives $object.
                        const char* suffix = element == "int" ? "$int" : element == "uint" ? "$uint" : element == "Number" ? "$double" : "$object";
                        // Other generic bases pass through untouched.
                        base = Value::object(builtin(std::string("__AS3__.vec.Vector") + suffix)->object);
                    }
                    break;
                }
                case op::NewObject: {
                    const std::uint32_t count = readU30(code, pc);
                    // Pops name-value pairs in push order: pairs[0] is the first name and pairs[1]
                    // its value. Each name is converted to a string and interned before the public
                    // set.
                    const auto pairs = popArgs(count * 2);
                    Object* o = newObject(objectClass_);
                    for (std::uint32_t i = 0; i < count; ++i) {
                        setProperty(Value::object(o), publicNs_, intern(toString(pairs[2 * i])), pairs[2 * i + 1]);
                    }
                    stack[sp++] = Value::object(o);
                    break;
                }
                case op::NewArray: {
                    const auto items = popArgs(readU30(code, pc));
                    stack[sp++] = Value::object(newArray(std::vector<Value>(items.begin(), items.end())));
                    break;
                }
                case op::NewActivation: {
                    // Activation objects take their traits from this body and are made
                    // non-dynamic, so only declared slots exist on them.
                    Object* o = newObject(activationTraits(abc, bodyIndex));
                    o->dynamic = false;
                    stack[sp++] = Value::object(o);
                    break;
                }
                case op::NewClass: {
                    const std::uint32_t index = readU30(code, pc);
                    const Value base = stack[--sp];
                    stack[sp++] = newClass(abc, index, base, currentScope());
                    break;
                }
                case op::GetDescendants: {
                    Name n;
                    resolve(readU30(code, pc), n);
                    const Value target = stack[sp - 1];
                    // Proxies answer descendant queries themselves; every other target, including
                    // non-XML, goes to xmlDescendants. The result replaces the target in place.
                    stack[sp - 1] = target.isObject() && isProxy(target.o) ? proxyDescendants(*this, target, n) : xmlDescendants(*this, target, n);
                    break;
                }
                case op::NewCatch: {
                    // The operand selects which exception handler's catch traits to use.
                    Object* o = newObject(catchTraits(abc, bodyIndex, readU30(code, pc)));
                    o->dynamic = false;
                    stack[sp++] = Value::object(o);
                    break;
                }
                case op::FindPropStrict: case op::FindProperty: {
                    Name n;
                    resolve(readU30(code, pc), n);
                    stack[sp++] = findProperty(n, opcode == op::FindPropStrict);
                    break;
                }
                case op::FindDef: {
                    Name n;
                    resolve(readU30(code, pc), n);
                    // FindDef always searches strictly, so a miss raises ReferenceError.
                    stack[sp++] = findProperty(n, true);
                    break;
                }
                case op::GetLex: {
                    Name n;
                    resolve(readU30(code, pc), n);
                    // GetLex looks a name up and reads it in one step. A scope hit reads the
                    // property from that scope; otherwise a known definition is used directly;
                    // otherwise a ReferenceError is thrown.
                    if (auto scope = findScope(n)) {
                        stack[sp++] = getNamed(*scope, n);
                    } else if (auto def = findDefinition(n)) {
                        stack[sp++] = *def;
                    } else {
                        throwError("ReferenceError", "variable " + (n.name ? *n.name : std::string("*")) + " is not defined");
                    }
                    break;
                }
                case op::SetProperty: case op::InitProperty: {
                    Name n;
                    const std::uint32_t index = readU30(code, pc);
                    const Value v = stack[--sp];
                    resolve(index, n);
                    const Value object = stack[--sp];
                    // InitProperty passes true so that setNamed may treat the write as an
                    // initialisation.
                    setNamed(object, n, v, opcode == op::InitProperty);
                    break;
                }
                case op::GetLocal: stack[sp++] = registers[readU30(code, pc)]; break;
                case op::SetLocal: registers[readU30(code, pc)] = stack[--sp]; break;
                case op::GetGlobalScope:
                    stack[sp++] = !outer->empty() ? outer->front().value : (scopes.empty() ? Value() : scopes.front().value);
                    break;
                // The one-byte index counts this frame's pushed scopes from the bottom; the outer
                // chain is not reachable this way.
                case op::GetScopeObject: stack[sp++] = scopes[code[pc++]].value; break;
                case op::GetProperty: {
                    Name n;
                    resolve(readU30(code, pc), n);
                    const Value object = stack[--sp];
                    stack[sp++] = getNamed(object, n);
                    break;
                }
                case op::DeleteProperty: {
                    Name n;
                    resolve(readU30(code, pc), n);
                    const Value object = stack[--sp];
                    stack[sp++] = Value::boolean(deleteNamed(object, n));
                    break;
                }
                case op::GetSlot: {
                    const std::uint32_t slot = readU30(code, pc);
                    const Value object = stack[--sp];
                    if (!object.isObject()) throwError("TypeError", "cannot read a slot of " + describe(object));
                    // Slot operands are 1-based in the byte code and 0-based for readSlot: slot 1
                    // is index 0. The same shift applies to SetSlot and the global-slot opcodes.
                    stack[sp++] = readSlot(object.o, slot - 1);
                    break;
                }
                case op::SetSlot: {
                    const std::uint32_t slot = readU30(code, pc);
                    const Value v = stack[--sp];
                    const Value object = stack[--sp];
                    if (!object.isObject()) throwError("TypeError", "cannot set a slot of " + describe(object));
                    writeSlot(object.o, slot - 1, v);
                    break;
                }
                case op::GetGlobalSlot: case op::SetGlobalSlot: {
                    const std::uint32_t slot = readU30(code, pc);
                    // Same global rule as GetGlobalScope. Without any scope there is no object to
                    // hold the slot, so this is a TypeError.
                    const Value global = !outer->empty() ? outer->front().value : (scopes.empty() ? Value() : scopes.front().value);
                    if (!global.isObject()) throwError("TypeError", "no global scope");
                    if (opcode == op::GetGlobalSlot) {
                        stack[sp++] = readSlot(global.o, slot - 1);
                    } else {
                        writeSlot(global.o, slot - 1, stack[--sp]);
                    }
                    break;
                }
                case op::ConvertS: case op::CoerceS: {
                    Value& v = stack[sp - 1];
                    // CoerceS keeps null and undefined as null. ConvertS turns them into the
                    // strings "null" and "undefined".
                    if (opcode == op::CoerceS && v.isNullish()) v = Value::null();
                    else if (!v.isString()) v = str(toString(v));
                    break;
                }
                // Escapes the top value for use as element text or as an attribute value,
                // depending on the opcode.
                case op::EscXElem: case op::EscXAttr: stack[sp - 1] = xmlEscape(*this, stack[sp - 1], opcode == op::EscXAttr); break;
                case op::ConvertI: case op::CoerceI: stack[sp - 1] = Value::integer(toInt32(stack[sp - 1])); break;
                // Unsigned results are Numbers because 4294967295 does not fit an Int.
                case op::ConvertU: case op::CoerceU: stack[sp - 1] = Value::number(toUint32(stack[sp - 1])); break;
                case op::ConvertD: case op::CoerceD: stack[sp - 1] = Value::number(toNumber(stack[sp - 1])); break;
                case op::ConvertB: case op::CoerceB: stack[sp - 1] = Value::boolean(toBoolean(stack[sp - 1])); break;
                case op::ConvertO:
                    // ConvertO only checks the value; a non-nullish value is left as it is.
                    if (stack[sp - 1].isNullish()) throwError("TypeError", "cannot convert " + describe(stack[sp - 1]) + " to an object");
                    break;
                case op::CoerceO: if (stack[sp - 1].isUndefined()) stack[sp - 1] = Value::null(); break;
                // Coercion to `*` accepts every value unchanged.
                case op::CoerceA: break;
                case op::CheckFilter:
                    if (!stack[sp - 1].isObject() || !isXmlOrList(stack[sp - 1].o)) {
                        // The error is built through the script TypeError constructor and thrown
                        // as a ScriptException, so a script handler in this method can catch it
                        // like a thrown value.
                        const Value args[] = {str("Error #1123: Filter operator not supported on type " + describe(stack[sp - 1]) + "."), Value::integer(1123)};
                        throw ScriptException{constructValue(Value::object(builtin("TypeError")->object), args)};
                    }
                    break;
                case op::Coerce: {
                    const std::uint32_t index = readU30(code, pc);
                    stack[sp - 1] = coerceTo(stack[sp - 1], resolveType(abc, index));
                    break;
                }
                case op::AsType: {
                    Class* type = resolveType(abc, readU30(code, pc));
                    // A failed `as` leaves null instead of throwing.
                    if (!isInstance(stack[sp - 1], type)) stack[sp - 1] = Value::null();
                    break;
                }
                case op::IsType: {
                    Class* type = resolveType(abc, readU30(code, pc));
                    stack[sp - 1] = Value::boolean(isInstance(stack[sp - 1], type));
                    break;
                }
                case op::AsTypeLate: case op::IsTypeLate: {
                    const Value type = stack[--sp];
                    // The late forms take the type from the stack and require a class object; the
                    // tested value stays below it and is replaced by the result.
                    if (!type.isObject() || type.o->kind != ObjectKind::Class) throwError("TypeError", "not a class: " + describe(type));
                    const bool is = isInstance(stack[sp - 1], type.o->classData);
                    stack[sp - 1] = opcode == op::IsTypeLate ? Value::boolean(is) : (is ? stack[sp - 1] : Value::null());
                    break;
                }
                case op::InstanceOf: {
                    const Value type = stack[--sp];
                    const Value v = stack[sp - 1];
                    bool result = false;
                    if (type.isObject() && type.o->kind == ObjectKind::Class) {
                        result = isInstance(v, type.o->classData);
                    } else if (type.isObject() && v.isObject()) {
                        const Value proto = getPublic(type, "prototype");
                        for (Object* p = v.o->proto; p != nullptr && proto.isObject(); p = p->proto) {
                            if (p == proto.o) result = true;
                        }
                    }
                    stack[sp - 1] = Value::boolean(result);
                    break;
                }
                case op::In: {
                    const Value object = stack[--sp];
                    Name n;
                    // `in` builds a public-namespace name from the value under the object, so only
                    // public names are tested.
                    n.runtime = stack[sp - 1];
                    n.hasRuntime = true;
                    n.one = publicNs_;
                    n.nss = std::span(&n.one, 1);
                    stack[sp - 1] = Value::boolean(hasNamed(object, n));
                    break;
                }
                case op::Negate: stack[sp - 1] = Value::number(-toNumber(stack[sp - 1])); break;
                case op::Increment: stack[sp - 1] = Value::number(toNumber(stack[sp - 1]) + 1); break;
                case op::Decrement: stack[sp - 1] = Value::number(toNumber(stack[sp - 1]) - 1); break;
                // Integer arithmetic goes through unsigned to wrap without signed overflow:
                // 2147483647 + 1 gives -2147483648.
                case op::IncrementI: stack[sp - 1] = Value::integer(static_cast<std::int32_t>(static_cast<std::uint32_t>(toInt32(stack[sp - 1])) + 1U)); break;
                case op::DecrementI: stack[sp - 1] = Value::integer(static_cast<std::int32_t>(static_cast<std::uint32_t>(toInt32(stack[sp - 1])) - 1U)); break;
                case op::NegateI: stack[sp - 1] = Value::integer(static_cast<std::int32_t>(0U - static_cast<std::uint32_t>(toInt32(stack[sp - 1])))); break;
                case op::IncLocal: case op::DecLocal: {
                    Value& r = registers[readU30(code, pc)];
                    // The register is left holding a Number even if it held an Int.
                    r = Value::number(toNumber(r) + (opcode == op::IncLocal ? 1 : -1));
                    break;
                }
                case op::IncLocalI: case op::DecLocalI: {
                    Value& r = registers[readU30(code, pc)];
                    const auto v = static_cast<std::uint32_t>(toInt32(r));
                    r = Value::integer(static_cast<std::int32_t>(opcode == op::IncLocalI ? v + 1U : v - 1U));
                    break;
                }
                case op::Li8: case op::Li16: case op::Li32: case op::Lf32: case op::Lf64: {
                    const std::uint8_t* p = memoryAt(stack[sp - 1], memoryWidth(opcode));
                    switch (opcode) {
                    // Li8 and Li16 zero-extend: a stored 0xFF reads back as 255. Li32 is signed,
                    // and Lf32 is widened to a double.
                    case op::Li8: stack[sp - 1] = Value::integer(p[0]); break;
                    case op::Li16: stack[sp - 1] = Value::integer(loadLittle<std::uint16_t>(p)); break;
                    case op::Li32: stack[sp - 1] = Value::integer(loadLittle<std::int32_t>(p)); break;
                    case op::Lf32: stack[sp - 1] = Value::number(loadLittle<float>(p)); break;
                    default: stack[sp - 1] = Value::number(loadLittle<double>(p)); break;
                    }
                    break;
                }
                case op::Si8: case op::Si16: case op::Si32: case op::Sf32: case op::Sf64: {
                    const Value address = stack[--sp];
                    // The address is on top and the value under it.
                    const Value v = stack[--sp];
                    // Convert first: a valueOf may move or resize the memory.
                    const double d = opcode == op::Sf32 || opcode == op::Sf64 ? toNumber(v) : 0;
                    const std::int32_t i = opcode == op::Sf32 || opcode == op::Sf64 ? 0 : toInt32(v);
                    std::uint8_t* p = memoryAt(address, memoryWidth(opcode));
                    switch (opcode) {
                    // Only the low bits are kept: Si8 of 300 stores 44, and Si16 of 70000 stores
                    // 4464.
                    case op::Si8: p[0] = static_cast<std::uint8_t>(i); break;
                    case op::Si16: storeLittle(p, static_cast<std::uint16_t>(i)); break;
                    case op::Si32: storeLittle(p, i); break;
                    // Sf32 rounds the double to single precision before storing.
                    case op::Sf32: storeLittle(p, static_cast<float>(d)); break;
                    default: storeLittle(p, d); break;
                    }
                    break;
                }
                // Sign-extends bit 0: 1 becomes -1 and 2 becomes 0.
                case op::Sxi1: stack[sp - 1] = Value::integer(-(toInt32(stack[sp - 1]) & 1)); break;
                // 0x80 becomes -128 and 0x7F stays 127; Sxi16 does the same on 16 bits.
                case op::Sxi8: stack[sp - 1] = Value::integer(static_cast<std::int8_t>(toInt32(stack[sp - 1]))); break;
                case op::Sxi16: stack[sp - 1] = Value::integer(static_cast<std::int16_t>(toInt32(stack[sp - 1]))); break;
                case op::TypeOf: stack[sp - 1] = typeOf(stack[sp - 1]); break;
                case op::Not: stack[sp - 1] = Value::boolean(!toBoolean(stack[sp - 1])); break;
                case op::BitNot: stack[sp - 1] = Value::integer(~toInt32(stack[sp - 1])); break;
                // Pops b, then replaces a in place with a + b.
                case op::Add: { const Value b = stack[--sp]; stack[sp - 1] = add(stack[sp - 1], b); break; }
                case op::Subtract: case op::Multiply: case op::Divide: case op::Modulo: {
                    const Value bv = stack[--sp];
                    Value& av = stack[sp - 1];
                    // Two Int operands are subtracted or multiplied exactly in 64 bits, and the
                    // result is always a Number. 65536 * 65536 gives 4294967296 instead of
                    // wrapping. Division and modulo always go through doubles.
                    if (av.type == Type::Int && bv.type == Type::Int && opcode != op::Divide && opcode != op::Modulo) {
                        const std::int64_t a = av.i;
                        const std::int64_t b = bv.i;
                        av = Value::number(static_cast<double>(opcode == op::Subtract ? a - b : a * b));
                        break;
                    }
                    const double a = toNumber(av);
                    const double b = toNumber(bv);
                    switch (opcode) {
                    case op::Subtract: av = Value::number(a - b); break;
                    case op::Multiply: av = Value::number(a * b); break;
                    case op::Divide: av = Value::number(a / b); break;
                    default: av = Value::number(modulo(a, b)); break;
                    }
                    break;
                }
                case op::LShift: case op::RShift: case op::URShift: case op::BitAnd: case op::BitOr: case op::BitXor: {
                    const Value bv = stack[--sp];
                    Value& av = stack[sp - 1];
                    const std::int32_t a = toInt32(av);
                    const std::int32_t b = toInt32(bv);
                    const auto ua = static_cast<std::uint32_t>(a);
                    // The shift count uses only its low 5 bits, so 1 << 33 gives 2 and 1 << 32
                    // gives 1.
                    const unsigned shift = static_cast<std::uint32_t>(b) & 31U;
                    switch (opcode) {
                    case op::LShift: av = Value::integer(static_cast<std::int32_t>(ua << shift)); break;
                    case op::RShift: av = Value::integer(a >> shift); break;
                    // The unsigned shift yields a Number because it can exceed the Int range: -1
                    // >>> 0 gives 4294967295.
                    case op::URShift: av = Value::number(ua >> shift); break;
                    case op::BitAnd: av = Value::integer(a & b); break;
                    case op::BitOr: av = Value::integer(a | b); break;
                    default: av = Value::integer(a ^ b); break;
                    }
                    break;
                }
                case op::AddI: case op::SubtractI: case op::MultiplyI: {
                    const auto b = static_cast<std::uint32_t>(toInt32(stack[--sp]));
                    const auto a = static_cast<std::uint32_t>(toInt32(stack[sp - 1]));
                    // All three wrap modulo 2^32: 65536 * 65536 gives 0, unlike Multiply.
                    const std::uint32_t r = opcode == op::AddI ? a + b : opcode == op::SubtractI ? a - b : a * b;
                    stack[sp - 1] = Value::integer(static_cast<std::int32_t>(r));
                    break;
                }
                case op::Equals: { const Value b = stack[--sp]; stack[sp - 1] = Value::boolean(looseEquals(stack[sp - 1], b)); break; }
                case op::StrictEquals: { const Value b = stack[--sp]; stack[sp - 1] = Value::boolean(strictEquals(stack[sp - 1], b)); break; }
                // The comparison pops both operands, so the boolean is pushed into the freed slot.
                case op::LessThan: { const bool r = compare(false, false); stack[sp++] = Value::boolean(r); break; }
                case op::LessEquals: { const bool r = compare(false, true); stack[sp++] = Value::boolean(r); break; }
                case op::GreaterThan: { const bool r = compare(true, false); stack[sp++] = Value::boolean(r); break; }
                case op::GreaterEquals: { const bool r = compare(true, true); stack[sp++] = Value::boolean(r); break; }
                case op::GetLocal0: case op::GetLocal1: case op::GetLocal2: case op::GetLocal3:
                    // The register is the opcode's distance from GetLocal0, so the four opcodes
                    // are taken as consecutive; SetLocal0 to SetLocal3 work the same way.
                    stack[sp++] = registers[opcode - op::GetLocal0];
                    break;
                case op::SetLocal0: case op::SetLocal1: case op::SetLocal2: case op::SetLocal3:
                    registers[opcode - op::SetLocal0] = stack[--sp];
                    break;
                case op::Debug:
                    // Skips the operands one u8, one u30, one u8 and one u30 in that order,
                    // without using them.
                    pc += 1;
                    readU30(code, pc);
                    pc += 1;
                    readU30(code, pc);
                    break;
                // Records the current source line on this call's frame.
                case op::DebugLine: frames_.back().line = readU30(code, pc); break;
                case op::DebugFile: {
                    // Debug information is not checked by the verifier: a bad index is ignored.
                    const std::uint32_t file = readU30(code, pc);
                    // The index is checked here because the value is only stored, never required.
                    if (file < abc.strings.size()) frames_.back().file = abc.strings[file];
                    break;
                }
                // The line operand is read and discarded.
                case op::BkptLine: readU30(code, pc); break;
                // Anything the switch does not know is reported as a VerifyError at run time.
                default: throwError("VerifyError", "unknown opcode " + std::to_string(opcode));
                }
            }
        } catch (const ScriptException& e) {
            // Handlers are tried in table order. The first one whose [from, to) range covers the
            // faulting opcode and whose type matches is used; type 0 catches anything.
            const swf::abc::ExceptionHandler* handler = nullptr;
            for (const auto& h : body.exceptions) {
                if (start < h.from || start >= h.to) continue;
                if (h.type == 0 || isInstance(e.value, resolveType(abc, h.type))) {
                    handler = &h;
                    break;
                }
            }
            // No handler rethrows the same exception to the caller; the frame and depth guards
            // unwind on the way out.
            if (handler == nullptr) throw;
            // The handler starts with only the exception on the stack and no pushed scopes of this
            // frame, so the handler code must rebuild its scopes.
            sp = 0;
            stack[sp++] = e.value;
            scopes.clear();
            pc = handler->target;
        }
    }
}

}  // namespace lumigrab::player::avm2
