#include "filter_effects.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <variant>

namespace lumigrab::render {
namespace {

// Players cap blur boxes and passes; so do we, which also bounds the work per pixel.
constexpr double kMaxBlur = 255.0;
constexpr int kMaxPasses = 15;
// Players take convolution matrices up to 15 x 15; larger ones are ignored.
constexpr int kMaxConvolutionSide = 15;

struct Color {
    float r = 0, g = 0, b = 0, a = 0;  // premultiplied 0..1
};

// The shadow forms as one: drop shadow, glow, bevel and their gradient forms differ in their
// colours and in where the effect lies.
enum class ShadowKind : std::uint8_t { DropShadow, Glow, Bevel, GradientGlow, GradientBevel };

struct Shadow {
    ShadowKind kind;
    const swf::ShadowFields& fields;
    swf::Rgba color;           // shadow, glow
    swf::Rgba highlightColor;  // bevel
    const std::vector<swf::GradientEntry>* gradient;  // gradient glow and bevel
};

std::optional<Shadow> shadowOf(const swf::Filter& filter) {
    if (const auto* d = std::get_if<swf::DropShadowFilter>(&filter)) {
        return Shadow{ShadowKind::DropShadow, *d, d->color, {}, nullptr};
    }
    if (const auto* g = std::get_if<swf::GlowFilter>(&filter)) {
        return Shadow{ShadowKind::Glow, *g, g->color, {}, nullptr};
    }
    if (const auto* b = std::get_if<swf::BevelFilter>(&filter)) {
        return Shadow{ShadowKind::Bevel, *b, b->shadowColor, b->highlightColor, nullptr};
    }
    if (const auto* g = std::get_if<swf::GradientGlowFilter>(&filter)) {
        return Shadow{ShadowKind::GradientGlow, *g, {}, {}, &g->gradient};
    }
    if (const auto* b = std::get_if<swf::GradientBevelFilter>(&filter)) {
        return Shadow{ShadowKind::GradientBevel, *b, {}, {}, &b->gradient};
    }
    return std::nullopt;
}

Color unpack(std::uint32_t p) {
    return {((p >> 16) & 0xff) / 255.0F, ((p >> 8) & 0xff) / 255.0F, (p & 0xff) / 255.0F, (p >> 24) / 255.0F};
}

std::uint32_t pack(Color c) {
    const auto q = [](float v) { return static_cast<std::uint32_t>(std::clamp(v, 0.0F, 1.0F) * 255.0F + 0.5F); };
    const std::uint32_t a = q(c.a);
    const auto ch = [&](float v) { return std::min(q(v), a); };
    return (a << 24) | (ch(c.r) << 16) | (ch(c.g) << 8) | ch(c.b);
}

Color premultiplied(swf::Rgba c, float coverage) {
    const float a = c.a / 255.0F * coverage;
    return {c.r / 255.0F * a, c.g / 255.0F * a, c.b / 255.0F * a, a};
}

Color over(Color top, Color bottom) {
    const float k = 1.0F - top.a;
    return {top.r + bottom.r * k, top.g + bottom.g * k, top.b + bottom.b * k, top.a + bottom.a * k};
}

Color scaled(Color c, float k) { return {c.r * k, c.g * k, c.b * k, c.a * k}; }

// `inside`, already cut to the source's alpha, over the source where the uncut effect's alpha
// was `e`: the result keeps the source's alpha.
Color atop(Color inside, float e, Color source) {
    return {inside.r + source.r * (1 - e), inside.g + source.g * (1 - e), inside.b + source.b * (1 - e),
            inside.a + source.a * (1 - e)};
}

double boxOf(double blur, double scale) { return std::clamp(blur, 0.0, kMaxBlur) * scale; }

int passesOf(int passes) { return std::clamp(passes, 0, kMaxPasses); }

// The box's shape: whole pixels either side of the centre, the end pixels' covered fraction,
// and the factor that makes the sum an average.
struct BoxShape {
    int whole;
    float part;
    float scale;
};

BoxShape boxShape(double box) {
    const double radius = (box - 1.0) / 2.0;
    const int whole = static_cast<int>(std::floor(radius));
    return {whole, static_cast<float>(radius - whole), static_cast<float>(1.0 / box)};
}

// One row of a box blur: a running sum over the box, its two end pixels weighted by the
// fraction of them the box covers. The row is read from `padded`, a copy with zeros around it
// so that the loop needs no bounds checks; a box wider than the row reaches only zeros beyond it.
void blurRow(const float* in, float* out, int n, BoxShape b, std::vector<float>& padded) {
    const int whole = std::min(b.whole, n);
    const std::size_t margin = static_cast<std::size_t>(whole) + 1;
    padded.assign(static_cast<std::size_t>(n) + 2 * margin, 0.0F);
    std::copy(in, in + n, padded.begin() + static_cast<std::ptrdiff_t>(margin));
    const float* p = padded.data() + margin;
    float sum = 0;
    for (int i = -whole; i <= whole; ++i) {
        sum += p[i];
    }
    for (int i = 0; i < n; ++i) {
        out[i] = (sum + b.part * (p[i - whole - 1] + p[i + whole + 1])) * b.scale;
        sum += p[i + whole + 1] - p[i - whole];
    }
}

// The same down the columns, kept row by row so that memory is read in order: one running
// sum per column.
void blurColumns(const float* in, float* out, int width, int height, BoxShape b) {
    const std::vector<float> outside(static_cast<std::size_t>(width), 0.0F);
    const auto row = [&](int y) {
        return y >= 0 && y < height ? in + static_cast<std::ptrdiff_t>(y) * width : outside.data();
    };
    const int whole = std::min(b.whole, height);  // beyond the column there are only zeros
    std::vector<float> sum(static_cast<std::size_t>(width), 0.0F);
    for (int y = -whole; y <= whole; ++y) {
        const float* r = row(y);
        for (int x = 0; x < width; ++x) {
            sum[x] += r[x];
        }
    }
    for (int y = 0; y < height; ++y) {
        float* o = out + static_cast<std::ptrdiff_t>(y) * width;
        const float* before = row(y - whole - 1);
        const float* after = row(y + whole + 1);
        const float* leaving = row(y - whole);
        for (int x = 0; x < width; ++x) {
            o[x] = (sum[x] + b.part * (before[x] + after[x])) * b.scale;
            sum[x] += after[x] - leaving[x];
        }
    }
}

// The alpha plane shifted by whole pixels; the outside reads as `outside`.
std::vector<float> shifted(const std::vector<float>& alpha, int w, int h, int dx, int dy, float outside) {
    std::vector<float> out(alpha.size(), outside);
    for (int y = 0; y < h; ++y) {
        const int sy = y - dy;
        if (sy < 0 || sy >= h) {
            continue;
        }
        for (int x = 0; x < w; ++x) {
            const int sx = x - dx;
            if (sx >= 0 && sx < w) {
                out[static_cast<std::size_t>(y) * w + x] = alpha[static_cast<std::size_t>(sy) * w + sx];
            }
        }
    }
    return out;
}

std::array<Color, 256> gradientTable(const std::vector<swf::GradientEntry>& entries) {
    std::array<Color, 256> table{};
    if (entries.empty()) {
        return table;
    }
    for (int i = 0; i < 256; ++i) {
        std::size_t k = 0;
        while (k + 1 < entries.size() && entries[k + 1].ratio <= i) {
            ++k;
        }
        const swf::GradientEntry& a = entries[k];
        const swf::GradientEntry& b = k + 1 < entries.size() ? entries[k + 1] : a;
        const float t = b.ratio > a.ratio && i > a.ratio ? std::min(1.0F, float(i - a.ratio) / float(b.ratio - a.ratio)) : 0.0F;
        const auto mix = [t](std::uint8_t x, std::uint8_t y) { return static_cast<std::uint8_t>(std::lround(x + (y - x) * t)); };
        table[i] = premultiplied({mix(a.color.r, b.color.r), mix(a.color.g, b.color.g), mix(a.color.b, b.color.b),
                                  mix(a.color.a, b.color.a)},
                                 1.0F);
    }
    return table;
}

void applyShadow(LayerPixels& layer, const Shadow& s, double scale) {
    const swf::ShadowFields& f = s.fields;
    const int w = layer.width;
    const int h = layer.height;
    const std::size_t n = layer.argb.size();
    std::vector<float> alpha(n);
    for (std::size_t i = 0; i < n; ++i) {
        alpha[i] = (layer.argb[i] >> 24) / 255.0F;
    }
    const int dx = static_cast<int>(std::lround(std::cos(f.angle) * f.distance * scale));
    const int dy = static_cast<int>(std::lround(std::sin(f.angle) * f.distance * scale));
    const double boxX = boxOf(f.blurX, scale);
    const double boxY = boxOf(f.blurY, scale);
    const int passes = passesOf(f.passes);
    const auto blurred = [&](int sx, int sy, bool inverted) {
        std::vector<float> plane = sx == 0 && sy == 0 ? alpha : shifted(alpha, w, h, sx, sy, inverted ? 1.0F : 0.0F);
        if (inverted) {
            for (float& v : plane) {
                v = 1.0F - v;
            }
        }
        boxBlur(plane, w, h, boxX, boxY, passes);
        return plane;
    };
    const auto strengthen = [&](float v) { return std::clamp(static_cast<float>(v * f.strength), 0.0F, 1.0F); };
    using Kind = ShadowKind;
    const bool bevel = s.kind == Kind::Bevel || s.kind == Kind::GradientBevel;
    const bool full = bevel && f.onTop;
    std::array<Color, 256> table{};
    if (s.gradient != nullptr) {
        table = gradientTable(*s.gradient);
    }
    std::vector<float> light;
    std::vector<float> dark;
    if (bevel) {
        light = blurred(-dx, -dy, false);
        dark = blurred(dx, dy, false);
    } else {
        light = blurred(dx, dy, f.inner);
    }
    const bool keepsSource = !f.knockout && !f.hideObject;
    for (std::size_t i = 0; i < n; ++i) {
        // Most of a layer is either untouched by the effect or empty: left as it is.
        const bool noEffect = bevel ? light[i] == dark[i] : light[i] <= 0.0F;
        if (noEffect && (keepsSource || layer.argb[i] == 0)) {
            continue;
        }
        const Color source = unpack(layer.argb[i]);
        const float a = alpha[i];
        Color effect;
        if (bevel) {
            const float highlight = strengthen(light[i] - dark[i]);
            const float shadow = strengthen(dark[i] - light[i]);
            if (s.kind == Kind::GradientBevel) {
                const int index = std::clamp(static_cast<int>(std::lround(127.5F + (highlight - shadow) * 127.5F)), 0, 255);
                effect = table[index];
            } else {
                effect = over(premultiplied(s.highlightColor, highlight), premultiplied(s.color, shadow));
            }
        } else {
            const float v = strengthen(light[i]);
            effect = s.kind == Kind::GradientGlow ? table[static_cast<std::size_t>(std::lround(v * 255.0F))]
                                                  : premultiplied(s.color, v);
        }
        Color out;
        if (full) {
            // A full bevel lies on both sides of the edge; knocking the object out takes away
            // its fill, not the half of the bevel that lies over it.
            out = f.knockout || f.hideObject ? effect : over(effect, source);
        } else if (f.inner) {
            // An inner effect lies on the object only: composited, it sits atop the source
            // and leaves the object's own alpha, its soft edges included, as it was.
            const float e = effect.a;
            effect = scaled(effect, a);
            out = f.knockout || f.hideObject ? effect : atop(effect, e, source);
        } else {
            // An outer effect shows where the object does not: knocked out, it is cut by the
            // object's alpha; composited, the object lies over it. Only a shadow hidden from
            // its object is seen whole, under where the object would be.
            if (f.knockout || (f.hideObject && bevel)) {
                out = scaled(effect, 1.0F - a);
            } else if (f.hideObject) {
                out = effect;
            } else {
                out = over(source, effect);
            }
        }
        layer.argb[i] = pack(out);
    }
}

void applyBlur(LayerPixels& layer, const swf::BlurFilter& f, double scale) {
    const std::size_t n = layer.argb.size();
    std::array<std::vector<float>, 4> planes;
    for (auto& p : planes) {
        p.resize(n);
    }
    for (std::size_t i = 0; i < n; ++i) {
        const Color c = unpack(layer.argb[i]);
        planes[0][i] = c.r;
        planes[1][i] = c.g;
        planes[2][i] = c.b;
        planes[3][i] = c.a;
    }
    for (auto& p : planes) {
        boxBlur(p, layer.width, layer.height, boxOf(f.blurX, scale), boxOf(f.blurY, scale), passesOf(f.passes));
    }
    for (std::size_t i = 0; i < n; ++i) {
        layer.argb[i] = pack({planes[0][i], planes[1][i], planes[2][i], planes[3][i]});
    }
}

void applyColorMatrix(LayerPixels& layer, const swf::ColorMatrixFilter& f) {
    const auto& m = f.matrix;
    for (std::uint32_t& p : layer.argb) {
        const Color c = unpack(p);
        const float a = c.a;
        const float r = a > 0 ? c.r / a * 255 : 0;
        const float g = a > 0 ? c.g / a * 255 : 0;
        const float b = a > 0 ? c.b / a * 255 : 0;
        const float alpha = a * 255;
        const auto row = [&](int k) {
            return std::clamp(static_cast<float>(m[k] * r + m[k + 1] * g + m[k + 2] * b + m[k + 3] * alpha + m[k + 4]),
                              0.0F, 255.0F) / 255.0F;
        };
        const float na = row(15);
        p = pack({row(0) * na, row(5) * na, row(10) * na, na});
    }
}

void applyConvolution(LayerPixels& layer, const swf::ConvolutionFilter& f) {
    if (f.columns <= 0 || f.rows <= 0 || f.columns > kMaxConvolutionSide || f.rows > kMaxConvolutionSide ||
        f.matrix.size() != static_cast<std::size_t>(f.columns) * f.rows) {
        return;
    }
    const int w = layer.width;
    const int h = layer.height;
    const double divisor = f.divisor == 0 ? 1.0 : f.divisor;
    const std::vector<std::uint32_t> in = layer.argb;
    const Color fallback = premultiplied(f.defaultColor, 1.0F);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            double sum[4] = {0, 0, 0, 0};  // straight colour, 0..255
            for (int j = 0; j < f.rows; ++j) {
                for (int i = 0; i < f.columns; ++i) {
                    int sx = x + i - f.columns / 2;
                    int sy = y + j - f.rows / 2;
                    Color c = fallback;
                    if (f.clamp) {
                        sx = std::clamp(sx, 0, w - 1);
                        sy = std::clamp(sy, 0, h - 1);
                    }
                    if (sx >= 0 && sx < w && sy >= 0 && sy < h) {
                        c = unpack(in[static_cast<std::size_t>(sy) * w + sx]);
                    }
                    const double k = f.matrix[static_cast<std::size_t>(j) * f.columns + i];
                    const double un = c.a > 0 ? 255.0 / c.a : 0.0;
                    sum[0] += k * c.r * un;
                    sum[1] += k * c.g * un;
                    sum[2] += k * c.b * un;
                    sum[3] += k * c.a * 255.0;
                }
            }
            const Color self = unpack(in[static_cast<std::size_t>(y) * w + x]);
            const auto channel = [&](int k) {
                return static_cast<float>(std::clamp(sum[k] / divisor + f.bias, 0.0, 255.0) / 255.0);
            };
            const float a = f.preserveAlpha ? self.a : channel(3);
            layer.argb[static_cast<std::size_t>(y) * w + x] = pack({channel(0) * a, channel(1) * a, channel(2) * a, a});
        }
    }
}

}  // namespace

void boxBlur(std::vector<float>& plane, int width, int height, double boxX, double boxY, int passes) {
    std::vector<float> tmp(plane.size());
    for (int pass = 0; pass < passes; ++pass) {
        if (boxX > 1.0) {
            const BoxShape shape = boxShape(boxX);
            std::vector<float> padded;
            for (int y = 0; y < height; ++y) {
                const std::size_t row = static_cast<std::size_t>(y) * width;
                blurRow(plane.data() + row, tmp.data() + row, width, shape, padded);
            }
            plane.swap(tmp);
        }
        if (boxY > 1.0) {
            blurColumns(plane.data(), tmp.data(), width, height, boxShape(boxY));
            plane.swap(tmp);
        }
    }
}

int filterReach(const swf::Filter& filter, double scale) {
    const auto blurReach = [scale](double bx, double by, int passes) {
        return std::ceil(std::max(boxOf(bx, scale), boxOf(by, scale)) / 2.0) * passesOf(passes);
    };
    if (const auto s = shadowOf(filter)) {
        const swf::ShadowFields& f = s->fields;
        return static_cast<int>(blurReach(f.blurX, f.blurY, f.passes) + std::ceil(std::abs(f.distance) * scale));
    }
    if (const auto* b = std::get_if<swf::BlurFilter>(&filter)) {
        return static_cast<int>(blurReach(b->blurX, b->blurY, b->passes));
    }
    if (const auto* c = std::get_if<swf::ConvolutionFilter>(&filter)) {
        return std::max(c->columns, c->rows) / 2;
    }
    return 0;
}

double filterCost(const swf::Filter& filter) {
    if (const auto s = shadowOf(filter)) {
        const bool bevel = s->kind == ShadowKind::Bevel || s->kind == ShadowKind::GradientBevel;
        return (bevel ? 2.0 : 1.0) * (2.0 * passesOf(s->fields.passes) + 1.0) + 1.0;
    }
    if (const auto* b = std::get_if<swf::BlurFilter>(&filter)) {
        return 4.0 * (2.0 * passesOf(b->passes) + 1.0);
    }
    if (const auto* c = std::get_if<swf::ConvolutionFilter>(&filter)) {
        return static_cast<double>(std::min(c->columns, kMaxConvolutionSide)) * std::min(c->rows, kMaxConvolutionSide);
    }
    return 1.0;
}

void applyFilter(LayerPixels& layer, const swf::Filter& filter, double scale) {
    if (layer.width <= 0 || layer.height <= 0) {
        return;
    }
    if (const auto s = shadowOf(filter)) {
        applyShadow(layer, *s, scale);
    } else if (const auto* b = std::get_if<swf::BlurFilter>(&filter)) {
        applyBlur(layer, *b, scale);
    } else if (const auto* m = std::get_if<swf::ColorMatrixFilter>(&filter)) {
        applyColorMatrix(layer, *m);
    } else if (const auto* c = std::get_if<swf::ConvolutionFilter>(&filter)) {
        applyConvolution(layer, *c);
    }
}

}  // namespace lumigrab::render
