/*
 * Tests the ActionScript 3 virtual machine by assembling bytecode with AbcWriter and AbcCode,
 * loading it into a Machine, and comparing the strings traced and the error text that load
 * returns. Program holds the common shape of these tests. Its start puts the global object on the
 * scope stack, its trace emits a call of the global trace on one register, and its run wraps the
 * code as the entry method of a single script before loading it. The verifier cases call verify
 * directly and then expect load to report a VerifyError. Later tests build SWF movies from DoABC2
 * and SymbolClass tags and step a Playback through frames to check when blocks and the document
 * class run.
 */
#include "player/avm2/machine.h"
#include "player/avm2/movie_scripts.h"
#include "player/playback.h"
#include "player/avm2/opcodes.h"
#include "player/avm2/verifier.h"

#include "abc_writer.h"
#include "swf/abc/abc.h"
#include "swf/movie.h"
#include "swf/movie_data.h"
#include "swf_writer.h"

#include <gtest/gtest.h>

#include <memory>

namespace lumigrab::player::avm2 {
namespace {

using testing::AbcCode;
using testing::AbcWriter;

// A block whose entry script runs `code` with the global object on the scope stack; `trace`
// prints the value on top of the stack.
struct Program {
    // One writer per Program: indices such as traceName only mean something inside the bytes this
    // writer produces.
    AbcWriter w;
    // Interned once so every trace call built by this Program refers to the same multiname index.
    std::uint32_t traceName = w.publicName("trace");

    // Register 0 of the entry method holds the script's receiver. Pushing it as a scope is what
    // lets FindPropStrict resolve trace and the classes and methods the tests define.
    AbcCode start() const {
        AbcCode code;
        code.op(op::GetLocal0).op(op::PushScope);
        return code;
    }
    // trace(register r)
    AbcCode& trace(AbcCode& code, std::uint32_t reg) const {
        // Net stack effect is zero. FindPropStrict pushes the object that owns trace, GetLocal
        // pushes the argument, and CallPropVoid pops both and discards the result, so the helper
        // can be spliced between any two statements.
        return code.op(op::FindPropStrict, traceName).op(op::GetLocal, reg).op(op::CallPropVoid, traceName, 1);
    }
    // Returns what load returns: the tests treat an empty string as success and anything else as
    // the run's error text.
    std::string run(Machine& vm, const AbcCode& code, std::vector<AbcWriter::Handler> handlers = {},
                    std::vector<testing::ByteVector> scriptTraits = {}, std::uint32_t maxStack = 8) {
        // The entry method declares no parameters.
        const auto init = w.method({});
        // The body gets 8 registers and a maximum scope depth of 6, in the argument order the
        // verifier test uses for maxStack, locals and maxScope. Tests that use register 4 rely on
        // these.
        w.body(init, maxStack, 8, 0, 6, code.bytes(), handlers);
        // Traits given here become definitions of this script. This is how names such as fail,
        // makeCounter or the classes become reachable from the entry code.
        w.script(init, scriptTraits);
        // The bytes are parsed back through readAbc, so every test also goes through the reader
        // before load sees the file.
        return vm.load(std::make_shared<const swf::abc::AbcFile>(swf::abc::readAbc(w.bytes(), "test")));
    }
};

// The traces recorded so far, in the order the trace calls ran.
std::vector<std::string> traced(const Machine& vm) { return vm.traces(); }

TEST(Avm2Machine, LoopsWithIntegersAndBranches) {
    Machine vm;
    Program p;
    AbcCode code = p.start();
    // Register 1 is the sum and register 2 the counter. The jump goes straight to the test, so the
    // condition is checked before the first pass.
    code.op(op::PushByte).u8(0).op(op::SetLocal1).op(op::PushByte).u8(0).op(op::SetLocal2).jump(op::Jump, "check");
    // IncLocalI bumps register 2 as an integer in place, without touching the stack.
    code.label("loop").op(op::GetLocal1).op(op::GetLocal2).op(op::Add).op(op::SetLocal1).op(op::IncLocalI, 2);
    // IfLt pops the counter and 100 and branches while the counter is below 100. Register 1
    // therefore collects 0+1+…+99 = 99·100/2 = 4950.
    code.label("check").op(op::GetLocal2).op(op::PushByte).u8(100).jump(op::IfLt, "loop");
    p.trace(code, 1).op(op::ReturnVoid);
    // An empty string means the run ended without an error.
    EXPECT_EQ(p.run(vm, code), "");
    EXPECT_EQ(traced(vm), std::vector<std::string>{"4950"});
}

// Each case pushes its operands, applies the operation and traces the result.
TEST(Avm2Machine, OperatorsInByteCode) {
    Machine vm;
    Program p;
    auto& w = p.w;
    // PushDouble takes an index into the writer's number pool, so every operand here goes through
    // the double path, even whole numbers.
    const auto num = [&](AbcCode& c, double v) -> AbcCode& { return c.op(op::PushDouble, w.number(v)); };
    const auto text = [&](AbcCode& c, const char* s) -> AbcCode& { return c.op(op::PushString, w.string(s)); };
    // The shift rows show the 32-bit rules. -7 >> 1 is floor(-3.5) = -4; -1 >>> 28 reads -1 as
    // 4294967295 and leaves 15; 1 << 33 shifts by 33 & 31 = 1 and gives 2. AddI of 2147483647 and
    // 1 wraps to -2147483648.
    const struct {
        std::function<void(AbcCode&)> emit;
        const char* expected;
    } cases[] = {
        {[&](AbcCode& c) { num(c, 7); num(c, 3); c.op(op::Modulo); }, "1"},
        {[&](AbcCode& c) { num(c, -7.5); num(c, 2); c.op(op::Modulo); }, "-1.5"},
        {[&](AbcCode& c) { num(c, 5); num(c, 2); c.op(op::Divide); }, "2.5"},
        {[&](AbcCode& c) { num(c, 1); num(c, 0); c.op(op::Divide); }, "Infinity"},
        {[&](AbcCode& c) { num(c, -7); num(c, 1); c.op(op::RShift); }, "-4"},
        {[&](AbcCode& c) { num(c, -1); num(c, 28); c.op(op::URShift); }, "15"},
        {[&](AbcCode& c) { num(c, 1); num(c, 33); c.op(op::LShift); }, "2"},
        {[&](AbcCode& c) { num(c, 2147483647); num(c, 1); c.op(op::AddI); }, "-2147483648"},
        {[&](AbcCode& c) { num(c, 6); num(c, 3); c.op(op::BitXor); }, "5"},
        {[&](AbcCode& c) { num(c, 3.7); c.op(op::ConvertI); }, "3"},
        {[&](AbcCode& c) { num(c, -1); c.op(op::ConvertU); }, "4294967295"},
        {[&](AbcCode& c) { text(c, "12"); num(c, 3); c.op(op::Multiply); }, "36"},
        {[&](AbcCode& c) { text(c, "12"); num(c, 3); c.op(op::Add); }, "123"},
        {[&](AbcCode& c) { text(c, "b"); text(c, "a"); c.op(op::GreaterThan); }, "true"},
        {[&](AbcCode& c) { c.op(op::PushNaN); num(c, 1); c.op(op::LessEquals); }, "false"},
        {[&](AbcCode& c) { c.op(op::PushNull); c.op(op::PushUndefined); c.op(op::Equals); }, "true"},
        {[&](AbcCode& c) { c.op(op::PushNull); c.op(op::PushUndefined); c.op(op::StrictEquals); }, "false"},
        {[&](AbcCode& c) { c.op(op::PushUndefined); c.op(op::TypeOf); }, "undefined"},
        {[&](AbcCode& c) { text(c, ""); c.op(op::Not); }, "true"},
        {[&](AbcCode& c) { num(c, 5); c.op(op::Negate); }, "-5"},
        {[&](AbcCode& c) { num(c, 0.1); num(c, 0.2); c.op(op::Add); }, "0.30000000000000004"},
        {[&](AbcCode& c) { c.op(op::PushTrue); c.op(op::CoerceS); }, "true"},
        {[&](AbcCode& c) { c.op(op::PushShort, 65535); }, "-1"},
        {[&](AbcCode& c) { c.op(op::PushByte).u8(200); }, "-56"},
    };
    // The mixed rows follow ECMAScript conversion. "12" * 3 turns the string into 12 and gives 36,
    // while "12" + 3 concatenates to "123". NaN <= 1 is false; null == undefined holds but null
    // === undefined does not; the empty string is falsy, so Not gives true.
    AbcCode code = p.start();
    // The last two rows are sign-extended: PushByte 200 becomes 200 - 256 = -56 and PushShort
    // 65535 becomes -1.
    for (const auto& c : cases) {
        c.emit(code);
        // Each result passes through register 1 because trace reads a register, not the stack. The
        // store also pops it, so the stack returns to empty between rows and never holds more than
        // three values.
        code.op(op::SetLocal1);
        p.trace(code, 1);
    }
    code.op(op::ReturnVoid);
    ASSERT_EQ(p.run(vm, code), "");
    // Checking the count first makes a run that stopped early fail here, before the loop indexes
    // past the trace list.
    ASSERT_EQ(vm.traces().size(), std::size(cases));
    // The index in the message points at the failing row of cases.
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(vm.traces()[i], cases[i].expected) << "case " << i;
}

TEST(Avm2Machine, ClassesInheritSlotsMethodsAndSuper) {
    Machine vm;
    Program p;
    auto& w = p.w;
    const auto pkg = w.packageNs();
    const auto nameA = w.qname(pkg, "A");
    const auto nameB = w.qname(pkg, "B");
    const auto nameI = w.qname(pkg, "IShape");
    const auto ifaceNs = w.ns(0x08, "IShape");
    const auto x = w.qname(pkg, "x");
    const auto f = w.qname(pkg, "f");
    const auto area = w.qname(pkg, "area");
    const auto priv = w.ns(0x05, "");
    const auto secret = w.qname(priv, "secret");
    // empty serves as every class initializer and as the interface's instance initializer.
    const auto empty = w.method({});
    w.body(empty, 1, 1, 0, 1, AbcCode().op(op::ReturnVoid).bytes());
    const auto ctor = w.method({});
    // Shared constructor for A and B: it pushes this as a scope and calls the superclass
    // constructor with no arguments, so building a B also runs A's constructor.
    w.body(ctor, 2, 1, 0, 1, AbcCode().op(op::GetLocal0).op(op::PushScope).op(op::GetLocal0).op(op::ConstructSuper, 0).op(op::ReturnVoid).bytes());
    const auto aF = w.method({});
    // A's f returns this.x * 2; with x's default of 3 that is 6.
    w.body(aF, 2, 1, 0, 1, AbcCode().op(op::GetLocal0).op(op::GetProperty, x).op(op::PushByte).u8(2).op(op::Multiply).op(op::ReturnValue).bytes());
    const auto bF = w.method({});
    // B's f returns super.f() + 1, so on a B it yields 3 * 2 + 1 = 7.
    w.body(bF, 2, 1, 0, 1, AbcCode().op(op::GetLocal0).op(op::CallSuper, f, 0).op(op::PushByte).u8(1).op(op::Add).op(op::ReturnValue).bytes());
    const auto bArea = w.method({});
    // area reads the namespaced secret slot, whose default is "hidden".
    w.body(bArea, 2, 1, 0, 1, AbcCode().op(op::GetLocal0).op(op::GetProperty, secret).op(op::ReturnValue).bytes());
    // iArea gets no body: it only names the interface's method.
    const auto iArea = w.method({});
    // The interface lists area under its own namespace. B declares area under the package name and
    // is still reached through IShape::area below, as the "hidden" trace shows.
    const auto interfaceClass = w.addClass({.name = nameI, .flags = 0x04 | 0x01, .instanceInit = empty,
                                            .instanceTraits = {AbcWriter::methodTrait(w.qname(ifaceNs, "area"), iArea)},
                                            .classInit = empty});
    // x is an int slot with default 3, and A's base is found by the public name Object.
    const auto classA = w.addClass({.name = nameA, .superName = w.publicName("Object"), .flags = 0x01, .instanceInit = ctor,
                                    .instanceTraits = {AbcWriter::slotTrait(x, 0, w.publicName("int"), w.integer(3), 0x03),
                                                       AbcWriter::methodTrait(f, aF)},
                                    .classInit = empty});
    // B extends A and lists IShape. Its f replaces A's f for B instances, as the trace of 7 shows.
    const auto classB = w.addClass({.name = nameB, .superName = nameA, .flags = 0x01, .interfaces = {nameI}, .instanceInit = ctor,
                                    .instanceTraits = {AbcWriter::methodTrait(f, bF, 1, 0x2),
                                                       AbcWriter::methodTrait(area, bArea),
                                                       AbcWriter::slotTrait(secret, 0, 0, w.string("hidden"), 0x01)},
                                    .classInit = empty});
    AbcCode code = p.start();
    const auto object = w.publicName("Object");
    // NewClass pops the base class, so each class is built with its base on the stack and stored
    // on the global object reached by GetScopeObject 0. The interface has no base, so null takes
    // that place.
    code.op(op::GetScopeObject).u8(0).op(op::PushNull).op(op::NewClass, interfaceClass).op(op::InitProperty, nameI);
    // Object is pushed twice: once as an outer scope for A's methods and once as the base that
    // NewClass pops.
    code.op(op::GetScopeObject).u8(0).op(op::GetLex, object).op(op::PushScope).op(op::GetLex, object).op(op::NewClass, classA);
    // PopScope runs before InitProperty, so the scope stack is back to just the global object
    // before the next class is built.
    code.op(op::PopScope).op(op::InitProperty, nameA);
    // B needs both Object and A as outer scopes; the two PopScopes on the next line undo them.
    code.op(op::GetScopeObject).u8(0).op(op::GetLex, object).op(op::PushScope).op(op::GetLex, nameA).op(op::PushScope);
    code.op(op::GetLex, nameA).op(op::NewClass, classB).op(op::PopScope).op(op::PopScope).op(op::InitProperty, nameB);
    // b = new B(); trace(b.f()); trace(b is A); trace(b.IShape::area()); trace(new A().f())
    code.op(op::FindPropStrict, nameB).op(op::ConstructProp, nameB, 0).op(op::SetLocal2);
    // b.f() runs B's f, which adds 1 to A's result: 7.
    code.op(op::GetLocal2).op(op::CallProperty, f, 0).op(op::SetLocal1);
    p.trace(code, 1);
    // IsType A is true because B extends A.
    code.op(op::GetLocal2).op(op::IsType, nameA).op(op::SetLocal1);
    p.trace(code, 1);
    // IsType IShape is true because B lists the interface.
    code.op(op::GetLocal2).op(op::IsType, nameI).op(op::SetLocal1);
    p.trace(code, 1);
    // The call through the interface namespace finds B's area and traces "hidden".
    code.op(op::GetLocal2).op(op::CallProperty, w.qname(ifaceNs, "area"), 0).op(op::SetLocal1);
    p.trace(code, 1);
    // A new A runs only A's f: 3 * 2 = 6.
    code.op(op::FindPropStrict, nameA).op(op::ConstructProp, nameA, 0).op(op::CallProperty, f, 0).op(op::SetLocal1);
    p.trace(code, 1);
    // AsType yields null when the object is not a B, rather than throwing.
    code.op(op::FindPropStrict, nameA).op(op::ConstructProp, nameA, 0).op(op::AsType, nameB).op(op::SetLocal1);
    p.trace(code, 1);
    // The private slot is out of reach by its public name.
    code.op(op::GetLocal2).op(op::GetProperty, w.publicName("secret")).op(op::ReturnVoid);
    // Script trait slots 1 to 3 hold the three classes. The run ends in the ReferenceError from
    // the last lookup, which must name secret, after all six traces have happened.
    const std::string error = p.run(vm, code, {},
                                    {AbcWriter::classTrait(nameI, interfaceClass, 1), AbcWriter::classTrait(nameA, classA, 2),
                                     AbcWriter::classTrait(nameB, classB, 3)});
    EXPECT_EQ(traced(vm), (std::vector<std::string>{"7", "true", "true", "hidden", "6", "null"}));
    EXPECT_NE(error.find("ReferenceError"), std::string::npos) << error;
    EXPECT_NE(error.find("secret"), std::string::npos) << error;
}

TEST(Avm2Machine, ClosuresKeepTheirActivation) {
    Machine vm;
    Program p;
    auto& w = p.w;
    const auto n = w.publicName("n");
    const auto makeCounter = w.publicName("makeCounter");
    // inc resolves n through its scope chain. FindProperty finds the activation captured when
    // NewFunction ran, so each closure increments its own n and returns the new value.
    const auto inc = w.method({});
    w.body(inc, 3, 1, 0, 1,
           AbcCode().op(op::FindProperty, n).op(op::GetLex, n).op(op::Increment).op(op::SetProperty, n).op(op::GetLex, n).op(op::ReturnValue).bytes());
    const auto make = w.method({.flags = 0x02});
    // Order matters: the activation is pushed as a scope before NewFunction, so the closure
    // captures it. GetScopeObject 1 reaches that activation again to set slot 1, which is n, to 0.
    w.body(make, 3, 2, 0, 2,
           AbcCode().op(op::GetLocal0).op(op::PushScope).op(op::NewActivation).op(op::Dup).op(op::SetLocal1).op(op::PushScope)
               .op(op::GetScopeObject).u8(1).op(op::PushByte).u8(0).op(op::SetSlot, 1).op(op::NewFunction, inc).op(op::ReturnValue).bytes(),
           {}, {AbcWriter::slotTrait(n, 1)});
    AbcCode code = p.start();
    // Each call of makeCounter builds a fresh activation; registers 2 and 3 hold two independent
    // counters.
    code.op(op::FindPropStrict, makeCounter).op(op::CallProperty, makeCounter, 0).op(op::SetLocal2);
    code.op(op::FindPropStrict, makeCounter).op(op::CallProperty, makeCounter, 0).op(op::SetLocal3);
    // Calling the first, first, second, then first counter gives 1, 2, 1, 3. The second counter
    // starts from its own 0 while the first keeps counting.
    for (const std::uint32_t counter : {2U, 2U, 3U, 2U}) {
        // Call with receiver null and no arguments: the closure finds n on its captured scope, not
        // through this.
        code.op(op::GetLocal, counter).op(op::PushNull).op(op::Call, 0).op(op::SetLocal1);
        p.trace(code, 1);
    }
    code.op(op::ReturnVoid);
    // makeCounter is defined as a method of the script, so the entry code can call it by name.
    EXPECT_EQ(p.run(vm, code, {}, {AbcWriter::methodTrait(makeCounter, make)}), "");
    EXPECT_EQ(traced(vm), (std::vector<std::string>{"1", "2", "1", "3"}));
}

// A static method that calls the global function of its own name reaches the global one: the
// class object is not on its scope chain.
TEST(Avm2Machine, StaticMethodsDoNotSeeTheirClassOnTheScopeChain) {
    Machine vm;
    Program p;
    auto& w = p.w;
    const auto nameC = w.qname(w.packageNs(), "C");
    const auto parseIntName = w.publicName("parseInt");
    const auto object = w.publicName("Object");
    const auto empty = w.method({});
    w.body(empty, 1, 1, 0, 1, AbcCode().op(op::ReturnVoid).bytes());
    // The static method declares one parameter, the text to parse.
    const auto staticParseInt = w.method({.parameterTypes = {0}});
    // FindPropStrict parseInt searches this method's scope chain. Were C on it, the call would
    // find C.parseInt itself and recurse instead of returning 42.
    w.body(staticParseInt, 3, 2, 0, 1,
           AbcCode().op(op::FindPropStrict, parseIntName).op(op::GetLocal1).op(op::CallProperty, parseIntName, 1).op(op::ReturnValue).bytes());
    const auto classC = w.addClass({.name = nameC, .superName = object, .flags = 0x01, .instanceInit = empty, .classInit = empty,
                                    .classTraits = {AbcWriter::methodTrait(parseIntName, staticParseInt)}});
    AbcCode code = p.start();
    // C is built with Object as outer scope and base, the same pattern as the other class tests.
    code.op(op::GetScopeObject).u8(0).op(op::GetLex, object).op(op::PushScope).op(op::GetLex, object).op(op::NewClass, classC);
    code.op(op::PopScope).op(op::InitProperty, nameC);
    // GetLex C leaves the class object as receiver, so this calls the static C.parseInt with "42".
    code.op(op::GetLex, nameC).op(op::PushString, w.string("42")).op(op::CallProperty, parseIntName, 1).op(op::SetLocal1);
    p.trace(code, 1);
    code.op(op::ReturnVoid);
    EXPECT_EQ(p.run(vm, code, {}, {AbcWriter::classTrait(nameC, classC, 1)}), "");
    EXPECT_EQ(traced(vm), (std::vector<std::string>{"42"}));
}

TEST(Avm2Machine, SuperCallOfAGetterCallsWhatItReturns) {
    Machine vm;
    Program p;
    auto& w = p.w;
    const auto pkg = w.packageNs();
    const auto nameA = w.qname(pkg, "A");
    const auto nameB = w.qname(pkg, "B");
    const auto g = w.qname(pkg, "g");
    const auto m = w.qname(pkg, "m");
    const auto object = w.publicName("Object");
    const auto empty = w.method({});
    w.body(empty, 1, 1, 0, 1, AbcCode().op(op::ReturnVoid).bytes());
    const auto ctor = w.method({});
    w.body(ctor, 2, 1, 0, 1, AbcCode().op(op::GetLocal0).op(op::PushScope).op(op::GetLocal0).op(op::ConstructSuper, 0).op(op::ReturnVoid).bytes());
    const auto five = w.method({});
    // five is the function the getter hands out; calling it returns 5.
    w.body(five, 1, 1, 0, 1, AbcCode().op(op::PushByte).u8(5).op(op::ReturnValue).bytes());
    const auto getter = w.method({});
    // The getter returns a new function rather than a number, so the value read through g is
    // itself callable.
    w.body(getter, 1, 1, 0, 1, AbcCode().op(op::NewFunction, five).op(op::ReturnValue).bytes());
    const auto callIt = w.method({});
    // CallSuper on g reads g through A and then calls the function that comes back, giving 5.
    w.body(callIt, 2, 1, 0, 1, AbcCode().op(op::GetLocal0).op(op::CallSuper, g, 0).op(op::ReturnValue).bytes());
    const auto classA = w.addClass({.name = nameA, .superName = object, .flags = 0x01, .instanceInit = ctor,
                                    .instanceTraits = {AbcWriter::methodTrait(g, getter, 2)}, .classInit = empty});
    const auto classB = w.addClass({.name = nameB, .superName = nameA, .flags = 0x01, .instanceInit = ctor,
                                    .instanceTraits = {AbcWriter::methodTrait(m, callIt)}, .classInit = empty});
    AbcCode code = p.start();
    code.op(op::GetScopeObject).u8(0).op(op::GetLex, object).op(op::PushScope).op(op::GetLex, object).op(op::NewClass, classA);
    code.op(op::PopScope).op(op::InitProperty, nameA);
    code.op(op::GetScopeObject).u8(0).op(op::GetLex, object).op(op::PushScope).op(op::GetLex, nameA).op(op::PushScope);
    code.op(op::GetLex, nameA).op(op::NewClass, classB).op(op::PopScope).op(op::PopScope).op(op::InitProperty, nameB);
    // m is called on a new B, and only m reaches A's g through super.
    code.op(op::FindPropStrict, nameB).op(op::ConstructProp, nameB, 0).op(op::CallProperty, m, 0).op(op::SetLocal1);
    p.trace(code, 1);
    code.op(op::ReturnVoid);
    EXPECT_EQ(p.run(vm, code, {}, {AbcWriter::classTrait(nameA, classA, 1), AbcWriter::classTrait(nameB, classB, 2)}), "");
    EXPECT_EQ(traced(vm), (std::vector<std::string>{"5"}));
}

// Callbacks are often written with fewer parameters than forEach or a dispatcher passes: a
// function expression drops the extra arguments, a method refuses them.
TEST(Avm2Machine, FunctionExpressionsDropExtraArgumentsAndMethodsRefuseThem) {
    Machine vm;
    Program p;
    auto& w = p.w;
    const auto strict = w.publicName("strict");
    const auto forEach = w.publicName("forEach");
    // one declares a single parameter and traces register 1, which holds that parameter.
    const auto one = w.method({.parameterTypes = {0}});
    AbcCode callback;
    // The same body serves both the function expressions and the strict method.
    p.trace(callback, 1).op(op::ReturnVoid);
    w.body(one, 2, 2, 0, 1, callback.bytes());
    AbcCode code = p.start();
    // Called as a function expression with 7 and 8, it traces 7 and drops the 8; Pop discards the
    // undefined result.
    code.op(op::NewFunction, one).op(op::PushNull).op(op::PushByte).u8(7).op(op::PushByte).u8(8).op(op::Call, 2).op(op::Pop);
    // forEach on [4, 5] passes more arguments than one declares; the callback still traces 4 and
    // then 5.
    code.op(op::PushByte).u8(4).op(op::PushByte).u8(5).op(op::NewArray, 2).op(op::NewFunction, one).op(op::CallPropVoid, forEach, 1);
    // With no arguments at all, the call fails with ArgumentError. That ends the run, so the
    // traces stop at three.
    code.op(op::NewFunction, one).op(op::PushNull).op(op::Call, 0).op(op::Pop);
    code.op(op::ReturnVoid);
    const std::string tooFew = p.run(vm, code, {}, {AbcWriter::methodTrait(strict, one)});
    EXPECT_NE(tooFew.find("ArgumentError"), std::string::npos) << tooFew;
    EXPECT_EQ(traced(vm), (std::vector<std::string>{"7", "4", "5"}));

    // A second machine and program check the method side: the same one-parameter shape, reached as
    // a script method trait, refuses a second argument.
    Machine vm2;
    Program q;
    const auto strict2 = q.w.publicName("strict");
    const auto one2 = q.w.method({.parameterTypes = {0}});
    q.w.body(one2, 2, 2, 0, 1, AbcCode().op(op::ReturnVoid).bytes());
    AbcCode call = q.start();
    // CallPropVoid on strict with 1 and 2 produces exactly the message checked below, naming both
    // counts.
    call.op(op::FindPropStrict, strict2).op(op::PushByte).u8(1).op(op::PushByte).u8(2).op(op::CallPropVoid, strict2, 2).op(op::ReturnVoid);
    const std::string tooMany = q.run(vm2, call, {}, {AbcWriter::methodTrait(strict2, one2)});
    EXPECT_NE(tooMany.find("ArgumentError: argument count mismatch: expected 1, got 2"), std::string::npos) << tooMany;
}

// A function expression called on null, with arguments it does not declare, runs on the
// global object and ignores them, as listeners declared without parameters rely on.
TEST(Avm2Machine, AFunctionExpressionTakesExtraArgumentsAndRunsOnTheGlobalWhenCalledOnNull) {
    Machine vm;
    Program p;
    auto& w = p.w;
    const auto self = w.method({});
    // The body returns this, register 0, after pushing it as its scope.
    w.body(self, 2, 1, 0, 1, AbcCode().op(op::GetLocal0).op(op::PushScope).op(op::GetLocal0).op(op::ReturnValue).bytes());
    AbcCode code = p.start();
    // The receiver is null and there are two undeclared arguments; neither causes an error.
    code.op(op::NewFunction, self).op(op::PushNull).op(op::PushByte).u8(1).op(op::PushByte).u8(2).op(op::Call, 2);
    // Register 0 of the entry script is the global object, so StrictEquals with the returned this
    // gives true.
    code.op(op::GetLocal0).op(op::StrictEquals).op(op::SetLocal1);
    p.trace(code, 1).op(op::ReturnVoid);
    EXPECT_EQ(p.run(vm, code), "");
    EXPECT_EQ(traced(vm), std::vector<std::string>{"true"});
}

TEST(Avm2Machine, HandlersCatchByTypeAcrossCalls) {
    Machine vm;
    Program p;
    auto& w = p.w;
    const auto typeError = w.publicName("TypeError");
    const auto rangeError = w.publicName("RangeError");
    const auto fail = w.publicName("fail");
    const auto thrower = w.method({});
    // thrower constructs TypeError("bad") and throws it out of the called method, so the handler
    // search must cross the call back into the entry code.
    w.body(thrower, 3, 1, 0, 1,
           AbcCode().op(op::FindPropStrict, typeError).op(op::PushString, w.string("bad")).op(op::ConstructProp, typeError, 1)
               .op(op::Throw).bytes());
    AbcCode code = p.start();
    // The from–to range covers the call. The ReturnVoid at to is reached only if fail returns.
    code.label("from").op(op::FindPropStrict, fail).op(op::CallPropVoid, fail, 0).label("to").op(op::ReturnVoid);
    // The RangeError handler would pop the caught value and return; it does not run here, because
    // a TypeError is thrown.
    code.label("range").op(op::Pop).op(op::ReturnVoid);
    // The catch target receives the thrown value on the stack, stores it in register 1 and reads
    // its message into register 2.
    code.label("catch").op(op::SetLocal1).op(op::GetLocal1).op(op::GetProperty, w.publicName("message")).op(op::SetLocal2);
    p.trace(code, 2);
    // A handler's own code may throw again: nothing catches this one.
    code.op(op::NewCatch, 1).op(op::PushScope).op(op::GetLocal1).op(op::Throw);
    // Handler positions are byte offsets of the labels within the body.
    const auto at = [&](const char* label) { return static_cast<std::uint32_t>(code.at(label)); };
    // The first handler names RangeError and does not match. The second names TypeError with
    // variable e and does. The rethrow from its code lies outside every range and ends the run as
    // an uncaught TypeError.
    const std::string error = p.run(vm, code,
                                    {{at("from"), at("to"), at("range"), rangeError, 0},
                                     {at("from"), at("to"), at("catch"), typeError, w.publicName("e")}},
                                    {AbcWriter::methodTrait(fail, thrower)});
    EXPECT_EQ(traced(vm), std::vector<std::string>{"bad"});
    EXPECT_EQ(error, "uncaught TypeError: bad");
}

// Bodies the verifier refuses, and the words its message must hold.
TEST(Avm2Machine, VerifierRefusesBadBodies) {
    // maxStack, locals and maxScope are chosen against each body. Three PushTrue exceed maxStack
    // 2; GetLocal 9 and GetLocal3 exceed one register; two PushScope exceed maxScope 1.
    const struct {
        const char* name;
        testing::ByteVector code;
        std::uint32_t maxStack, locals, maxScope;
        const char* message;
    } cases[] = {
        {"pop of an empty stack", {op::Pop, op::ReturnVoid}, 2, 1, 1, "underflow"},
        {"stack above its maximum", {op::PushTrue, op::PushTrue, op::PushTrue, op::ReturnVoid}, 2, 1, 1, "deeper"},
        {"jump outside", {op::Jump, 100, 0, 0, op::ReturnVoid}, 2, 1, 1, "outside"},
        {"jump backwards outside", {op::Jump, 0xf0, 0xff, 0xff, op::ReturnVoid}, 2, 1, 1, "outside"},
        {"register out of range", {op::GetLocal, 9, op::ReturnValue}, 2, 1, 1, "register"},
        {"short register out of range", {op::GetLocal3, op::ReturnValue}, 2, 1, 1, "register"},
        {"scope above its maximum", {op::GetLocal0, op::PushScope, op::GetLocal0, op::PushScope, op::ReturnVoid}, 2, 1, 1, "scope"},
        {"scope object past the scope stack", {op::GetScopeObject, 0, op::ReturnValue}, 2, 1, 1, "scope"},
        {"code running off its end", {op::PushTrue, op::Pop}, 2, 1, 1, "past its end"},
        {"paths meeting at other depths", {op::PushTrue, op::IfTrue, 2, 0, 0, op::PushTrue, op::PushTrue, op::ReturnVoid}, 4, 1, 1, "meet"},
        {"unknown opcode", {0xfe}, 2, 1, 1, "unknown opcode"},
        {"operand cut off", {op::PushByte}, 2, 1, 1, "past the end"},
        {"string index out of range", {op::PushString, 99, op::ReturnValue}, 2, 1, 1, "string"},
        {"class index out of range", {op::PushNull, op::NewClass, 5, op::ReturnValue}, 2, 1, 1, "class"},
        {"argument count past the stack", {op::NewObject, 0xf1, 0xff, 0xff, 0xff, 0x0f, op::ReturnValue}, 2, 1, 1, "argument count"},
        {"jump into an operand", {op::PushByte, op::Nop, op::Pop, op::Jump, 0xfa, 0xff, 0xff}, 2, 1, 1, "middle of an instruction"},
        {"lookupswitch outside", {op::PushByte, 0, op::LookupSwitch, 0x40, 0, 0, 0, 0, 0, 0}, 2, 1, 1, "outside"},
    };
    // In the branch case, IfTrue at byte 1 ends at 5, and +2 lands on ReturnVoid at 7. The taken
    // path arrives there with depth 0 and the fall-through with depth 2 after two PushTrue, so the
    // paths do not meet.
    for (const auto& c : cases) {
        AbcWriter w;
        const auto m = w.method({});
        // In the operand case, the jump at byte 3 ends at 7, and its offset of -6 lands on byte 1.
        // That is PushByte's operand, not the start of an instruction.
        w.body(m, c.maxStack, c.locals, 0, c.maxScope, c.code);
        w.script(m, {});
        // Each case has its own writer, so the one body it defines is bodies[0].
        const auto abc = std::make_shared<const swf::abc::AbcFile>(swf::abc::readAbc(w.bytes(), "test"));
        // verify is called directly to check its own wording; load is then expected to refuse the
        // same file.
        const std::string message = verify(*abc, abc->bodies[0]);
        EXPECT_NE(message.find(c.message), std::string::npos) << c.name << ": " << message;
        // A new Machine per case, so each refused load starts from a clean machine.
        Machine vm;
        const std::string error = vm.load(abc);
        EXPECT_NE(error.find("VerifyError"), std::string::npos) << c.name << ": " << error;
    }
}

TEST(Avm2Machine, BudgetsEndTheRunAndTheMachineGoesOn) {
    Budget budget;
    budget.steps = 100'000;
    budget.callDepth = 50;
    // 4 << 20 is 4,194,304 bytes, 4 MiB.
    budget.memoryBytes = 4 << 20;
    // The budget is set once on the machine and covers each of the three loads below.
    Machine vm(budget);
    {
        Program p;
        AbcCode code = p.start();
        // A jump to itself never ends; the run stops when the 100,000 steps are used up.
        code.label("forever").jump(op::Jump, "forever");
        EXPECT_NE(p.run(vm, code).find("longer than a tick"), std::string::npos);
    }
    {
        Program p;
        const auto self = p.w.publicName("self");
        const auto m = p.w.method({});
        // self calls itself with no base case, so the nesting passes the 50-call limit.
        p.w.body(m, 2, 1, 0, 1, AbcCode().op(op::FindPropStrict, self).op(op::CallPropVoid, self, 0).op(op::ReturnVoid).bytes());
        AbcCode code = p.start();
        code.op(op::FindPropStrict, self).op(op::CallPropVoid, self, 0).op(op::ReturnVoid);
        EXPECT_NE(p.run(vm, code, {}, {AbcWriter::methodTrait(self, m)}).find("nested deeper"), std::string::npos);
    }
    {
        Program p;
        AbcCode code = p.start();
        // Each pass pushes a new empty object onto the array and loops, so memory grows until the
        // 4 MiB budget ends the run.
        code.op(op::NewArray, 0).op(op::SetLocal1).label("grow").op(op::GetLocal1).op(op::NewObject, 0)
            .op(op::CallPropVoid, p.w.publicName("push"), 1).jump(op::Jump, "grow");
        EXPECT_NE(p.run(vm, code).find("memory"), std::string::npos);
    }
    // A separate Machine then runs ordinary code to completion.
    Machine fresh;
    Program p;
    AbcCode code = p.start();
    code.op(op::PushString, p.w.string("still here")).op(op::SetLocal1);
    p.trace(code, 1).op(op::ReturnVoid);
    EXPECT_EQ(p.run(fresh, code), "");
    EXPECT_EQ(traced(fresh), std::vector<std::string>{"still here"});
}

TEST(Avm2Machine, UnknownClassesAreCleanScriptErrors) {
    Machine vm;
    Program p;
    // Sprite is named in a package that defines nothing.
    const auto sprite = p.w.qname(p.w.packageNs("flash.nowhere"), "Sprite");
    AbcCode code = p.start();
    code.op(op::FindPropStrict, sprite).op(op::ConstructProp, sprite, 0).op(op::Pop).op(op::ReturnVoid);
    // The error text gives only the local name Sprite, and load returns it as a script error.
    EXPECT_EQ(p.run(vm, code), "uncaught ReferenceError: variable Sprite is not defined");
}

TEST(Avm2Machine, SwitchesEnumerationAndCoreClasses) {
    Machine vm;
    Program p;
    auto& w = p.w;
    AbcCode code = p.start();
    // switch (2) { case 0: "zero"; case 1: "one"; case 2: "two"; default: "many" }
    code.op(op::PushByte).u8(2).lookupSwitch("many", {"zero", "one", "two"});
    // Each label pushes its own name and jumps to switched, so exactly one string reaches register
    // 1.
    for (const char* label : {"zero", "one", "two", "many"}) {
        code.label(label).op(op::PushString, w.string(label)).jump(op::Jump, "switched");
    }
    code.label("switched").op(op::SetLocal1);
    p.trace(code, 1);
    // for (k in {a: 1, b: 2}) s += k + o[k]
    code.op(op::PushString, w.string("a")).op(op::PushByte).u8(1).op(op::PushString, w.string("b")).op(op::PushByte).u8(2);
    // o = {a: 1, b: 2} is kept in register 2 and s = "" in register 1.
    code.op(op::NewObject, 2).op(op::SetLocal2).op(op::PushString, w.string("")).op(op::SetLocal1);
    // Register 3 is the enumeration index and register 4 the object being walked; HasNext2 updates
    // both.
    code.op(op::PushByte).u8(0).op(op::SetLocal3).op(op::GetLocal2).op(op::SetLocal, 4).jump(op::Jump, "check");
    // s + name + o[name], so s goes from "" to "a1" to "a1b2".
    code.label("body").op(op::GetLocal1).op(op::GetLocal, 4).op(op::GetLocal3).op(op::NextName).op(op::Add);
    // The runtime multiname takes the property name from the stack.
    code.op(op::GetLocal2).op(op::GetLocal, 4).op(op::GetLocal3).op(op::NextName).op(op::GetProperty, w.multinameL(w.nsSet({w.packageNs()})));
    code.op(op::Add).op(op::SetLocal1);
    // HasNext2 4, 3 advances the index and pushes whether another property remains; IfTrue loops
    // back into the body.
    code.label("check").op(op::HasNext2, 4, 3).jump(op::IfTrue, "body");
    p.trace(code, 1);
    // [3, 1, 2].sort().join("-"), Math.max(1, 5, 3), "héllo".charAt(1), "a,b".split(",").length
    code.op(op::PushByte).u8(3).op(op::PushByte).u8(1).op(op::PushByte).u8(2).op(op::NewArray, 3);
    // [3, 1, 2].sort() then join("-") gives "1-2-3".
    code.op(op::CallProperty, w.publicName("sort"), 0).op(op::PushString, w.string("-")).op(op::CallProperty, w.publicName("join"), 1);
    code.op(op::SetLocal1);
    p.trace(code, 1);
    const auto math = w.publicName("Math");
    code.op(op::GetLex, math).op(op::PushByte).u8(1).op(op::PushByte).u8(5).op(op::PushByte).u8(3);
    // Math.max(1, 5, 3) traces 5.
    code.op(op::CallProperty, w.publicName("max"), 3).op(op::SetLocal1);
    p.trace(code, 1);
    // charAt(1) must return the whole two-byte é: indexes count characters, not UTF-8 bytes.
    code.op(op::PushString, w.string("h\xc3\xa9llo")).op(op::PushByte).u8(1).op(op::CallProperty, w.publicName("charAt"), 1).op(op::SetLocal1);
    p.trace(code, 1);
    code.op(op::PushString, w.string("a,b")).op(op::PushString, w.string(",")).op(op::CallProperty, w.publicName("split"), 1);
    // "a,b".split(",") has length 2.
    code.op(op::GetProperty, w.publicName("length")).op(op::SetLocal1);
    p.trace(code, 1);
    // (3.14159).toFixed(2) traces 3.14.
    code.op(op::PushDouble, w.number(3.14159)).op(op::PushByte).u8(2).op(op::CallProperty, w.publicName("toFixed"), 1).op(op::SetLocal1);
    p.trace(code, 1);
    // d = new Dictionary(); d[k1] = "v"; trace(d[k1]); trace(d[k2]) with two plain objects as keys
    const auto dictionary = w.qname(w.packageNs("flash.utils"), "Dictionary");
    const auto anyName = w.multinameL(w.nsSet({w.packageNs()}));
    // Dictionary comes from flash.utils and is built with Construct on the class object.
    code.op(op::GetLex, dictionary).op(op::Construct, 0).op(op::SetLocal2);
    // Registers 3 and 4 hold two distinct empty objects.
    code.op(op::NewObject, 0).op(op::SetLocal3).op(op::NewObject, 0).op(op::SetLocal, 4);
    code.op(op::GetLocal2).op(op::GetLocal3).op(op::PushString, w.string("v")).op(op::SetProperty, anyName);
    code.op(op::GetLocal2).op(op::GetLocal3).op(op::GetProperty, anyName).op(op::SetLocal1);
    p.trace(code, 1);
    // Looking up the second object gives undefined. Keys compare by object identity, not by string
    // form, which would be the same for both objects.
    code.op(op::GetLocal2).op(op::GetLocal, 4).op(op::GetProperty, anyName).op(op::SetLocal1);
    p.trace(code, 1);
    code.op(op::ReturnVoid);
    // maxStack 10 replaces the default of 8 for this body.
    EXPECT_EQ(p.run(vm, code, {}, {}, 10), "");
    EXPECT_EQ(traced(vm), (std::vector<std::string>{"two", "a1b2", "1-2-3", "5", "\xc3\xa9", "2", "3.14", "v", "undefined"}));
}

}  // namespace
}  // namespace lumigrab::player::avm2

namespace lumigrab::player::avm2 {
namespace {

// A block whose entry script traces `text`, and defines class `Main` (constructor traces the
// time) extending `baseName` when given, else Object.
testing::ByteVector frameBlock(const char* text, bool withMain, const char* basePackage = nullptr, std::uint32_t flags = 0) {
    AbcWriter w;
    const auto traceName = w.publicName("trace");
    const auto object = w.publicName("Object");
    const auto mainName = w.publicName("Main");
    // With a package given, Main's base is that package's Sprite; otherwise it is Object.
    const auto base = basePackage != nullptr ? w.qname(w.packageNs(basePackage), "Sprite") : object;
    const auto getTimer = w.qname(w.packageNs("flash.utils"), "getTimer");
    const auto empty = w.method({});
    w.body(empty, 1, 1, 0, 1, AbcCode().op(op::ReturnVoid).bytes());
    const auto ctor = w.method({});
    // Main's constructor runs the super constructor, then traces getTimer(), the time at which the
    // document class is built.
    w.body(ctor, 3, 1, 0, 1,
           AbcCode().op(op::GetLocal0).op(op::ConstructSuper, 0).op(op::FindPropStrict, traceName)
               .op(op::FindPropStrict, getTimer).op(op::CallProperty, getTimer, 0).op(op::CallPropVoid, traceName, 1)
               .op(op::ReturnVoid).bytes());
    std::vector<testing::ByteVector> traits;
    AbcCode code;
    code.op(op::GetLocal0).op(op::PushScope);
    // Only a block asked for Main defines it. The class trait ties the name to slot 1 of the
    // script.
    if (withMain) {
        const auto cls = w.addClass({.name = mainName, .superName = base, .flags = 0x01, .instanceInit = ctor, .classInit = empty});
        code.op(op::GetScopeObject).u8(0).op(op::GetLex, base).op(op::PushScope).op(op::GetLex, base).op(op::NewClass, cls);
        code.op(op::PopScope).op(op::InitProperty, mainName);
        traits.push_back(AbcWriter::classTrait(mainName, cls, 1));
    }
    // The entry code's last act is tracing the block's own text, so its appearance shows that the
    // block ran.
    code.op(op::FindPropStrict, traceName).op(op::PushString, w.string(text)).op(op::CallPropVoid, traceName, 1).op(op::ReturnVoid);
    const auto init = w.method({});
    // maxScope 2 covers the global object plus the base pushed while Main is made.
    w.body(init, 3, 1, 0, 2, code.bytes());
    w.script(init, traits);
    // flags go into the DoABC2 tag; the lazy block below passes 1.
    return w.doAbc2(text, flags);
}

std::shared_ptr<const swf::Movie> as3Movie(const char* basePackage) {
    // Three frames. Frame 0 defines Main and names it as the document class through SymbolClass id
    // 0, frame 1 is empty, and frame 2 holds a plain block and a lazy one.
    return swf::readMovie(testing::SwfWriter()
                              .version(10)
                              .frameRate(4)
                              .tag(testing::tags::DoABC2, frameBlock("frame 0", true, basePackage))
                              .tag(testing::tags::SymbolClass, testing::symbolClassTag({{0, "Main"}}))
                              .showFrame()
                              .showFrame()
                              .tag(testing::tags::DoABC2, frameBlock("frame 2", false))
                              // A lazy block's scripts wait for a name they define: this one's never runs.
                              .tag(testing::tags::DoABC2, frameBlock("lazy", false, nullptr, 1))
                              .showFrame()
                              .end()
                              .fws());
}

TEST(Avm2Playback, BlocksRunOnTheirFrameAndTheDocumentClassOnce) {
    Playback playback(as3Movie(nullptr));
    // Five frames are played counting from 0.
    playback.seek(4);  // frames 0 1 2 0 1: the loop back runs nothing again
    const auto* scripts = playback.actionScript3();
    ASSERT_NE(scripts, nullptr);
    EXPECT_TRUE(scripts->errors().empty()) << scripts->errors().front();
    // "0" is the timer read by Main's constructor. It appears once, and "lazy" never appears.
    EXPECT_EQ(const_cast<MovieScripts*>(scripts)->machine().traces(), (std::vector<std::string>{"frame 0", "0", "frame 2"}));
}

// An entry script may name a definition of a later block of the same frame.
TEST(Avm2Playback, TheBlocksOfAFrameKnowEachOthersDefinitionsBeforeAnyRuns) {
    AbcWriter first;
    const auto traceName = first.publicName("trace");
    const auto later = first.publicName("later");
    const auto entry = first.method({});
    // The first block's entry reads later with GetLex, a name only the second block defines.
    first.body(entry, 3, 1, 0, 1,
               AbcCode().op(op::GetLocal0).op(op::PushScope).op(op::FindPropStrict, traceName).op(op::GetLex, later)
                   .op(op::CallPropVoid, traceName, 1).op(op::ReturnVoid).bytes());
    first.script(entry, {});
    AbcWriter second;
    const auto init = second.method({});
    second.body(init, 1, 1, 0, 1, AbcCode().op(op::ReturnVoid).bytes());
    // later is a slot of the second script with the default "late".
    second.script(init, {AbcWriter::slotTrait(second.publicName("later"), 1, 0, second.string("late"), 0x01)});
    // Both blocks sit in one frame. The first can trace "late" only because both were registered
    // before either entry ran.
    Playback playback(swf::readMovie(testing::SwfWriter()
                                         .version(10)
                                         .tag(testing::tags::DoABC2, first.doAbc2("first", 0))
                                         .tag(testing::tags::DoABC2, second.doAbc2("second", 0))
                                         .showFrame()
                                         .end()
                                         .fws()));
    const auto* scripts = playback.actionScript3();
    ASSERT_NE(scripts, nullptr);
    EXPECT_TRUE(scripts->errors().empty()) << scripts->errors().front();
    EXPECT_EQ(const_cast<MovieScripts*>(scripts)->machine().traces(), (std::vector<std::string>{"late"}));
}

TEST(Avm2Playback, ADocumentClassOfAnUnknownBaseIsAScriptErrorAndPlaybackGoesOn) {
    // Main's base is Sprite in flash.nowhere, which no block defines.
    Playback playback(as3Movie("flash.nowhere"));
    playback.seek(3);
    const auto* scripts = playback.actionScript3();
    ASSERT_NE(scripts, nullptr);
    ASSERT_FALSE(scripts->errors().empty());
    // The first error names the missing Sprite.
    EXPECT_NE(scripts->errors().front().find("Sprite is not defined"), std::string::npos) << scripts->errors().front();
    // Playback still reaches the frame it was asked for.
    EXPECT_EQ(playback.currentFrame(), 3);
}

}  // namespace
}  // namespace lumigrab::player::avm2

namespace lumigrab::player::avm2 {
namespace {

// callmethod names an instance method by the dispatch id its trait declares.
TEST(Avm2Machine, CallMethodByDispatchId) {
    Machine vm;
    Program p;
    auto& w = p.w;
    const auto nameC = w.publicName("C");
    const auto empty = w.method({});
    w.body(empty, 1, 1, 0, 1, AbcCode().op(op::ReturnVoid).bytes());
    const auto answer = w.method({});
    w.body(answer, 1, 1, 0, 1, AbcCode().op(op::PushByte).u8(42).op(op::ReturnValue).bytes());
    // The trait is written byte by byte so its dispatch id can be set to 2 explicitly.
    testing::ByteVector trait;
    testing::putU30(trait, w.publicName("answer"));
    trait.push_back(1);  // a method
    testing::putU30(trait, 2);  // its dispatch id
    testing::putU30(trait, answer);
    const auto classC = w.addClass({.name = nameC, .superName = w.publicName("Object"), .instanceInit = empty,
                                    .instanceTraits = {trait}, .classInit = empty});
    AbcCode code = p.start();
    const auto object = w.publicName("Object");
    code.op(op::GetScopeObject).u8(0).op(op::GetLex, object).op(op::PushScope).op(op::GetLex, object).op(op::NewClass, classC);
    code.op(op::PopScope).op(op::InitProperty, nameC);
    // Dup keeps a second reference to the instance. CallMethod 2 consumes one and pushes 42, which
    // is stored in register 1.
    code.op(op::FindPropStrict, nameC).op(op::ConstructProp, nameC, 0).op(op::Dup).op(op::CallMethod, 2, 0).op(op::SetLocal1);
    p.trace(code, 1);
    // The remaining instance takes CallMethod 7, an id no trait declares, which ends the run with
    // an error naming it.
    code.op(op::CallMethod, 7, 0).op(op::ReturnVoid);
    const std::string error = p.run(vm, code, {}, {AbcWriter::classTrait(nameC, classC, 1)});
    EXPECT_EQ(traced(vm), std::vector<std::string>{"42"});
    EXPECT_NE(error.find("dispatch id 7"), std::string::npos) << error;
}

}  // namespace
}  // namespace lumigrab::player::avm2
