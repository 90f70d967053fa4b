// beginGradientFill(type, colors, alphas, ratios, matrix, spread, interpolation, focalPoint):
// the scripts' gradient fills as the fill styles shapes use. The type is "linear" or "radial"
// in that case, the three arrays as long as each other, and the matrix an object.
#include "script_machine.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace lumigrab::player::avm1 {
namespace {

// The stops a gradient may have.
constexpr std::size_t kMaxGradientStops = 15;

std::uint8_t byteOf(double v, double most) {
    return static_cast<std::uint8_t>(std::isfinite(v) ? std::clamp(v, 0.0, most) : 0.0);
}

}  // namespace

std::optional<swf::FillStyle> Machine::gradientFill(const std::vector<Value>& args) {
    const auto at = [&args](std::size_t i) { return i < args.size() ? args[i] : Value(Undefined{}); };
    const std::string type = toString(at(0));
    if (type != "linear" && type != "radial") {
        return std::nullopt;
    }
    const std::optional<std::size_t> count = lengthOf(at(1));
    const Value matrix = at(4);
    if (!count || *count == 0 || lengthOf(at(2)) != count || lengthOf(at(3)) != count ||
        !std::holds_alternative<ObjectRef>(matrix)) {
        return std::nullopt;
    }
    const std::size_t stops = std::min(*count, kMaxGradientStops);
    const std::vector<Value> colors = elementsOf(at(1), stops);
    const std::vector<Value> alphas = elementsOf(at(2), stops);
    const std::vector<Value> ratios = elementsOf(at(3), stops);
    swf::FillStyle fill;
    for (std::size_t i = 0; i < stops; ++i) {
        const auto rgb = static_cast<std::uint32_t>(conv_.toInt32(colors[i]));
        fill.gradient.stops.push_back(
            {byteOf(toNumber(ratios[i]), 255),
             {static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8), static_cast<std::uint8_t>(rgb),
              static_cast<std::uint8_t>(std::lround(byteOf(toNumber(alphas[i]), 100) * 2.55))}});
    }
    const auto number = [&](const char* name) {
        const double v = toNumber(getMember(matrix, name));
        return std::isfinite(v) ? v : 0.0;
    };
    swf::Matrix& m = fill.matrix;
    if (toString(getMember(matrix, "matrixType")) == "box") {
        // A box in pixels turned by r radians, as createGradientBox makes it.
        m = gradientBox(number("w"), number("h"), number("r"), number("x"), number("y"));
        m.tx *= kTwipsPerPixel;
        m.ty *= kTwipsPerPixel;
    } else if (!std::holds_alternative<Undefined>(getMember(matrix, "g"))) {
        // A 3 x 3 matrix by rows of columns: a b _ / d e _ / g h _.
        m = {number("a"), number("b"), number("d"), number("e"), number("g") * kTwipsPerPixel,
             number("h") * kTwipsPerPixel};
    } else {
        m = {number("a"), number("b"), number("c"), number("d"), number("tx") * kTwipsPerPixel,
             number("ty") * kTwipsPerPixel};
    }
    const std::string spread = toString(at(5));
    fill.gradient.spread = spread == "reflect"  ? swf::SpreadMode::Reflect
                           : spread == "repeat" ? swf::SpreadMode::Repeat
                                                : swf::SpreadMode::Pad;
    fill.gradient.interpolation =
        toString(at(6)) == "linearRGB" ? swf::InterpolationMode::LinearRgb : swf::InterpolationMode::Normal;
    const double focal = toNumber(at(7));
    fill.gradient.focalPoint = std::isfinite(focal) ? std::clamp(focal, -1.0, 1.0) : 0.0;
    fill.kind = type == "linear"                   ? swf::FillKind::LinearGradient
                : fill.gradient.focalPoint != 0.0 ? swf::FillKind::FocalRadialGradient
                                                   : swf::FillKind::RadialGradient;
    return fill;
}

}  // namespace lumigrab::player::avm1
