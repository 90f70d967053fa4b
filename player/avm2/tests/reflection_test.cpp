/*
 * Runs hand-assembled bytecode and library calls through a Machine to check reflection: a Proxy
 * subclass answering reads, calls, "in" and for-in through its overridden methods,
 * Error.getStackTrace with and without debug opcodes, and describeType. Each script is built with
 * AbcWriter and AbcCode, parsed with readAbc and passed to Machine::load. load returns the
 * uncaught error text, or an empty string. Traces made before a throw are still read back through
 * traces().
 */
#include "player/avm2/machine.h"
#include "player/avm2/opcodes.h"

#include "abc_writer.h"
#include "swf/abc/abc.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace lumigrab::player::avm2 {
namespace {

using testing::AbcCode;
using testing::AbcWriter;

// class Bag extends Proxy, overriding getProperty, callProperty, hasProperty, nextNameIndex
// and nextName; deleteProperty is left to Proxy, which refuses it.
TEST(Proxy, AnswersThroughItsFlashProxyMethods) {
    Machine vm;
    AbcWriter w;
    const auto proxyNs = w.ns(0x08, "http://www.adobe.com/2006/actionscript/flash/proxy");
    const auto trace = w.publicName("trace");
    const auto bag = w.publicName("Bag");
    const auto proxy = w.qname(w.packageNs("flash.utils"), "Proxy");
    const auto anyName = w.multinameL(w.nsSet({w.packageNs()}));
    const auto empty = w.method({});
    w.body(empty, 1, 1, 0, 1, AbcCode().op(op::ReturnVoid).bytes());
    const auto ctor = w.method({});
    w.body(ctor, 2, 1, 0, 1, AbcCode().op(op::GetLocal0).op(op::ConstructSuper, 0).op(op::ReturnVoid).bytes());
    // Every overriding method is declared with one parameter of type index 0 and room for three
    // locals, which callProperty needs because it reads local 2.
    const auto oneArg = [&](const AbcCode& code, std::uint8_t flags = 0) {
        const auto m = w.method({.parameterTypes = {0}, .flags = flags});
        w.body(m, 4, 3, 0, 1, code.bytes());
        return m;
    };
    // Reading bag.apple yields "got " plus the requested name, hence the trace "got apple".
    const auto getProperty = oneArg(AbcCode().op(op::PushString, w.string("got ")).op(op::GetLocal1).op(op::Add).op(op::ReturnValue));
    // Returns the name plus local 2. The expected trace "pick1,2" for bag.pick(1, 2) shows that
    // local 2 holds the remaining arguments, which print as "1,2".
    const auto callProperty = oneArg(AbcCode().op(op::GetLocal1).op(op::GetLocal2).op(op::Add).op(op::ReturnValue), 0x04);
    // True only when the tested name is "yes", so the two "in" checks trace true and then false.
    const auto hasProperty = oneArg(AbcCode().op(op::GetLocal1).op(op::PushString, w.string("yes")).op(op::Equals).op(op::ReturnValue));
    AbcCode nextIndex;
    // Returns index + 1 while the index is below 2, and 0 otherwise, so enumeration goes 0 to 1, 1
    // to 2, 2 to 0 and stops after two names, "k1" and "k2".
    nextIndex.op(op::GetLocal1).op(op::PushByte).u8(2).jump(op::IfLt, "more").op(op::PushByte).u8(0).op(op::ReturnValue);
    nextIndex.label("more").op(op::GetLocal1).op(op::IncrementI).op(op::ReturnValue);
    const auto nextNameIndex = oneArg(nextIndex);
    const auto nextName = oneArg(AbcCode().op(op::PushString, w.string("k")).op(op::GetLocal1).op(op::Add).op(op::ReturnValue));
    const auto bagClass = w.addClass({.name = bag, .superName = proxy, .instanceInit = ctor,
                                      .instanceTraits = {AbcWriter::methodTrait(w.qname(proxyNs, "getProperty"), getProperty),
                                                         AbcWriter::methodTrait(w.qname(proxyNs, "callProperty"), callProperty),
                                                         AbcWriter::methodTrait(w.qname(proxyNs, "hasProperty"), hasProperty),
                                                         AbcWriter::methodTrait(w.qname(proxyNs, "nextNameIndex"), nextNameIndex),
                                                         AbcWriter::methodTrait(w.qname(proxyNs, "nextName"), nextName)},
                                      .classInit = empty});
    AbcCode code;
    // Parks the top value in local 3 so that FindPropStrict can push trace's receiver beneath it
    // before the value is pushed back as the single argument.
    const auto traceTop = [&](AbcCode& c) -> AbcCode& { return c.op(op::SetLocal3).op(op::FindPropStrict, trace).op(op::GetLocal3).op(op::CallPropVoid, trace, 1); };
    code.op(op::GetLocal0).op(op::PushScope);
    // Pushes the global object as InitProperty's target, makes Proxy a scope while the class is
    // created, and pushes Proxy again as the base class that NewClass consumes.
    code.op(op::GetScopeObject).u8(0).op(op::GetLex, proxy).op(op::PushScope).op(op::GetLex, proxy).op(op::NewClass, bagClass);
    code.op(op::PopScope).op(op::InitProperty, bag);
    code.op(op::FindPropStrict, bag).op(op::ConstructProp, bag, 0).op(op::SetLocal1);
    traceTop(code.op(op::GetLocal1).op(op::GetProperty, w.publicName("apple")));
    traceTop(code.op(op::GetLocal1).op(op::PushByte).u8(1).op(op::PushByte).u8(2).op(op::CallProperty, w.publicName("pick"), 2));
    // In takes the name beneath the object, so this asks hasProperty("yes").
    traceTop(code.op(op::PushString, w.string("yes")).op(op::GetLocal1).op(op::In));
    traceTop(code.op(op::PushString, w.string("no")).op(op::GetLocal1).op(op::In));
    // for (k in bag) trace(k)
    code.op(op::PushByte).u8(0).op(op::SetLocal2).op(op::GetLocal1).op(op::SetLocal, 4).jump(op::Jump, "test");
    code.label("body").op(op::GetLocal, 4).op(op::GetLocal2).op(op::NextName);
    traceTop(code);
    // The test runs first: HasNext2 advances local 2 through nextNameIndex, and the body repeats
    // while it answers true.
    code.label("test").op(op::HasNext2, 4, 2).jump(op::IfTrue, "body");
    // Deleting bag.x reaches Proxy's own deleteProperty, which throws, so the script ends here and
    // ReturnVoid never runs.
    code.op(op::GetLocal1).op(op::PushString, w.string("x")).op(op::DeleteProperty, anyName).op(op::ReturnVoid);
    const auto init = w.method({});
    w.body(init, 8, 5, 0, 3, code.bytes());
    w.script(init, {AbcWriter::classTrait(bag, bagClass, 1)});
    // The error comes from the final delete, yet all six traces made before it are kept.
    EXPECT_EQ(vm.load(std::make_shared<const swf::abc::AbcFile>(swf::abc::readAbc(w.bytes(), "test"))),
              "uncaught IllegalOperationError: Error #2088: The Proxy class does not implement deleteProperty. It must be overridden by a subclass.");
    EXPECT_EQ(vm.traces(), (std::vector<std::string>{"got apple", "pick1,2", "true", "false", "k1", "k2"}));

    const auto call = [&](const char* function, Value v) {
        return vm.toString(vm.call(vm.definition(function), Value::null(), std::vector<Value>{v}));
    };
    EXPECT_EQ(call("flash.utils.getQualifiedSuperclassName", vm.definition("Bag")), "flash.utils::Proxy");
    // An integer reports Object, and Object itself has no superclass, printed as "null".
    EXPECT_EQ(call("flash.utils.getQualifiedSuperclassName", Value::integer(3)), "Object");
    EXPECT_EQ(call("flash.utils.getQualifiedSuperclassName", vm.definition("Object")), "null");
}

// getStackTrace: null without debug information, the running methods with it.
TEST(ErrorStackTrace, NeedsDebugInformation) {
    for (const bool debug : {false, true}) {
        Machine vm;
        AbcWriter w;
        const auto trace = w.publicName("trace");
        const auto error = w.publicName("Error");
        AbcCode code;
        code.op(op::GetLocal0).op(op::PushScope);
        // DebugFile and DebugLine supply "[src/Main.as:7]", and the method name set below supplies
        // "script0$init".
        if (debug) code.op(op::DebugFile, w.string("src/Main.as")).op(op::DebugLine, 7);
        code.op(op::FindPropStrict, trace).op(op::FindPropStrict, error).op(op::PushString, w.string("oops"));
        code.op(op::ConstructProp, error, 1).op(op::CallProperty, w.publicName("getStackTrace"), 0).op(op::CallPropVoid, trace, 1);
        code.op(op::ReturnVoid);
        const auto init = w.method({.name = w.string("script0$init")});
        w.body(init, 4, 1, 0, 1, code.bytes());
        w.script(init, {});
        EXPECT_EQ(vm.load(std::make_shared<const swf::abc::AbcFile>(swf::abc::readAbc(w.bytes(), "test"))), "");
        // Without debug information getStackTrace gives null, which trace prints as "null".
        EXPECT_EQ(vm.traces(), std::vector<std::string>{debug ? "Error: oops\n\tat script0$init()[src/Main.as:7]" : "null"});
    }
}

TEST(DescribeType, ListsMembersAndAncestry) {
    Machine vm;
    // Calls describeType with null as this, then calls toXMLString with the XML as this, so that
    // checks compare text.
    const auto describe = [&](Value v) {
        const Value xml = vm.call(vm.definition("flash.utils.describeType"), Value::null(), std::vector<Value>{v});
        return vm.toString(vm.call(vm.getPublic(xml, "toXMLString"), xml, {}));
    };
    const Value bytes = vm.construct(vm.definition("flash.utils.ByteArray"), {});
    const std::string instance = describe(bytes);
    // Only fragments are searched for, so the order and presence of other members don't affect the
    // test.
    for (const char* part : {"<type name=\"flash.utils::ByteArray\" base=\"Object\" isDynamic=\"false\"",
                             "<extendsClass type=\"Object\"/>", "<implementsInterface type=\"flash.utils::IDataInput\"/>",
                             "<accessor name=\"length\" access=\"readwrite\"", "<accessor name=\"bytesAvailable\" access=\"readonly\"",
                             "<method name=\"readInt\" declaredBy=\"flash.utils::ByteArray\""}) {
        EXPECT_NE(instance.find(part), std::string::npos) << part << "\n" << instance;
    }
    // Describing the class value rather than an instance marks it static, lists its static
    // constants, and nests the instance side under a factory element.
    const std::string cls = describe(vm.definition("flash.utils.Endian"));
    EXPECT_NE(cls.find("isStatic=\"true\""), std::string::npos) << cls;
    EXPECT_NE(cls.find("<variable name=\"BIG_ENDIAN\""), std::string::npos) << cls;
    EXPECT_NE(cls.find("<factory type=\"flash.utils::Endian\">"), std::string::npos) << cls;
    EXPECT_NE(describe(Value::null()).find("<type name=\"null\""), std::string::npos);
}

}  // namespace
}  // namespace lumigrab::player::avm2
