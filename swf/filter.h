// Filters of PlaceObject3 and button records read into values: the bytes display_tags.h keeps
// become one of these.
#pragma once

#include "display_tags.h"
#include "movie.h"

#include <array>
#include <cstdint>
#include <variant>
#include <vector>

namespace lumigrab::swf {

struct GradientEntry {
    Rgba color;
    std::uint8_t ratio = 0;
};

// Drop shadow, glow, bevel and their gradient forms share one shape: a blurred, offset copy
// of the object's alpha, coloured and laid under, over or into the object.
struct ShadowFilter {
    enum class Kind : std::uint8_t { DropShadow, Glow, Bevel, GradientGlow, GradientBevel };
    Kind kind = Kind::DropShadow;
    Rgba color;           // shadow, glow
    Rgba highlightColor;  // bevel
    std::vector<GradientEntry> gradient;  // gradient glow and bevel
    double blurX = 0;     // pixels
    double blurY = 0;
    double angle = 0;     // radians
    double distance = 0;  // pixels
    double strength = 1;
    bool inner = false;
    bool knockout = false;
    bool hideObject = false;
    bool onTop = false;  // bevels: drawn over the object rather than under
    int passes = 1;
};

struct BlurFilter {
    double blurX = 0;
    double blurY = 0;
    int passes = 1;
};

struct ColorMatrixFilter {
    std::array<double, 20> matrix{};  // rows r, g, b, a; offsets in 0..255 units
};

struct ConvolutionFilter {
    int columns = 0;
    int rows = 0;
    double divisor = 1;
    double bias = 0;
    std::vector<double> matrix;  // rows x columns
    Rgba defaultColor;
    bool clamp = true;
    bool preserveAlpha = true;
};

using FilterValue = std::variant<ShadowFilter, BlurFilter, ColorMatrixFilter, ConvolutionFilter>;

// Throws ParseError when the bytes are short for the type.
FilterValue parseFilter(const Filter& filter);

}  // namespace lumigrab::swf
