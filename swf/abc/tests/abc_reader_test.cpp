/*
 * Builds ActionScript 3 byte code blocks with the test AbcWriter and checks what readAbc and
 * readMovie make of them. The shared Fixture writes one block that touches every pool and record
 * kind, and it keeps the indices the writer hands back so that tests can look entries up by them.
 * One test reads that block whole and checks the plain values. The others check refusals: every
 * truncation of the block, a table of blocks each damaged in one place, and a movie where a broken
 * DoABC2 tag is left out and reported.
 */
#include "swf/abc/abc.h"
#include "swf/movie.h"
#include "swf/movie_data.h"

#include "abc_writer.h"
#include "swf_writer.h"

#include <gtest/gtest.h>

#include <cmath>

namespace lumigrab::swf::abc {
namespace {

using testing::AbcCode;
using testing::AbcWriter;
using testing::ByteVector;
using testing::Bytes;
using testing::SwfWriter;

// A block with something of every part: pools, a type name, optional values, parameter
// names, a class with each kind of trait, a script and a body with a handler and traits.
struct Fixture {
    AbcWriter w;
    // Indices returned by the writer, in the pool or list each call adds to; the tests compare the
    // reader's output against them.
    std::uint32_t pkg = 0, priv = 0, set = 0, objectName = 0, fooName = 0, vecName = 0, vecOfInt = 0, anyName = 0,
                  late = 0;
    std::uint32_t cinit = 0, iinit = 0, get = 0, script = 0, fn = 0;

    // Order matters: every index passed to a later call must already have been returned by an
    // earlier one.
    Fixture() {
        pkg = w.packageNs("demo");
        // The test expects this kind byte to read back as NamespaceKind::Private.
        priv = w.ns(0x05, "");
        set = w.nsSet({pkg, priv});
        objectName = w.publicName("Object");
        fooName = w.qname(pkg, "Foo");
        vecName = w.qname(w.packageNs("__AS3__.vec"), "Vector");
        vecOfInt = w.typeName(vecName, {w.publicName("int")});
        anyName = w.multiname("x", set);
        // Written only so that the multiname pool also holds these kinds; nothing checks them.
        w.multinameL(set);
        w.rtqName("r");
        cinit = w.method({});
        // The second parameter type is 0, and the test expects it to be kept as a second entry.
        // The optional kinds 0x03 and 0x06 are expected back as ConstantKind::Int and
        // ConstantKind::Double.
        iinit = w.method({.parameterTypes = {w.publicName("int"), 0},
                          .name = w.string("Foo"),
                          .optionals = {{w.integer(-5), 0x03}, {w.number(2.5), 0x06}},
                          .parameterNames = {w.string("a"), w.string("b")}});
        get = w.method({.returnType = w.publicName("String")});
        fn = w.method({});
        script = w.method({});
        // The slot with the trailing `true` is expected back as a Const trait. The method trait
        // with 2 and 0x1 is expected back as a Getter with the Final attribute.
        const auto cls = w.addClass({.name = fooName,
                                     .superName = objectName,
                                     .flags = 0x01,
                                     .protectedNs = w.ns(0x18, "demo:Foo"),
                                     .instanceInit = iinit,
                                     .instanceTraits = {AbcWriter::slotTrait(w.qname(pkg, "count"), 1, w.publicName("int"),
                                                                             w.uinteger(7), 0x04),
                                                        AbcWriter::slotTrait(w.qname(pkg, "label"), 2, 0, w.string("hi"),
                                                                             0x01, true),
                                                        AbcWriter::methodTrait(w.qname(pkg, "name"), get, 2, 0x1)},
                                     .classInit = cinit,
                                     .classTraits = {AbcWriter::methodTrait(w.qname(pkg, "make"), fn, 1)}});
        w.script(script, {AbcWriter::classTrait(fooName, cls, 1), AbcWriter::methodTrait(w.qname(pkg, "f"), fn, 5)});
        // Each method gets a body, so every `body` field can be checked as set.
        for (const auto m : {cinit, iinit, get, fn}) {
            w.body(m, 1, 3, 0, 1, AbcCode().op(0x47).bytes());
        }
        const auto code = AbcCode().op(0xd0).op(0x30).op(0x47).op(0x47).bytes();
        // The code is 4 bytes, so this handler's target of 3 is the last byte that still lies
        // inside it.
        w.body(script, 2, 2, 1, 3, code, {{0, 2, 3, 0, anyName}},
               {AbcWriter::slotTrait(w.qname(pkg, "local"), 1)});
    }
};

TEST(AbcReader, ReadsEveryPartIntoPlainValues) {
    Fixture f;
    const AbcFile abc = readAbc(f.w.bytes(), "DoABC2 \"t\"");
    EXPECT_EQ(abc.majorVersion, 46);
    // The first value written to each numeric pool lands at index 1.
    EXPECT_EQ(abc.ints.at(1), -5);
    EXPECT_EQ(abc.doubles.at(1), 2.5);
    EXPECT_EQ(abc.namespaces.at(f.priv).kind, NamespaceKind::Private);
    EXPECT_EQ(abc.strings.at(abc.namespaces.at(f.pkg).name), "demo");
    EXPECT_EQ(abc.namespaceSets.at(f.set), (std::vector<std::uint32_t>{f.pkg, f.priv}));
    const Multiname& vec = abc.multinames.at(f.vecOfInt);
    EXPECT_EQ(vec.kind, MultinameKind::TypeName);
    EXPECT_EQ(vec.typeBase, f.vecName);
    ASSERT_EQ(vec.typeParameters.size(), 1U);
    EXPECT_EQ(abc.multinames.at(f.anyName).kind, MultinameKind::Multiname);
    EXPECT_EQ(abc.multinames.at(f.anyName).nsSet, f.set);

    const Method& init = abc.methods.at(f.iinit);
    EXPECT_EQ(init.parameterTypes.size(), 2U);
    ASSERT_EQ(init.optionals.size(), 2U);
    EXPECT_EQ(init.optionals[0].kind, ConstantKind::Int);
    EXPECT_EQ(init.optionals[1].kind, ConstantKind::Double);
    EXPECT_EQ(abc.strings.at(init.parameterNames.at(1)), "b");
    EXPECT_GE(init.body, 0);

    ASSERT_EQ(abc.instances.size(), 1U);
    const Instance& foo = abc.instances[0];
    EXPECT_EQ(foo.name, f.fooName);
    EXPECT_NE(foo.protectedNs, 0U);
    ASSERT_EQ(foo.traits.size(), 3U);
    EXPECT_EQ(foo.traits[0].kind, TraitKind::Slot);
    EXPECT_EQ(foo.traits[0].value.kind, ConstantKind::UInt);
    EXPECT_EQ(abc.uints.at(foo.traits[0].value.index), 7U);
    EXPECT_EQ(foo.traits[1].kind, TraitKind::Const);
    EXPECT_EQ(abc.strings.at(foo.traits[1].value.index), "hi");
    EXPECT_EQ(foo.traits[2].kind, TraitKind::Getter);
    EXPECT_EQ(foo.traits[2].attributes, trait_attributes::Final);
    EXPECT_EQ(abc.classes.at(0).traits.at(0).kind, TraitKind::Method);

    ASSERT_EQ(abc.scripts.size(), 1U);
    EXPECT_EQ(abc.scripts[0].traits.at(0).kind, TraitKind::Class);
    EXPECT_EQ(abc.scripts[0].traits.at(1).kind, TraitKind::Function);
    const MethodBody& body = abc.bodies.at(static_cast<std::size_t>(abc.methods.at(f.script).body));
    EXPECT_EQ(body.code.size(), 4U);
    EXPECT_EQ(body.maxScopeDepth, 3U);
    ASSERT_EQ(body.exceptions.size(), 1U);
    // A target equal to the code size is refused (see "handler past the code"), so this 3 is the
    // largest target allowed for a 4-byte body.
    EXPECT_EQ(body.exceptions[0].target, 3U);
    EXPECT_EQ(body.traits.size(), 1U);
}

TEST(AbcReader, EveryCutOfABlockIsRefusedWithItsName) {
    Fixture f;
    const ByteVector whole = f.w.bytes();
    // Every prefix is tried, from 0 bytes up to one byte short, so no cut point is read as a whole
    // block.
    for (std::size_t size = 0; size < whole.size(); ++size) {
        try {
            readAbc(std::span(whole.data(), size), "DoABC2 \"cut\"");
            ADD_FAILURE() << "a block cut to " << size << " bytes was read";
        } catch (const ParseError& e) {
            // The name passed to readAbc must appear in each message, which lets a user tell which
            // tag failed.
            EXPECT_NE(std::string(e.what()).find("DoABC2 \"cut\""), std::string::npos) << e.what();
        }
    }
}

// Blocks with one index or length out of range, and the part the message must name.
TEST(AbcReader, DamagedBlocksAreRefusedNamingThePart) {
    struct Case {
        const char* name;
        ByteVector (*make)();
        const char* part;
    };
    const Case cases[] = {
        {"qname with a namespace past the pool",
         [] {
             AbcWriter w;
             testing::ByteVector raw{0x07, 9, 0};
             w.rawMultiname(raw);
             return w.bytes();
         },
         "multiname pool"},
        {"type name of a missing multiname",
         [] {
             AbcWriter w;
             // Multiname 40 does not exist, since this writer holds only the type name itself.
             w.typeName(40, {});
             return w.bytes();
         },
         "multiname pool"},
        {"unknown multiname kind",
         [] {
             AbcWriter w;
             w.rawMultiname({0x42});
             return w.bytes();
         },
         "multiname kind"},
        {"method returning a missing multiname",
         [] {
             AbcWriter w;
             w.method({.returnType = 12});
             return w.bytes();
         },
         "method 0"},
        {"more optional values than parameters",
         [] {
             AbcWriter w;
             // A method with no parameters may have no optional values.
             w.method({.optionals = {{0, 0}}});
             return w.bytes();
         },
         "method 0"},
        {"script of a missing method",
         [] {
             AbcWriter w;
             w.script(3, {});
             return w.bytes();
         },
         "script 0"},
        {"trait naming a class past the list",
         [] {
             AbcWriter w;
             const auto m = w.method({});
             w.script(m, {AbcWriter::classTrait(w.publicName("A"), 5)});
             return w.bytes();
         },
         "script 0"},
        {"two bodies for one method",
         [] {
             AbcWriter w;
             const auto m = w.method({});
             // The second body for the same method is what gets refused, so the message names body
             // 1, not body 0.
             w.body(m, 0, 1, 0, 0, {0x47});
             w.body(m, 0, 1, 0, 0, {0x47});
             return w.bytes();
         },
         "method body 1"},
        {"handler past the code",
         [] {
             AbcWriter w;
             const auto m = w.method({});
             // With one byte of code, a target of 1 is already past it.
             w.body(m, 0, 1, 0, 0, {0x47}, {{0, 1, 1, 0, 0}});
             return w.bytes();
         },
         "method body 0"},
        {"string longer than the block",
         [] {
             return ByteVector{16, 0, 46, 0, 0, 0, 0, 2, 0x7f, 'a'};
         },
         "string pool"},
        {"pool count far beyond the data",
         [] {
             // The count is far larger than the bytes that follow, and the test expects it refused
             // as the integer pool.
             return ByteVector{16, 0, 46, 0, 0xff, 0xff, 0xff, 0x03};
         },
         "integer pool"},
        {"bytes after the last body",
         [] {
             // A writer with nothing added still gives a readable block (it is used as a DoABC tag
             // below); one extra byte after it must be refused.
             auto bytes = AbcWriter().bytes();
             bytes.push_back(0);
             return bytes;
         },
         "end"},
    };
    for (const auto& c : cases) {
        try {
            readAbc(c.make(), "DoABC2 \"bad\"");
            ADD_FAILURE() << c.name << ": read";
        } catch (const ParseError& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find("DoABC2 \"bad\""), std::string::npos) << c.name << ": " << message;
            EXPECT_NE(message.find(c.part), std::string::npos) << c.name << ": " << message;
        }
    }
}

TEST(AbcReader, MovieKeepsBlocksWithFrameFlagsAndNameAndTheLinkedClasses) {
    Fixture f;
    AbcWriter bad;
    // Script 9 names a method this block never defines, so the block cannot be read.
    bad.script(9, {});
    const auto movie = readMovie(SwfWriter()
                                     .version(10)
                                     .showFrame()
                                     .tag(testing::tags::DoABC2, f.w.doAbc2("frame2", 1))
                                     .tag(testing::tags::DoABC2, bad.doAbc2("broken"))
                                     .tag(testing::tags::DoABC, AbcWriter().bytes())
                                     .tag(testing::tags::SymbolClass, testing::symbolClassTag({{0, "demo.Foo"}, {3, "Bar"}}))
                                     .showFrame()
                                     .end()
                                     .fws());
    // Only two of the three ABC tags are kept: the broken one is dropped rather than failing the
    // movie.
    ASSERT_EQ(movie->abc.size(), 2U);
    // The tag follows the first showFrame, so frames here count from 0.
    EXPECT_EQ(movie->abc[0].frame, 1);
    EXPECT_EQ(movie->abc[0].flags, 1U);
    EXPECT_EQ(movie->abc[0].name, "frame2");
    EXPECT_EQ(movie->abc[0].abc->instances.size(), 1U);
    // The DoABC tag has no header, so its name stays empty.
    EXPECT_TRUE(movie->abc[1].name.empty());
    ASSERT_EQ(movie->symbolClasses.size(), 2U);
    EXPECT_EQ(movie->symbolClasses[0].characterId, 0);
    EXPECT_EQ(movie->symbolClasses[0].className, "demo.Foo");
    EXPECT_EQ(movie->symbolClasses[1].className, "Bar");
    // The dropped block leaves one repair note, which quotes its name and says it was left out.
    ASSERT_EQ(movie->repairs.size(), 1U);
    EXPECT_NE(movie->repairs[0].find("\"broken\""), std::string::npos) << movie->repairs[0];
    EXPECT_NE(movie->repairs[0].find("left out"), std::string::npos) << movie->repairs[0];
}

}  // namespace
}  // namespace lumigrab::swf::abc
