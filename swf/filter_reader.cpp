/*
 * Reads PlaceObject3 and button-record filters into Filter values. readFilter takes the type byte,
 * works out the filter's whole size from its type and any count bytes, and takes that many bytes
 * at once. readFields then parses them from a reader over just those bytes, with shared helpers
 * for the blur, offset and flag fields of the shadow forms.
 */
#include "bit_reader.h"
#include "filter.h"
#include "tag_readers.h"

#include <bit>
#include <string>

namespace lumigrab::swf {
namespace {

enum FilterType : std::uint8_t {
    kDropShadow = 0, kBlur = 1, kGlow = 2, kBevel = 3, kGradientGlow = 4, kConvolution = 5, kColorMatrix = 6,
    kGradientBevel = 7
};

// The 32 bits are taken as an IEEE single-precision float, then widened to double.
double f32(BitReader& in) { return std::bit_cast<float>(in.u32()); }

// Blur sizes, angle, distance and strength as all shadow forms store them.
void readShadowGeometry(BitReader& in, ShadowFields& f, bool withOffset) {
    f.blurX = in.fixed16();
    f.blurY = in.fixed16();
    if (withOffset) {
        f.angle = in.fixed16();
        f.distance = in.fixed16();
    }
    f.strength = in.fixed8();
}

void readShadowFlags(BitReader& in, ShadowFields& f, bool withOnTop) {
    const std::uint8_t flags = in.u8();
    f.inner = (flags & 0x80) != 0;
    f.knockout = (flags & 0x40) != 0;
    // This bit works the other way round: hideObject is true when 0x20 is clear.
    f.hideObject = (flags & 0x20) == 0;
    if (withOnTop) {
        f.onTop = (flags & 0x10) != 0;
        // With onTop the passes use the low four bits, otherwise five: flags 0x13 give onTop true
        // and 3 passes here, or 19 passes in the other form.
        f.passes = flags & 0x0f;
    } else {
        f.passes = flags & 0x1f;
    }
}

template <typename Gradient>
Gradient readGradientShadow(BitReader& in) {
    Gradient f;
    // The count byte sets the number of entries; all their colours are stored before all their
    // ratios.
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

// The fields of a filter whose bytes are all there.
Filter readFields(std::uint8_t type, BitReader& in) {
    switch (type) {
    case kDropShadow: {
        DropShadowFilter f;
        f.color = in.rgba();
        readShadowGeometry(in, f, true);
        readShadowFlags(in, f, false);
        return f;
    }
    case kGlow: {
        GlowFilter f;
        f.color = in.rgba();
        readShadowGeometry(in, f, false);
        readShadowFlags(in, f, false);
        return f;
    }
    case kBevel: {
        BevelFilter f;
        // Stored highlight first, whatever the field names of the format say.
        f.highlightColor = in.rgba();
        f.shadowColor = in.rgba();
        readShadowGeometry(in, f, true);
        readShadowFlags(in, f, true);
        return f;
    }
    case kGradientGlow:
        return readGradientShadow<GradientGlowFilter>(in);
    case kGradientBevel:
        return readGradientShadow<GradientBevelFilter>(in);
    case kBlur: {
        BlurFilter f;
        f.blurX = in.fixed16();
        f.blurY = in.fixed16();
        // Passes sit in the top five bits of this byte: 0x18 gives 3.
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
    // Only type 5 arrives here, since readFilter stops every type it has no size for.
    default: {
        ConvolutionFilter f;
        f.columns = in.u8();
        f.rows = in.u8();
        f.divisor = f32(in);
        f.bias = f32(in);
        // Widened before multiplying; each count is a single byte, so at most 255 by 255 entries.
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
    }
}

}  // namespace

Filter readFilter(BitReader& in) {
    const std::uint8_t type = in.u8();
    // The filter's size comes first, from its type and counts, so that a filter cut short
    // fails as a whole before any field of it is read.
    std::span<const std::uint8_t> counts;
    std::size_t size = 0;
    switch (type) {
    // Sizes count the bytes after the type byte; a drop shadow is a colour (4), four 16.16 values
    // (16), an 8.8 strength (2) and a flag byte (1), which makes 23.
    case kDropShadow: size = 23; break;
    case kBlur: size = 9; break;
    case kGlow: size = 15; break;
    case kBevel: size = 27; break;
    case kGradientGlow:
    case kGradientBevel:
        counts = in.bytes(1);
        // After the count byte: 5 bytes per entry, then the same 19 bytes of geometry and flags as
        // a bevel without its colours; two entries give 29.
        size = 5U * counts[0] + 19;
        break;
    case kConvolution:
        counts = in.bytes(2);
        // The two count bytes are columns and rows; then divisor and bias (8), 4 bytes per matrix
        // entry, a default colour (4) and a flag byte: a 3 by 3 matrix gives 36 + 13 = 49.
        size = 4U * counts[0] * counts[1] + 13;
        break;
    case kColorMatrix: size = 80; break;
    default: in.fail("unknown filter type " + std::to_string(type));
    }
    const auto rest = in.bytes(size);
    // The counts and the rest lie one after the other in the tag.
    BitReader fields(std::span(rest.data() - counts.size(), counts.size() + rest.size()), in.what());
    return readFields(type, fields);
}

std::vector<Filter> readFilterList(BitReader& in) {
    std::vector<Filter> filters;
    const std::uint8_t count = in.u8();
    // A count byte, so at most 255 filters, each read whole or failing as a whole.
    for (int i = 0; i < count; ++i) {
        filters.push_back(readFilter(in));
    }
    return filters;
}

}  // namespace lumigrab::swf
