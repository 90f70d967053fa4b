/*
 * Tests readKernel on kernels built with PixelBenderWriter. One small kernel samples an input,
 * scales it by a parameter and is read back field by field. Variants of its bytes must each throw
 * a ParseError whose message names the problem.
 */
#include "swf/pixelbender/pixelbender.h"
#include "swf/movie.h"

#include "pixelbender_writer.h"

#include <gtest/gtest.h>

#include <string>

namespace lumigrab::swf::pixelbender {
namespace {

using testing::PixelBenderWriter;

// Metadata type 0x0c is String, so the kernel metadata is the key vendor with the text LG. The
// parameters take registers f0, f1 and f2, and the sample writes f3.
PixelBenderWriter gain() {
    PixelBenderWriter k("gain");
    k.raw({0xa0, 0x0c}).raw({'v', 'e', 'n', 'd', 'o', 'r', 0, 'L', 'G', 0});
    k.parameter(false, 2, 0x0000, 0xc, "_OutCoord");
    k.parameter(false, 1, 0x0001, 0x8, "gain").floatMeta("defaultValue", 0.5f);
    k.input(0, 4, "src");
    k.parameter(true, 4, 0x0002, 0xf, "dst");
    k.op(0x30, 0x0003, 0xf1, 0x0000, 0x10, 0);  // f3 = sampleNearest(src, f0.xy)
    k.op(0x1d, 0x0002, 0xf3, 0x0003, 0x1b);     // f2 = f3
    k.op(0x03, 0x0002, 0xf3, 0x0001, 0x00);     // f2 *= f1.xxxx
    return k;
}

TEST(PixelBenderReader, ReadsParametersInputsAndInstructions) {
    const Kernel k = readKernel(gain().bytes());
    EXPECT_EQ(k.name, "gain");
    ASSERT_EQ(k.metadata.size(), 1u);
    EXPECT_EQ(k.metadata[0].value.text, "LG");
    ASSERT_EQ(k.parameters.size(), 3u);
    EXPECT_EQ(k.parameters[1].name, "gain");
    ASSERT_NE(k.parameters[1].find("defaultValue"), nullptr);
    EXPECT_EQ(k.parameters[1].find("defaultValue")->value.numbers, std::vector<double>{0.5});
    EXPECT_TRUE(k.parameters[2].output);
    ASSERT_EQ(k.inputs.size(), 1u);
    EXPECT_EQ(k.inputs[0].name, "src");
    ASSERT_EQ(k.code.size(), 3u);
    EXPECT_EQ(k.code[0].op, Op::SampleNearest);
    // Mask byte 0xf1 decodes to dstMask 0xf, so all four components are written, and to size (1 &
    // 3) + 1 = 2.
    EXPECT_EQ(k.code[0].dstComponents(), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(k.code[0].size, 2);
    // Swizzle 0x1b is 00 01 10 11, so component 3 is w; swizzle 0 makes every component x.
    EXPECT_EQ(k.code[1].component(3), 3);
    EXPECT_EQ(k.code[2].component(3), 0);
    // f3 is the highest register used, giving a count of 4.
    EXPECT_EQ(k.floatRegisters, 4);
}

TEST(PixelBenderReader, RefusesMalformedKernels) {
    const auto good = gain().bytes();
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* message;
    };
    // Appends bytes to a valid kernel, so each case fails on its own added instruction rather than
    // earlier.
    auto with = [&](std::vector<std::uint8_t> more) {
        auto b = good;
        b.insert(b.end(), more.begin(), more.end());
        return b;
    };
    // Dropping the last three bytes tears the final instruction.
    auto cut = std::vector<std::uint8_t>(good.begin(), good.end() - 3);
    auto badVersion = good;
    badVersion[1] = 2;
    // Mask 0x03 gives dstMask 0 and no matrix; register bytes ff 7f give an index far beyond
    // kMaxRegisters; the lone If leaves depth at 1; type 40 is past 16.
    const Case cases[] = {
        {"empty", {}, "no version"},
        {"torn", cut, "ends early"},
        {"version", badVersion, "version"},
        {"opcode", with({0x77, 0, 0, 0x80, 0, 0, 0, 0}), "opcode"},
        {"undeclared input", with({0x30, 3, 0, 0xf1, 0, 0, 0x10, 5}), "undeclared input"},
        {"writes nowhere", with({0x01, 2, 0, 0x03, 1, 0, 0, 0}), "writing nowhere"},
        {"register limit", with({0x1d, 0xff, 0x7f, 0x80, 0, 0, 0, 0}), "past the limit"},
        {"unclosed if", with({0x34, 0, 0, 0, 0, 0x80, 0, 0}), "endif"},
        {"stray else", with({0x35, 0, 0, 0, 0, 0, 0, 0}), "else without if"},
        {"param type", with({0xa1, 1, 40, 0, 0, 8, 'x', 0}), "unknown type"},
        {"no output", PixelBenderWriter("k").parameter(false, 2, 0, 0xc, "_OutCoord").bytes(), "no output"},
    };
    // A case that reads without throwing is a failure; otherwise the message must contain the
    // expected fragment.
    for (const Case& c : cases) {
        try {
            (void)readKernel(c.bytes);
            ADD_FAILURE() << c.name << ": read";
        } catch (const ParseError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.name << ": " << e.what();
        }
    }
}

}  // namespace
}  // namespace lumigrab::swf::pixelbender
