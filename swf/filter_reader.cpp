#include "bit_reader.h"
#include "filter.h"

#include <bit>
#include <string>

namespace lumigrab::swf {
namespace {

enum FilterType : std::uint8_t {
    kDropShadow = 0, kBlur = 1, kGlow = 2, kBevel = 3, kGradientGlow = 4, kConvolution = 5, kColorMatrix = 6,
    kGradientBevel = 7
};

double f32(BitReader& in) { return std::bit_cast<float>(in.u32()); }

// Blur sizes, angle, distance and strength as all shadow forms store them.
void readShadowGeometry(BitReader& in, ShadowFilter& f, bool withOffset) {
    f.blurX = in.fixed16();
    f.blurY = in.fixed16();
    if (withOffset) {
        f.angle = in.fixed16();
        f.distance = in.fixed16();
    }
    f.strength = in.fixed8();
}

void readShadowFlags(BitReader& in, ShadowFilter& f, bool withOnTop) {
    const std::uint8_t flags = in.u8();
    f.inner = (flags & 0x80) != 0;
    f.knockout = (flags & 0x40) != 0;
    f.hideObject = (flags & 0x20) == 0;
    if (withOnTop) {
        f.onTop = (flags & 0x10) != 0;
        f.passes = flags & 0x0f;
    } else {
        f.passes = flags & 0x1f;
    }
}

}  // namespace

FilterValue parseFilter(const Filter& filter) {
    BitReader in(filter.data, "filter of type " + std::to_string(filter.type));
    switch (filter.type) {
    case kDropShadow:
    case kGlow: {
        ShadowFilter f;
        f.kind = filter.type == kGlow ? ShadowFilter::Kind::Glow : ShadowFilter::Kind::DropShadow;
        f.color = in.rgba();
        readShadowGeometry(in, f, filter.type == kDropShadow);
        readShadowFlags(in, f, false);
        return f;
    }
    case kBevel: {
        ShadowFilter f;
        f.kind = ShadowFilter::Kind::Bevel;
        // Stored highlight first, whatever the field names of the format say.
        f.highlightColor = in.rgba();
        f.color = in.rgba();
        readShadowGeometry(in, f, true);
        readShadowFlags(in, f, true);
        return f;
    }
    case kGradientGlow:
    case kGradientBevel: {
        ShadowFilter f;
        f.kind = filter.type == kGradientGlow ? ShadowFilter::Kind::GradientGlow : ShadowFilter::Kind::GradientBevel;
        f.gradient.resize(in.u8());
        for (GradientEntry& e : f.gradient) {
            e.color = in.rgba();
        }
        for (GradientEntry& e : f.gradient) {
            e.ratio = in.u8();
        }
        readShadowGeometry(in, f, true);
        readShadowFlags(in, f, true);
        return f;
    }
    case kBlur: {
        BlurFilter f;
        f.blurX = in.fixed16();
        f.blurY = in.fixed16();
        f.passes = in.u8() >> 3;
        return f;
    }
    case kColorMatrix: {
        ColorMatrixFilter f;
        for (double& v : f.matrix) {
            v = f32(in);
        }
        return f;
    }
    case kConvolution: {
        ConvolutionFilter f;
        f.columns = in.u8();
        f.rows = in.u8();
        f.divisor = f32(in);
        f.bias = f32(in);
        f.matrix.resize(static_cast<std::size_t>(f.columns) * f.rows);
        for (double& v : f.matrix) {
            v = f32(in);
        }
        f.defaultColor = in.rgba();
        const std::uint8_t flags = in.u8();
        f.clamp = (flags & 0x02) != 0;
        f.preserveAlpha = (flags & 0x01) != 0;
        return f;
    }
    default:
        in.fail("unknown filter type");
    }
}

}  // namespace lumigrab::swf
