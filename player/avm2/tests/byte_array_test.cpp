/*
 * Tests ByteArray: numbers in both byte orders, length and position rules, index access from byte
 * code, reads past the end, text in UTF-8, UTF-16 and code pages, compression under a memory
 * budget, and AMF serialisation, including damaged input. The Fixture wraps a Machine with an
 * optional Budget, makes arrays from raw bytes, calls methods by public name and reads the storage
 * directly. Its error helper formats a thrown ScriptException as "class #errorID", so tests check
 * both the class and the number.
 */
#include "player/avm2/byte_array.h"
#include "player/avm2/machine.h"
#include "player/avm2/opcodes.h"

#include "abc_writer.h"
#include "swf/abc/abc.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lumigrab::player::avm2 {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Fixture {
    Machine vm;
    // The budget's memoryBytes is the limit that the compression and AMF tests push against.
    explicit Fixture(Budget budget = {}) : vm(budget) {}

    Value make(Bytes bytes = {}) { return newByteArray(vm, std::move(bytes)); }
    Value call(Value self, std::string_view method, std::vector<Value> args = {}) {
        return vm.call(vm.getPublic(self, method), self, args);
    }
    Value s(std::string text) { return vm.str(std::move(text)); }
    static Bytes bytes(Value a) { return byteArrayOf(a)->bytes; }
    // The error a call throws, as "Class #id: message"; empty when it returns.
    std::string error(const std::function<void()>& work) {
        // Text from vm.run itself is returned only when no ScriptException was caught.
        std::string out;
        const std::string ended = vm.run([&] {
            try {
                work();
            } catch (const ScriptException& e) {
                out = vm.describe(e.value) + " #" + std::to_string(vm.toInt32(vm.getPublic(e.value, "errorID")));
            }
        });
        return out.empty() ? ended : out;
    }
};

TEST(ByteArray, NumbersInBothByteOrders) {
    const struct {
        const char* write;
        const char* read;
        double value;
        Bytes big;
        double readBack;
    } cases[] = {
        {"writeInt", "readInt", 0x01020304, {1, 2, 3, 4}, 0x01020304},
        {"writeInt", "readUnsignedInt", -1, {0xff, 0xff, 0xff, 0xff}, 4294967295.0},
        {"writeUnsignedInt", "readInt", 4294967294.0, {0xff, 0xff, 0xff, 0xfe}, -2},
        {"writeShort", "readShort", 0x18000, {0x80, 0x00}, -32768},
        {"writeShort", "readUnsignedShort", -2, {0xff, 0xfe}, 65534},
        {"writeByte", "readByte", 255, {0xff}, -1},
        {"writeByte", "readUnsignedByte", -1, {0xff}, 255},
        {"writeBoolean", "readBoolean", 7, {1}, 1},
        {"writeFloat", "readFloat", 1.5, {0x3f, 0xc0, 0, 0}, 1.5},
        {"writeDouble", "readDouble", -2.0, {0xc0, 0, 0, 0, 0, 0, 0, 0}, -2.0},
    };
    // Each case runs in a fresh machine, first big-endian as in the table, then littleEndian with
    // the bytes reversed. Only the bits that fit are kept, so writeShort(0x18000) stores 0x8000,
    // which reads back as -32768, and writeBoolean(7) stores 1.
    for (const auto& c : cases) {
        for (const bool little : {false, true}) {
            Fixture f;
            const Value a = f.make();
            if (little) f.vm.setPublic(a, "endian", f.s("littleEndian"));
            f.call(a, c.write, {Value::number(c.value)});
            Bytes expected = c.big;
            if (little) std::reverse(expected.begin(), expected.end());
            EXPECT_EQ(Fixture::bytes(a), expected) << c.write << (little ? " little" : " big");
            f.vm.setPublic(a, "position", Value::integer(0));
            EXPECT_EQ(f.vm.toNumber(f.call(a, c.read)), c.readBack) << c.read;
            // Every byte written must be consumed by the matching read.
            EXPECT_EQ(f.vm.toNumber(f.vm.getPublic(a, "bytesAvailable")), 0);
        }
    }
}

TEST(ByteArray, LengthPositionAndIndexes) {
    Fixture f;
    const Value a = f.make({1, 2, 3, 4, 5});
    f.vm.setPublic(a, "position", Value::integer(4));
    f.vm.setPublic(a, "length", Value::integer(2));  // truncating pulls the position back
    EXPECT_EQ(Fixture::bytes(a), (Bytes{1, 2}));
    EXPECT_EQ(f.vm.toNumber(f.vm.getPublic(a, "position")), 2);
    // Growing the length pads with zeros.
    f.vm.setPublic(a, "length", Value::integer(4));
    EXPECT_EQ(Fixture::bytes(a), (Bytes{1, 2, 0, 0}));

    f.vm.setPublic(a, "position", Value::integer(100));  // past the end: nothing available
    EXPECT_EQ(f.vm.toNumber(f.vm.getPublic(a, "bytesAvailable")), 0);
    // Writing at 100 extends the array to 101 bytes and zero-fills the gap.
    f.call(a, "writeByte", {Value::integer(9)});
    EXPECT_EQ(Fixture::bytes(a).size(), 101u);
    f.call(a, "clear");
    EXPECT_EQ(f.vm.toNumber(f.vm.getPublic(a, "length")), 0);
    EXPECT_EQ(f.vm.toNumber(f.vm.getPublic(a, "position")), 0);
}

// a[i] in byte code: a byte, undefined past the end, and a write past the end grows the array.
TEST(ByteArray, IndexAccessFromByteCode) {
    Machine vm;
    testing::AbcWriter w;
    const auto trace = w.publicName("trace");
    const auto byteArray = w.qname(w.packageNs("flash.utils"), "ByteArray");
    const auto index = w.multinameL(w.nsSet({w.packageNs()}));
    const auto length = w.publicName("length");
    testing::AbcCode code;
    // Pushes the script's own scope so that FindPropStrict can find trace.
    code.op(op::GetLocal0).op(op::PushScope);
    code.op(op::GetLex, byteArray).op(op::Construct, 0).op(op::SetLocal1);
    // a[0x1ff] with key 3, using a runtime multiname that takes its key from the stack; only the
    // low byte, 255, is stored, and the array grows to four bytes.
    code.op(op::GetLocal1).op(op::PushByte).u8(3).op(op::PushShort, 0x1ff).op(op::SetProperty, index);
    // Traces a[3], then a[2], which is 0 from the fill, then a[4], which is past the end.
    for (const int i : {3, 2, 4}) {
        code.op(op::FindPropStrict, trace).op(op::GetLocal1).op(op::PushByte).u8(static_cast<std::uint8_t>(i));
        code.op(op::GetProperty, index).op(op::CallPropVoid, trace, 1);
    }
    code.op(op::FindPropStrict, trace).op(op::GetLocal1).op(op::GetProperty, length).op(op::CallPropVoid, trace, 1);
    code.op(op::ReturnVoid);
    const auto init = w.method({});
    w.body(init, 8, 4, 0, 2, code.bytes());
    w.script(init, {});
    EXPECT_EQ(vm.load(std::make_shared<const swf::abc::AbcFile>(swf::abc::readAbc(w.bytes(), "test"))), "");
    EXPECT_EQ(vm.traces(), (std::vector<std::string>{"255", "0", "undefined", "4"}));
}

TEST(ByteArray, ReadsPastTheEndThrowEofAndKeepThePosition) {
    Fixture f;
    const Value a = f.make({1, 2, 3});
    const Value target = f.make();
    // Each read asks for more than the three bytes present.
    for (const auto& [method, args] : std::vector<std::pair<const char*, std::vector<Value>>>{
             {"readInt", {}}, {"readDouble", {}}, {"readUTFBytes", {Value::integer(4)}},
             {"readBytes", {target, Value::integer(0), Value::integer(4)}}, {"readMultiByte", {Value::integer(9), f.s("gb2312")}}}) {
        f.vm.setPublic(a, "position", Value::integer(0));
        EXPECT_EQ(f.error([&] { f.call(a, method, args); }), "flash.errors.EOFError #2030") << method;
        // A failed read consumes nothing.
        EXPECT_EQ(f.vm.toNumber(f.vm.getPublic(a, "position")), 0) << method;
    }
    // readUTF's length says more than there is
    const Value utf = f.make({0, 5, 'a', 'b'});
    // The two-byte length prefix asks for 5 bytes, but only 2 follow.
    EXPECT_EQ(f.error([&] { f.call(utf, "readUTF"); }), "flash.errors.EOFError #2030");
    EXPECT_EQ(f.error([&] { f.call(f.make(), "readByte"); }), "flash.errors.EOFError #2030");
}

TEST(ByteArray, TextsInUtf8Utf16AndCodePages) {
    Fixture f;
    const Value a = f.make();
    // A two-byte big-endian length comes first, then 9 UTF-8 bytes, so byte 1 holds 9.
    f.call(a, "writeUTF", {f.s("中文 ok")});
    EXPECT_EQ(Fixture::bytes(a).size(), 2u + 9u);
    EXPECT_EQ(Fixture::bytes(a)[1], 9);
    f.vm.setPublic(a, "position", Value::integer(0));
    EXPECT_EQ(f.vm.toString(f.call(a, "readUTF")), "中文 ok");

    // readUTFBytes skips a byte-order mark and ends the text at a NUL, taking all the bytes
    const Value b = f.make({0xef, 0xbb, 0xbf, 'h', 'i', 0, 'x', 0xe9});
    EXPECT_EQ(f.vm.toString(f.call(b, "readUTFBytes", {Value::integer(8)})), "hi");
    EXPECT_EQ(f.vm.toNumber(f.vm.getPublic(b, "position")), 8);
    // a byte that starts no sequence stands for itself
    EXPECT_EQ(f.vm.toString(f.call(f.make({'a', 0xe9}), "toString")), "a\u00e9");
    // In toString a leading FF FE selects little-endian UTF-16 and FE FF selects big-endian.
    EXPECT_EQ(f.vm.toString(f.call(f.make({0xff, 0xfe, 'h', 0, 'i', 0}), "toString")), "hi");
    EXPECT_EQ(f.vm.toString(f.call(f.make({0xfe, 0xff, 0x4e, 0x2d}), "toString")), "中");

    const struct {
        const char* charSet;
        Bytes bytes;
    } pages[] = {
        {"gb2312", {0xd6, 0xd0}},
        {"shift-jis", {0x92, 0x86}},
        {"big5", {0xa4, 0xa4}},
        {"unicode", {0x2d, 0x4e}},
        {"unicodeFFFE", {0x4e, 0x2d}},
        {"utf-8", {0xe4, 0xb8, 0xad}},
    };
    // Each charset must produce the table's bytes on write and the same character on read.
    for (const auto& p : pages) {
        const Value c = f.make();
        f.call(c, "writeMultiByte", {f.s("中"), f.s(p.charSet)});
        EXPECT_EQ(Fixture::bytes(c), p.bytes) << p.charSet;
        f.vm.setPublic(c, "position", Value::integer(0));
        EXPECT_EQ(f.vm.toString(f.call(c, "readMultiByte", {Value::integer(static_cast<int>(p.bytes.size())), f.s(p.charSet)})), "中")
            << p.charSet;
    }
    EXPECT_EQ(f.vm.toString(f.call(f.make({'A', 0xe9}), "readMultiByte", {Value::integer(2), f.s("iso-8859-1")})), "A\u00e9");
}

TEST(ByteArray, CompressionRoundTripsAndBoundsItsOutput) {
    Fixture f;
    Bytes text;
    // 5000 bytes repeating a nine-character text compress far below 500 bytes with any of the
    // three algorithms.
    for (int i = 0; i < 5000; ++i) text.push_back(static_cast<std::uint8_t>("lumigrab "[i % 9]));
    for (const char* algorithm : {"zlib", "deflate", "lzma"}) {
        const Value a = f.make(text);
        f.call(a, "compress", {f.s(algorithm)});
        EXPECT_LT(Fixture::bytes(a).size(), 500u) << algorithm;
        f.call(a, "uncompress", {f.s(algorithm)});
        EXPECT_EQ(Fixture::bytes(a), text) << algorithm;
        EXPECT_EQ(f.vm.toNumber(f.vm.getPublic(a, "position")), 0);
    }
    const Value raw = f.make(text);
    f.call(raw, "deflate");
    EXPECT_NE(Fixture::bytes(raw)[0], 0x78);  // no zlib header
    f.call(raw, "inflate");
    EXPECT_EQ(Fixture::bytes(raw), text);

    // Bytes that form no compressed stream give IOError #2058; an unknown algorithm gives
    // ArgumentError #2008.
    EXPECT_EQ(f.error([&] { f.call(f.make({1, 2, 3, 4}), "uncompress"); }), "flash.errors.IOError #2058");
    EXPECT_EQ(f.error([&] { f.call(f.make({1}), "compress", {f.s("rar")}); }), "ArgumentError #2008");

    // Eight megabytes of zeros pack small; unpacking them past the budget is refused.
    const Value bomb = f.make();
    f.vm.setPublic(bomb, "length", Value::integer(8 << 20));
    f.call(bomb, "compress");
    // The packed 8 MiB must be refused by a machine whose budget is 4 MiB.
    Fixture small(Budget{.memoryBytes = std::size_t{4} << 20});
    const Value packed = small.make(Fixture::bytes(bomb));
    EXPECT_EQ(small.error([&] { small.call(packed, "uncompress"); }), "flash.errors.MemoryError #1000");
    EXPECT_EQ(small.error([&] { small.vm.setPublic(packed, "length", Value::integer(64 << 20)); }),
              "flash.errors.MemoryError #1000");
}

TEST(ByteArray, Amf3WritesTheKnownFormAndReadsItBack) {
    Fixture f;
    const struct {
        Value value;
        Bytes bytes;
    } scalars[] = {
        {Value(), {0x00}},
        {Value::null(), {0x01}},
        {Value::boolean(true), {0x03}},
        {Value::integer(300), {0x04, 0x82, 0x2c}},
        {Value::integer(-1), {0x04, 0xff, 0xff, 0xff, 0xff}},
        {Value::integer(1 << 28), {0x05, 0x41, 0xb0, 0, 0, 0, 0, 0, 0}},
        {Value::number(0.5), {0x05, 0x3f, 0xe0, 0, 0, 0, 0, 0, 0}},
        {f.s("hé"), {0x06, 0x07, 'h', 0xc3, 0xa9}},
    };
    // Each value must produce exactly the table's bytes. Strings skip the strict-equality
    // read-back check. 1 << 28 uses the same marker as 0.5, not the integer marker used for 300
    // and -1.
    for (const auto& c : scalars) {
        const Value a = f.make();
        f.call(a, "writeObject", {c.value});
        EXPECT_EQ(Fixture::bytes(a), c.bytes) << f.vm.toString(c.value);
        f.vm.setPublic(a, "position", Value::integer(0));
        EXPECT_TRUE(Machine::strictEquals(f.call(a, "readObject"), c.value) || c.value.isString()) << f.vm.toString(c.value);
    }

    // An object holding the same array twice and itself: references keep identity and cycles.
    const Value inner = Value::object(f.vm.newArray({Value::integer(1), f.s("two")}));
    const Value object = f.vm.construct(f.vm.definition("Object"), {});
    f.vm.setPublic(object, "a", inner);
    f.vm.setPublic(object, "b", inner);
    f.vm.setPublic(object, "self", object);
    f.vm.setPublic(object, "when", f.vm.construct(f.vm.definition("Date"), std::vector<Value>{Value::number(86400000)}));
    f.vm.setPublic(object, "raw", f.make({9, 8}));
    // Both encodings must rebuild the same graph: the shared array and the self reference come
    // back as the same objects, the Date keeps its time and the inner ByteArray keeps its bytes.
    for (const int encoding : {3, 0}) {
        const Value a = f.make();
        f.vm.setPublic(a, "objectEncoding", Value::integer(encoding));
        f.call(a, "writeObject", {object});
        f.vm.setPublic(a, "position", Value::integer(0));
        const Value back = f.call(a, "readObject");
        // The reader must stop exactly where the writer ended.
        EXPECT_EQ(f.vm.toNumber(f.vm.getPublic(a, "bytesAvailable")), 0) << encoding;
        const Value arrayA = f.vm.getPublic(back, "a");
        ASSERT_TRUE(arrayA.isObject()) << encoding;
        EXPECT_EQ(arrayA.o, f.vm.getPublic(back, "b").o) << encoding;
        EXPECT_EQ(f.vm.getPublic(back, "self").o, back.o) << encoding;
        EXPECT_EQ(f.vm.toString(arrayA), "1,two") << encoding;
        EXPECT_EQ(f.vm.toNumber(f.call(f.vm.getPublic(back, "when"), "getTime")), 86400000) << encoding;
        EXPECT_EQ(Fixture::bytes(f.vm.getPublic(back, "raw")), (Bytes{9, 8})) << encoding;
    }
}

TEST(ByteArray, DamagedAmfEndsInAnErrorWithoutAllocating) {
    // With an 8 MiB budget, the huge declared counts must fail with EOFError on the missing data,
    // not by allocating.
    Fixture f(Budget{.memoryBytes = std::size_t{8} << 20});
    const struct {
        Bytes bytes;
        const char* error;
    } cases[] = {
        {{0x09, 0xff, 0xff, 0xff, 0xff, 0x01}, "flash.errors.EOFError #2030"},   // an array of 2^28 elements
        {{0x0d, 0xff, 0xff, 0xff, 0xf1, 0x00}, "flash.errors.EOFError #2030"},   // a vector as long
        {{0x0a, 0x02}, "RangeError #2006"},                                       // an object read before none
        {{0x06, 0x04}, "RangeError #2006"},                                       // a string read before none
        {{0x0a, 0x0b, 0x01, 0x03, 'a'}, "flash.errors.EOFError #2030"},           // cut before a value
        {{0x20}, "RangeError #2006"},                                             // no such marker
    };
    for (const auto& c : cases) {
        EXPECT_EQ(f.error([&] { f.call(f.make(c.bytes), "readObject"); }), c.error);
    }
    Bytes nested;  // arrays of one array, 200 deep
    // Each step opens another one-element array; the reader must stop with StackOverflowError
    // instead of recursing 200 deep.
    for (int i = 0; i < 200; ++i) nested.insert(nested.end(), {0x09, 0x03, 0x01});
    EXPECT_EQ(f.error([&] { f.call(f.make(nested), "readObject"); }), "flash.errors.StackOverflowError #1023");
    // The same marker, read as AMF0, runs out of data and ends in EOFError.
    const Value amf0 = f.make({0x0a, 0xff, 0xff, 0xff, 0xff});
    f.vm.setPublic(amf0, "objectEncoding", Value::integer(0));
    EXPECT_EQ(f.error([&] { f.call(amf0, "readObject"); }), "flash.errors.EOFError #2030");
}

}  // namespace
}  // namespace lumigrab::player::avm2
