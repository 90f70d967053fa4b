// Transforms a movie applies to what it places: 2x3 matrices and colour transforms.
#pragma once

#include "movie.h"

#include <algorithm>
#include <cmath>

namespace lumigrab::swf {

// x' = a*x + c*y + tx, y' = b*x + d*y + ty; translation in twips.
struct Matrix {
    double a = 1.0;
    double b = 0.0;
    double c = 0.0;
    double d = 1.0;
    double tx = 0.0;
    double ty = 0.0;

    friend bool operator==(const Matrix&, const Matrix&) = default;

    // This transform applied after `inner`.
    Matrix operator*(const Matrix& inner) const {
        return {a * inner.a + c * inner.b,   b * inner.a + d * inner.b,
                a * inner.c + c * inner.d,   b * inner.c + d * inner.d,
                a * inner.tx + c * inner.ty + tx, b * inner.tx + d * inner.ty + ty};
    }
};

// Multiply terms and add terms (add terms in 0..255 colour units).
struct ColorTransform {
    double rMul = 1.0;
    double gMul = 1.0;
    double bMul = 1.0;
    double aMul = 1.0;
    double rAdd = 0.0;
    double gAdd = 0.0;
    double bAdd = 0.0;
    double aAdd = 0.0;

    friend bool operator==(const ColorTransform&, const ColorTransform&) = default;

    bool isIdentity() const { return *this == ColorTransform{}; }

    // This transform applied after `inner`.
    ColorTransform operator*(const ColorTransform& inner) const {
        return {rMul * inner.rMul, gMul * inner.gMul, bMul * inner.bMul, aMul * inner.aMul,
                rMul * inner.rAdd + rAdd, gMul * inner.gAdd + gAdd,
                bMul * inner.bAdd + bAdd, aMul * inner.aAdd + aAdd};
    }

    Rgba apply(Rgba in) const {
        const auto channel = [](std::uint8_t v, double mul, double add) {
            return static_cast<std::uint8_t>(std::clamp(std::lround(v * mul + add), 0L, 255L));
        };
        return {channel(in.r, rMul, rAdd), channel(in.g, gMul, gAdd), channel(in.b, bMul, bAdd),
                channel(in.a, aMul, aAdd)};
    }
};

// Linear blend of two values by `t` in 0..1, as morph shapes interpolate.
inline double lerp(double from, double to, double t) { return from + (to - from) * t; }

}  // namespace lumigrab::swf
