/*
 * Tests readFilter by hand-building the bytes of filter types 0 to 7 and comparing each decoded
 * Filter with an expected value. Shared geometry and flag-building helpers mean the cases differ
 * only in type, colours, gradients and the final flag byte. It then checks that an unknown type or
 * a cut-short filter throws ParseError, and that the message names the unknown type.
 */
#include "swf/tag_readers.h"

#include "swf_writer.h"

#include <gtest/gtest.h>

#include <bit>
#include <string>

namespace lumigrab::swf {
namespace {

using testing::ByteVector;
using testing::Bytes;

// Stores a float by its bit pattern, for the convolution and colour matrix fields.
Bytes& f32(Bytes& b, float v) { return b.u32(std::bit_cast<std::uint32_t>(v)); }

// Blur 4.5 x 1, angle 0.5, distance 5 (the last two when `withOffset`), strength 1.5.
Bytes& geometry(Bytes& b, bool withOffset) {
    // These are 16.16 fixed point: 0x48000 / 65536 = 4.5, 0x10000 = 1, 0x8000 = 0.5 and 0x50000 =
    // 5. The strength 0x0180 is 8.8, giving 1.5.
    b.u32(0x48000).u32(0x10000);
    if (withOffset) {
        b.u32(0x8000).u32(0x50000);
    }
    return b.u16(0x0180);
}

// Builds the expectation that matches geometry(). Without the offset, angle and distance are 0.
ShadowFields shadowFields(bool withOffset, bool inner, bool knockout, bool hideObject, bool onTop, int passes) {
    ShadowFields f;
    f.blurX = 4.5;
    f.blurY = 1;
    f.angle = withOffset ? 0.5 : 0;
    f.distance = withOffset ? 5 : 0;
    f.strength = 1.5;
    f.inner = inner;
    f.knockout = knockout;
    f.hideObject = hideObject;
    f.onTop = onTop;
    f.passes = passes;
    return f;
}

TEST(FilterReader, EachTypeReadsIntoItsFieldsWithFixedPointConverted) {
    const Rgba red{255, 0, 0, 128};
    const Rgba blue{0, 0, 255, 255};
    const std::vector<GradientEntry> gradient{{red, 0}, {blue, 255}};
    const auto gradientBytes = [&](Bytes& b) -> Bytes& {
        return b.u8(2).rgba(255, 0, 0, 128).rgba(0, 0, 255, 255).u8(0).u8(255);
    };

    Bytes dropShadow;
    geometry(dropShadow.u8(0).rgba(255, 0, 0, 128), true).u8(0xE3);  // inner, knockout, composite, 3 passes
    const DropShadowFilter expectedShadow{shadowFields(true, true, true, false, false, 3), red};

    Bytes blur;
    // Blur is two 16.16 values, 2 and 3, then a byte whose top five bits hold the pass count, so 5
    // << 3 reads as 5.
    blur.u8(1).u32(0x20000).u32(0x30000).u8(5 << 3);

    Bytes glow;
    // hideObject is the inverse of the composite bit. 0x01 leaves composite clear, so the object
    // is hidden, while 0xE3 above sets it.
    geometry(glow.u8(2).rgba(0, 0, 255, 255), false).u8(0x01);  // object hidden, 1 pass
    const GlowFilter expectedGlow{shadowFields(false, false, false, true, false, 1), blue};

    Bytes bevel;
    // For bevels, bit 4 is on-top and the low four bits count passes, so 0x32 means composite, on
    // top, 2 passes. The bytes give blue before red, while the expected value lists red first.
    geometry(bevel.u8(3).rgba(0, 0, 255, 255).rgba(255, 0, 0, 128), true).u8(0x32);  // on top, 2 passes
    const BevelFilter expectedBevel{shadowFields(true, false, false, false, true, 2), red, blue};

    Bytes gradientGlow;
    geometry(gradientBytes(gradientGlow.u8(4)), true).u8(0x21);
    const GradientGlowFilter expectedGradientGlow{shadowFields(true, false, false, false, false, 1), gradient};

    Bytes convolution;
    // Two columns and one row give 2 * 1 = 2 matrix floats after the divisor 2.0 and bias 0.5.
    // Flags 0x02 set only the first of the two booleans.
    f32(f32(convolution.u8(5).u8(2).u8(1), 2.0F), 0.5F);
    f32(f32(convolution, 1.0F), -1.0F).rgba(0, 0, 255, 255).u8(0x02);
    ConvolutionFilter expectedConvolution{2, 1, 2.0, 0.5, {1.0, -1.0}, blue, true, false};

    Bytes colorMatrix;
    colorMatrix.u8(6);
    ColorMatrixFilter expectedMatrix;
    // The multiples of 0.25 are exact in single precision, so they compare equal after widening to
    // double.
    for (int i = 0; i < 20; ++i) {
        f32(colorMatrix, static_cast<float>(i) * 0.25F);
        expectedMatrix.matrix[i] = i * 0.25;
    }

    Bytes gradientBevel;
    geometry(gradientBytes(gradientBevel.u8(7)), true).u8(0xE4);
    const GradientBevelFilter expectedGradientBevel{shadowFields(true, true, true, false, false, 4), gradient};

    const struct {
        const char* name;
        Bytes bytes;
        Filter expected;
    } cases[] = {
        {"drop shadow", dropShadow, expectedShadow},
        {"blur", blur, BlurFilter{2, 3, 5}},
        {"glow", glow, expectedGlow},
        {"bevel", bevel, expectedBevel},
        {"gradient glow", gradientGlow, expectedGradientGlow},
        {"convolution", convolution, expectedConvolution},
        {"colour matrix", colorMatrix, expectedMatrix},
        {"gradient bevel", gradientBevel, expectedGradientBevel},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A trailing 0xAA byte follows each filter. Exactly one byte left shows readFilter
        // consumed its filter and nothing more.
        const ByteVector bytes = Bytes(c.bytes).u8(0xAA).data();  // the next field of the tag
        BitReader in(bytes);
        EXPECT_EQ(readFilter(in), c.expected);
        EXPECT_EQ(in.remaining(), 1U);
    }
}

TEST(FilterReader, AnUnknownTypeOrACutFilterFails) {
    // Type 8 is one past the last known type. The blur has 5 of the 10 bytes it needs, and the
    // gradient claims 3 entries but gives only one colour.
    const ByteVector unknown{8, 0, 0, 0};
    const ByteVector cutBlur{1, 0, 0, 2, 0};
    const ByteVector cutGradient = Bytes().u8(4).u8(3).rgba(1, 2, 3, 4).data();
    for (const auto& bytes : {unknown, cutBlur, cutGradient}) {
        BitReader in(bytes, "PlaceObject3");
        EXPECT_THROW(readFilter(in), ParseError);
    }
    BitReader in(unknown, "PlaceObject3");
    try {
        // The message must name the type number that was refused.
        readFilter(in);
    } catch (const ParseError& e) {
        EXPECT_NE(std::string(e.what()).find("unknown filter type 8"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace lumigrab::swf
