// Filters of PlaceObject3 and button records, read into values once when the movie is read:
// sizes in pixels, angles in radians, fixed-point fields already converted.
#pragma once

#include "movie.h"

#include <array>
#include <cstdint>
#include <variant>
#include <vector>

namespace lumigrab::swf {

struct GradientEntry {
    Rgba color;
    std::uint8_t ratio = 0;
    bool operator==(const GradientEntry&) const = default;
};

// What drop shadows, glows, bevels and their gradient forms share: a blurred, offset copy of
// the object's alpha, coloured and laid under, over or into the object.
struct ShadowFields {
    double blurX = 0;     // pixels
    double blurY = 0;
    double angle = 0;     // radians; glows have none
    double distance = 0;  // pixels; glows have none
    double strength = 1;
    bool inner = false;
    bool knockout = false;
    bool hideObject = false;
    bool onTop = false;  // bevels and gradient glows: drawn over the object rather than under
    int passes = 1;
    bool operator==(const ShadowFields&) const = default;
};

struct DropShadowFilter : ShadowFields {
    Rgba color;
    bool operator==(const DropShadowFilter&) const = default;
};

struct BlurFilter {
    double blurX = 0;
    double blurY = 0;
    int passes = 1;
    bool operator==(const BlurFilter&) const = default;
};

struct GlowFilter : ShadowFields {
    Rgba color;
    bool operator==(const GlowFilter&) const = default;
};

struct BevelFilter : ShadowFields {
    Rgba shadowColor;
    Rgba highlightColor;
    bool operator==(const BevelFilter&) const = default;
};

struct GradientGlowFilter : ShadowFields {
    std::vector<GradientEntry> gradient;
    bool operator==(const GradientGlowFilter&) const = default;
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
    bool operator==(const ConvolutionFilter&) const = default;
};

struct ColorMatrixFilter {
    std::array<double, 20> matrix{};  // rows r, g, b, a; offsets in 0..255 units
    bool operator==(const ColorMatrixFilter&) const = default;
};

struct GradientBevelFilter : ShadowFields {
    std::vector<GradientEntry> gradient;
    bool operator==(const GradientBevelFilter&) const = default;
};

// In the order of the type codes movies store, 0 to 7: index() is the code.
using Filter = std::variant<DropShadowFilter, BlurFilter, GlowFilter, BevelFilter, GradientGlowFilter,
                            ConvolutionFilter, ColorMatrixFilter, GradientBevelFilter>;

}  // namespace lumigrab::swf
