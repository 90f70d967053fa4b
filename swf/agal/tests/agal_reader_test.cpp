/*
 * Checks readProgram against programs built by the test assembler. The first test compares every
 * decoded field of a vertex and a fragment program. The second corrupts single bytes of valid
 * programs and expects each ParseError message to contain a given phrase. The third checks that
 * version 2 raises the register limits.
 */
#include "swf/agal/agal.h"
#include "swf/movie.h"

#include "agal_assembler.h"

#include <gtest/gtest.h>

#include <string>

namespace lumigrab::swf::agal {
namespace {

using testing::AgalShader;
using testing::assembleAgal;

TEST(AgalReader, ReadsEveryFieldOfVertexAndFragmentTokens) {
    const Program v = readProgram(assembleAgal(AgalShader::Vertex,
                                               "m44 op, va0, vc4\n"
                                               "mov v1.xz, vc[vt2.y+7].wzyx\n"));
    EXPECT_EQ(v.type, ShaderType::Vertex);
    EXPECT_EQ(v.version, 1u);
    ASSERT_EQ(v.code.size(), 2u);
    EXPECT_EQ(v.code[0].op, Opcode::M44);
    EXPECT_EQ(v.code[0].dest.type, RegisterType::Output);
    EXPECT_EQ(v.code[0].a.type, RegisterType::Attribute);
    EXPECT_EQ(v.code[0].b.type, RegisterType::Constant);
    EXPECT_EQ(v.code[0].b.index, 4);
    // In vc[vt2.y+7], index 2 names the temporary, select 1 its y component and offset 7 the
    // displacement. The destination .xz gives mask 0b0101.
    const Instruction& rel = v.code[1];
    EXPECT_EQ(rel.dest.type, RegisterType::Varying);
    EXPECT_EQ(rel.dest.index, 1);
    EXPECT_EQ(rel.dest.mask, 0b0101);
    EXPECT_TRUE(rel.a.relative);
    EXPECT_EQ(rel.a.type, RegisterType::Constant);
    EXPECT_EQ(rel.a.indexType, RegisterType::Temporary);
    EXPECT_EQ(rel.a.index, 2);
    EXPECT_EQ(rel.a.indexSelect, 1);
    EXPECT_EQ(rel.a.offset, 7);
    EXPECT_EQ(rel.a.component(0), 3);
    EXPECT_EQ(rel.a.component(3), 0);

    const Program f = readProgram(assembleAgal(
        AgalShader::Fragment, "tex ft0, v0, fs3 <cube,linear,repeat,miplinear,-1>\nkil ft0.w\nmov oc, ft0"));
    EXPECT_EQ(f.type, ShaderType::Fragment);
    const Instruction& tex = f.code[0];
    ASSERT_TRUE(tex.sampled);
    EXPECT_EQ(tex.sampler.index, 3);
    EXPECT_EQ(tex.sampler.dimension, TextureDimension::Cube);
    EXPECT_EQ(tex.sampler.filter, Filter::Linear);
    EXPECT_EQ(tex.sampler.wrap, Wrap::Repeat);
    EXPECT_EQ(tex.sampler.mip, MipFilter::Linear);
    EXPECT_FLOAT_EQ(tex.sampler.lodBias, -1.0f);
    EXPECT_EQ(f.code[1].op, Opcode::Kil);
    EXPECT_EQ(f.code[1].a.component(1), 3);  // .w repeats
}

TEST(AgalReader, RefusesMalformedPrograms) {
    const auto vertex = [](const char* text) { return assembleAgal(AgalShader::Vertex, text); };
    const auto fragment = [](const char* text) { return assembleAgal(AgalShader::Fragment, text); };
    // Takes the vector by value so that each case corrupts its own copy.
    auto corrupt = [](std::vector<std::uint8_t> b, std::size_t at, std::uint8_t v) {
        b.at(at) = v;
        return b;
    };
    const auto good = vertex("mov op, va0");
    // Offsets assume a 7-byte header and then the opcode at 7, the destination at 11, the first
    // source at 15 and the second at 23. So 7+4+4+4 and 7+8+4 are the first source's type byte,
    // and 7+7 and 7+6 are the destination's type and mask. 7+8+7 is the first source's relative
    // byte, and 7+16+n is byte n of tex's sampler field.
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* message;
    } const cases[] = {
        {"empty", {}, "header"},
        {"magic", corrupt(good, 0, 0x00), "magic"},
        {"version", corrupt(good, 1, 9), "version"},
        {"type tag", corrupt(good, 5, 0x00), "shader type"},
        {"shader type", corrupt(good, 6, 2), "shader type"},
        {"no code", std::vector<std::uint8_t>(good.begin(), good.begin() + 7), "no instructions"},
        {"torn token", std::vector<std::uint8_t>(good.begin(), good.end() - 1), "24-byte"},
        {"opcode", corrupt(good, 7, 0x23), "opcode"},
        {"register type", corrupt(good, 7 + 4 + 4 + 4, 9), "register type"},
        {"past the limit", vertex("mov op, vc128"), "limit"},
        {"attribute in fragment", corrupt(fragment("mov oc, v0"), 7 + 8 + 4, 0), "attributes"},
        {"write to a constant", corrupt(good, 7 + 7, 1), "cannot write"},
        {"empty mask", corrupt(good, 7 + 6, 0), "mask"},
        {"read of an output", vertex("mov vt0, op"), "cannot be read"},
        {"relative in fragment", corrupt(fragment("mov oc, fc0"), 7 + 8 + 7, 0x80), "relative"},
        {"tex in a vertex program", corrupt(vertex("mov op, va0"), 7, 0x28), "tex"},
        {"sampler not a sampler", corrupt(fragment("tex ft0, v0, fs0 <2d>"), 7 + 16 + 4, 1), "not a sampler"},
        {"sampler dimension", corrupt(fragment("tex ft0, v0, fs0 <2d>"), 7 + 16 + 5, 0x30), "dimension"},
        {"sampler wrap", corrupt(fragment("tex ft0, v0, fs0 <2d>"), 7 + 16 + 6, 0x70), "wrap"},
        {"sampler mip", corrupt(fragment("tex ft0, v0, fs0 <2d>"), 7 + 16 + 7, 0x07), "mip"},
        {"sampler index", fragment("tex ft0, v0, fs8 <2d>"), "limit"},
        {"unclosed if", assembleAgal(AgalShader::Fragment, "ife ft0.x, fc0.x\nmov oc, fc0", 2), "endif"},
        {"stray endif", assembleAgal(AgalShader::Fragment, "eif\nmov oc, fc0", 2), "without if"},
    };
    // A case that parses counts as a failure. Any exception other than ParseError escapes the loop
    // and fails the whole test.
    for (const Case& c : cases) {
        try {
            (void)readProgram(c.bytes);
            ADD_FAILURE() << c.name << ": read";
        } catch (const ParseError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.name << ": " << e.what();
        }
    }
}

TEST(AgalReader, ExtendedVersionWidensTheRegisterFile) {
    // Version 2 accepts vt25 and vc249, while version 1 refuses vt8 as past its temporary limit.
    EXPECT_NO_THROW(readProgram(assembleAgal(AgalShader::Vertex, "mov vt25, vc249\nmov op, vt25", 2)));
    EXPECT_THROW(readProgram(assembleAgal(AgalShader::Vertex, "mov vt8, vc0\nmov op, vt8", 1)), ParseError);
}

}  // namespace
}  // namespace lumigrab::swf::agal
