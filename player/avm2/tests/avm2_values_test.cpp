/*
 * Checks the machine's value rules from C++: text-to-number and number-to-text conversion, 32-bit
 * integer wrapping, and the add, equality, less-than, typeof, truth and number conversions over
 * mixed pairs of values. The library tests call built-in methods by public name through
 * callMethod. Work that may throw runs inside vm.run, which returns empty text on success and
 * otherwise error text that the tests search for a class name. The timer test moves vm.clockMs by
 * hand and calls runDueCalls, so time advances only when the test advances it.
 */
#include "player/avm2/machine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace lumigrab::player::avm2 {
namespace {

// Empty text reads as 0, surrounding spaces are ignored and 0x marks hex, so "0x1F" is 31; 1e400
// overflows to Infinity rather than failing.
TEST(Avm2Values, StringToNumberFollowsTheLanguage) {
    const struct {
        const char* text;
        double expected;
    } cases[] = {
        {"", 0}, {"  12  ", 12}, {"0x1F", 31}, {"-3.5", -3.5}, {"+4", 4}, {"1e3", 1000}, {".5", 0.5},
        {"Infinity", INFINITY}, {"-Infinity", -INFINITY}, {"1e400", INFINITY},
    };
    for (const auto& c : cases) EXPECT_EQ(stringToNumber(c.text), c.expected) << c.text;
    // Trailing junk, a bare "0x", doubled signs, a comma as decimal point, lower-case "inf" and
    // "nan", and hex floats must all give NaN.
    for (const char* text : {"abc", "12px", "inf", "nan", "0x", "1,5", "--1", "0x1p3"}) {
        EXPECT_TRUE(std::isnan(stringToNumber(text))) << text;
    }
}

// Digits are the shortest that read back to the same double, so 0.1 + 0.2 shows seventeen of them;
// negative zero prints as "0".
TEST(Avm2Values, NumbersPrintAsTheLanguagePrintsThem) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0, "0"}, {-0.0, "0"}, {1.5, "1.5"}, {0.1 + 0.2, "0.30000000000000004"}, {1e21, "1e+21"}, {1e20, "100000000000000000000"},
        {123456789012, "123456789012"}, {0.000001, "0.000001"}, {1e-7, "1e-7"}, {-2.5e-8, "-2.5e-8"},
        {NAN, "NaN"}, {INFINITY, "Infinity"}, {-INFINITY, "-Infinity"}, {1.0 / 3, "0.3333333333333333"},
    };
    // Plain notation holds from 0.000001 up to 1e20; 1e21 and 1e-7 switch to exponent form, with
    // "+" written only before a positive exponent.
    for (const auto& c : cases) EXPECT_EQ(numberToString(c.value), c.text) << c.value;
    // With a radix the sign stays in front of the digits: -5 in base 2 is "-101".
    EXPECT_EQ(numberToString(255, 16), "ff");
    EXPECT_EQ(numberToString(-5, 2), "-101");
}

// Truncation is toward zero, then the value wraps modulo 2^32: 2^32 + 5 gives 5, and NaN or
// Infinity give 0. For unsigned, 1e10 minus 2 × 4294967296 is 1410065408.
TEST(Avm2Values, IntegerConversionsWrap) {
    EXPECT_EQ(numberToInt32(4294967296.0 + 5), 5);
    EXPECT_EQ(numberToInt32(2147483648.0), -2147483648);
    EXPECT_EQ(numberToInt32(-1.9), -1);
    EXPECT_EQ(numberToInt32(NAN), 0);
    EXPECT_EQ(numberToInt32(INFINITY), 0);
    EXPECT_EQ(numberToUint32(-1), 4294967295U);
    EXPECT_EQ(numberToUint32(1e10), 1410065408U);
}

// The operators over pairs of every kind of value, as the machine applies them.
TEST(Avm2Values, OperatorTable) {
    Machine vm;
    const Value undef;
    const Value null = Value::null();
    const Value t = Value::boolean(true);
    const Value one = Value::integer(1);
    const Value half = Value::number(0.5);
    const Value nan = Value::number(NAN);
    const Value s1 = vm.str("1");
    const Value sa = vm.str("a");
    const Value sb = vm.str("b");
    const Value empty = vm.str("");
    Object* array = vm.newArray({Value::integer(1), Value::integer(2)});
    const Value arr = Value::object(array);
    Object* plain = vm.newObject(vm.objectClass());
    const Value obj = Value::object(plain);

    struct AddCase {
        Value a, b;
        const char* result;
    };
    // A string or object on either side makes addition concatenate, so the array's "1,2" joined to
    // "1" gives "1,21". Otherwise both sides become numbers: true is 1, null is 0, undefined is
    // NaN, and int 2147483647 + 1 gives 2147483648 without wrapping.
    const AddCase adds[] = {
        {one, one, "2"}, {one, half, "1.5"}, {one, s1, "11"}, {s1, one, "11"}, {t, one, "2"}, {null, one, "1"},
        {undef, one, "NaN"}, {sa, null, "anull"}, {sa, undef, "aundefined"}, {arr, one, "1,21"}, {obj, sa, "[object Object]a"},
        {t, sa, "truea"}, {Value::integer(2147483647), one, "2147483648"},
    };
    for (const auto& c : adds) {
        EXPECT_EQ(vm.toString(vm.add(c.a, c.b)), c.result) << vm.toString(c.a) << " + " << vm.toString(c.b);
    }

    struct EqCase {
        Value a, b;
        bool loose, strict;
    };
    // Loose equality converts across types, so 1 == "1", "" == 0 and an array equals its joined
    // text. Among these values null loosely equals only undefined. Strict equality treats integer
    // 1 and number 1.0 as the same, NaN equals nothing, and distinct objects never match.
    const EqCase eqs[] = {
        {one, s1, true, false}, {one, Value::number(1.0), true, true}, {null, undef, true, false}, {null, Value::integer(0), false, false},
        {t, one, true, false}, {empty, Value::integer(0), true, false}, {nan, nan, false, false}, {sa, vm.str("a"), true, true},
        {arr, arr, true, true}, {arr, vm.str("1,2"), true, false}, {obj, Value::object(vm.newObject(vm.objectClass())), false, false},
        {undef, Value::boolean(false), false, false},
    };
    for (const auto& c : eqs) {
        EXPECT_EQ(vm.looseEquals(c.a, c.b), c.loose) << vm.toString(c.a) << " == " << vm.toString(c.b);
        EXPECT_EQ(Machine::strictEquals(c.a, c.b), c.strict) << vm.toString(c.a) << " === " << vm.toString(c.b);
    }

    struct LessCase {
        Value a, b;
        std::optional<bool> result;
    };
    // Empty optional when either side converts to NaN. Two strings compare by character, so "10" <
    // "9", but one number side makes it numeric, and null counts as 0.
    const LessCase lesses[] = {
        {one, Value::integer(2), true}, {sa, sb, true}, {sb, sa, false}, {vm.str("10"), vm.str("9"), true},
        {vm.str("10"), Value::integer(9), false}, {nan, one, std::nullopt}, {undef, one, std::nullopt}, {null, one, true},
    };
    for (const auto& c : lesses) {
        EXPECT_EQ(vm.lessThan(c.a, c.b), c.result) << vm.toString(c.a) << " < " << vm.toString(c.b);
    }

    // An array converts to a number through its text: [1,2] gives "1,2" and then NaN, while [7]
    // gives 7.
    const struct {
        Value v;
        const char* type;
        bool truth;
        double number;
    } conversions[] = {
        {undef, "undefined", false, NAN}, {null, "object", false, 0}, {t, "boolean", true, 1}, {half, "number", true, 0.5},
        {nan, "number", false, NAN}, {empty, "string", false, 0}, {vm.str("0"), "string", true, 0}, {arr, "object", true, NAN},
        {Value::object(vm.newArray({Value::integer(7)})), "object", true, 7},
    };
    for (const auto& c : conversions) {
        EXPECT_EQ(*vm.typeOf(c.v).s, c.type);
        EXPECT_EQ(toBoolean(c.v), c.truth) << vm.toString(c.v);
        const double n = vm.toNumber(c.v);
        if (std::isnan(c.number)) EXPECT_TRUE(std::isnan(n)) << vm.toString(c.v);
        else EXPECT_EQ(n, c.number) << vm.toString(c.v);
    }
}

}  // namespace
}  // namespace lumigrab::player::avm2

namespace lumigrab::player::avm2 {
namespace {

// Calls `method` of `self` with `args` as a script would.
Value callMethod(Machine& vm, Value self, const char* method, std::vector<Value> args) {
    // Self is passed as the receiver, so primitives such as strings reach their methods the same
    // way objects do.
    return vm.call(vm.getPublic(self, method), self, args);
}

TEST(Avm2Library, RegExpVectorDictionaryAndDate) {
    Machine vm;
    const std::string error = vm.run([&] {
        const Value re = vm.construct(vm.definition("RegExp"), std::vector{vm.str("(\\d+)-(\\d+)"), vm.str("g")});
        const Value text = vm.str("1-2, 30-40");
        // The g flag applies $2:$1 to every match, swapping each pair's groups.
        EXPECT_EQ(vm.toString(callMethod(vm, text, "replace", {re, vm.str("$2:$1")})), "2:1, 40:30");
        EXPECT_EQ(vm.toString(callMethod(vm, text, "match", {re})), "1-2,30-40");
        // With g and no match the result is an empty array; without g, as on the next line, it is
        // null.
        const Value none = callMethod(vm, vm.str("no digits"), "match", {re});
        ASSERT_TRUE(none.isObject());
        EXPECT_EQ(vm.toNumber(vm.getPublic(none, "length")), 0);
        EXPECT_TRUE(callMethod(vm, vm.str("no digits"), "match", {vm.construct(vm.definition("RegExp"), std::vector{vm.str("\\d")})}).isNullish());
        EXPECT_EQ(vm.toString(callMethod(vm, vm.str("a1b22c"), "split", {vm.construct(vm.definition("RegExp"), std::vector{vm.str("\\d+")})})), "a,b,c");
        // The result holds the whole match and then each group, and index is where the match
        // began: 2 in "x 5-6".
        const Value exec = callMethod(vm, re, "exec", {vm.str("x 5-6")});
        EXPECT_EQ(vm.toString(exec), "5-6,5,6");
        EXPECT_EQ(vm.toNumber(vm.getPublic(exec, "index")), 2);
        EXPECT_EQ(vm.toString(callMethod(vm, vm.str("\xe4\xb8\xad\xe6\x96\x87 ab"), "search", {vm.construct(vm.definition("RegExp"), std::vector{vm.str("a")})})), "3");
        EXPECT_EQ(vm.toString(callMethod(vm, vm.str("plain"), "replace", {vm.str("a"), vm.str("A")})), "plAin");

        const Value vectorOfInt = vm.definition("__AS3__.vec.Vector$int");
        // One argument is taken as a length, giving three zeros.
        const Value v = vm.construct(vectorOfInt, std::vector{Value::integer(3)});
        EXPECT_EQ(vm.toString(v), "0,0,0");
        EXPECT_TRUE(vm.isInstance(v, vm.definition("__AS3__.vec.Vector").o->classData));

        const Value dictionary = vm.construct(vm.definition("flash.utils.Dictionary"), {});
        vm.setPublic(dictionary, "plain", Value::integer(1));
        EXPECT_EQ(vm.toNumber(vm.getPublic(dictionary, "plain")), 1);

        const Value domain = vm.getPublic(vm.definition("flash.system::ApplicationDomain"), "currentDomain");
        EXPECT_TRUE(toBoolean(callMethod(vm, domain, "hasDefinition", {vm.str("flash.utils.Dictionary")})));
        EXPECT_FALSE(toBoolean(callMethod(vm, domain, "hasDefinition", {vm.str("flash.nowhere.Sprite")})));

        const Value json = vm.definition("JSON");
        const Value parsed = callMethod(vm, json, "parse", {vm.str(R"({"b": [1, 2.5, "x"], "a": {"n": null, "t": true}})")});
        EXPECT_EQ(vm.toString(vm.getPublic(parsed, "b")), "1,2.5,x");
        EXPECT_EQ(vm.toString(callMethod(vm, json, "stringify", {parsed})), R"({"b":[1,2.5,"x"],"a":{"n":null,"t":true}})");

        // A Date built with no arguments reads vm.clockMs; at 1500 the test expects year 2000 and
        // second 1.
        vm.clockMs = 1500;
        const Value now = vm.construct(vm.definition("Date"), {});
        EXPECT_EQ(vm.toNumber(callMethod(vm, now, "getFullYear", {})), 2000);
        EXPECT_EQ(vm.toNumber(callMethod(vm, now, "getSeconds", {})), 1);
        // Months count from zero, so this is 29 February 2024, a Thursday (getDay 4).
        const Value when = vm.construct(vm.definition("Date"), std::vector{Value::integer(2024), Value::integer(1), Value::integer(29)});
        EXPECT_EQ(vm.toNumber(callMethod(vm, when, "getDay", {})), 4);
        EXPECT_EQ(vm.toString(when), "Thu Feb 29 00:00:00 GMT+0000 2024");
    });
    EXPECT_EQ(error, "");
    const std::string bad = vm.run([&] { vm.construct(vm.definition("RegExp"), std::vector{vm.str("(")}); });
    EXPECT_NE(bad.find("SyntaxError"), std::string::npos) << bad;
    const std::string costly = vm.run([&] {
        // The nested quantifier against forty a's and "!" backtracks at great length; the engine
        // must stop with a "gave up" error.
        const Value re = vm.construct(vm.definition("RegExp"), std::vector{vm.str("(a+)+$")});
        callMethod(vm, re, "test", {vm.str(std::string(40, 'a') + "!")});
    });
    EXPECT_NE(costly.find("gave up"), std::string::npos) << costly;
    const std::string deep = vm.run([&] {
        callMethod(vm, vm.definition("JSON"), "parse", {vm.str(std::string(5000, '[') + std::string(5000, ']'))});
    });
    EXPECT_NE(deep.find("SyntaxError"), std::string::npos) << deep;
    const std::string cyclic = vm.run([&] {
        const Value a = Value::object(vm.newArray());
        // The array contains itself, so stringify must throw TypeError instead of recursing
        // forever.
        callMethod(vm, a, "push", {a});
        callMethod(vm, vm.definition("JSON"), "stringify", {a});
    });
    EXPECT_NE(cyclic.find("TypeError"), std::string::npos) << cyclic;
}

}  // namespace
}  // namespace lumigrab::player::avm2

namespace lumigrab::player::avm2 {
namespace {

TEST(Avm2Library, DateSettersUriCodersAliasesAndRemoveAt) {
    Machine vm;
    const std::string error = vm.run([&] {
        const auto call = [&](Value self, const char* name, std::vector<Value> args) { return callMethod(vm, self, name, std::move(args)); };
        const auto global = [&](const char* name, const char* text) {
            return vm.toString(vm.call(vm.definition(name), Value(), std::vector{vm.str(text)}));
        };
        const Value date = vm.construct(vm.definition("Date"), std::vector{Value::integer(2024), Value::integer(0), Value::integer(31)});
        call(date, "setMonth", {Value::integer(1)});  // 31 February rolls over into March
        // February 2024 has 29 days, so asking for the 31st lands two days later, on 2 March.
        EXPECT_EQ(vm.toString(date), "Sat Mar 2 00:00:00 GMT+0000 2024");
        // 25 hours is one day plus one hour: 3 March, 01:30.
        call(date, "setHours", {Value::integer(25), Value::integer(30)});
        EXPECT_EQ(vm.toString(date), "Sun Mar 3 01:30:00 GMT+0000 2024");
        vm.setPublic(date, "fullYear", Value::integer(2001));
        EXPECT_EQ(vm.toNumber(vm.getPublic(date, "fullYearUTC")), 2001);
        // Called with no argument, setSeconds makes the time NaN.
        EXPECT_TRUE(std::isnan(vm.toNumber(call(date, "setSeconds", {}))));
        EXPECT_TRUE(std::isnan(vm.toNumber(call(date, "setMinutes", {Value::integer(1)}))));  // an invalid date stays so
        // Year, month and day together rebuild a valid time: 2 January 1970 is 86400000 ms.
        EXPECT_EQ(vm.toNumber(call(date, "setFullYear", {Value::integer(1970), Value::integer(0), Value::integer(2)})), 86400000);
        EXPECT_TRUE(std::isnan(vm.toNumber(call(date, "setDate", {Value::number(1e300)}))));
        // Year 99 counts as 1999; the end of 1999 is one day before 946684800000.
        EXPECT_EQ(vm.toNumber(call(vm.definition("Date"), "UTC", {Value::integer(99), Value::integer(11), Value::integer(31)})), 946598400000.0);

        // encodeURIComponent also escapes '/' and '?', while encodeURI leaves URI punctuation such
        // as :/?=# alone; decodeURI likewise keeps %2F encoded.
        EXPECT_EQ(global("encodeURIComponent", "a b/\xc3\xa9?"), "a%20b%2F%C3%A9%3F");
        EXPECT_EQ(global("encodeURI", "http://x/a b?c=d#e"), "http://x/a%20b?c=d#e");
        EXPECT_EQ(global("decodeURIComponent", "a%20b%2F%C3%A9"), "a b/\xc3\xa9");
        EXPECT_EQ(global("decodeURI", "a%20b%2F"), "a b%2F");
        // escape writes single-byte characters as %XX and wider ones as %u with four hex digits,
        // and unescape passes unreadable escapes such as %zz through.
        EXPECT_EQ(global("escape", "a b\xc3\xa9\xe4\xb8\xad@"), "a%20b%E9%u4E2D@");
        EXPECT_EQ(global("unescape", "a%20b%E9%u4E2D%zz"), "a b\xc3\xa9\xe4\xb8\xad%zz");
        EXPECT_EQ(global("avmplus.getQualifiedClassName", "text"), "String");

        const Value dictionary = vm.definition("flash.utils.Dictionary");
        vm.call(vm.definition("flash.net.registerClassAlias"), Value(), std::vector{vm.str("dict"), dictionary});
        EXPECT_EQ(vm.call(vm.definition("flash.net.getClassByAlias"), Value(), std::vector{vm.str("dict")}).o, dictionary.o);

        const Value list = vm.construct(vm.definition("Array"), std::vector{Value::integer(1), Value::integer(2), Value::integer(3)});
        // -1 counts from the end, so removeAt removes and returns the last element, 3.
        EXPECT_EQ(vm.toNumber(call(list, "removeAt", {Value::integer(-1)})), 3);
        call(list, "insertAt", {Value::integer(0), Value::integer(9)});
        EXPECT_EQ(vm.toString(list), "9,1,2");
    });
    EXPECT_EQ(error, "");
    // A lone %E9 starts a UTF-8 sequence that never completes, hence URIError.
    const std::string malformed = vm.run([&] { vm.call(vm.definition("decodeURIComponent"), Value(), std::vector{vm.str("%E9")}); });
    EXPECT_NE(malformed.find("URIError"), std::string::npos) << malformed;
    const std::string unknown = vm.run([&] { vm.call(vm.definition("flash.net.getClassByAlias"), Value(), std::vector{vm.str("nope")}); });
    EXPECT_NE(unknown.find("ReferenceError"), std::string::npos) << unknown;
}

TEST(Avm2Library, TimersRunOnTheMovieClock) {
    Machine vm;
    const Value once = Value::object(vm.newFunction([](Machine& m, Value, std::span<const Value> args) {
        m.trace("once " + m.toString(args.empty() ? Value() : args[0]));
        return Value();
    }));
    const Value every = Value::object(vm.newFunction([](Machine& m, Value, std::span<const Value>) {
        m.trace("every " + std::to_string(static_cast<int>(m.clockMs)));
        return Value();
    }));
    Value interval;
    EXPECT_EQ(vm.run([&] {
        // The functions are invoked through their call method, so null is the receiver, followed
        // by the callback, the delay in ms and any extra arguments.
        callMethod(vm, vm.definition("flash.utils.setTimeout"), "call", {Value::null(), once, Value::integer(100), vm.str("x")});
        interval = callMethod(vm, vm.definition("flash.utils.setInterval"), "call", {Value::null(), every, Value::integer(40)});
    }), "");
    for (const double t : {50.0, 100.0, 125.0, 150.0}) {
        vm.clockMs = t;
        EXPECT_TRUE(vm.runDueCalls().empty());
    }
    // Clearing at 150 drops the calls due at 160 and later, so the jump to 400 traces nothing.
    EXPECT_EQ(vm.run([&] { callMethod(vm, vm.definition("flash.utils.clearInterval"), "call", {Value::null(), interval}); }), "");
    vm.clockMs = 400;
    EXPECT_TRUE(vm.runDueCalls().empty());
    // The interval is due at 40, 80, 120 and 160: once at each tick that passed one.
    EXPECT_EQ(vm.traces(), (std::vector<std::string>{"every 50", "once x", "every 100", "every 125"}));
}

}  // namespace
}  // namespace lumigrab::player::avm2
