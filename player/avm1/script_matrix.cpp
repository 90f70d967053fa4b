// The methods of flash.geom.Matrix: those that change a matrix in place (rotate, scale,
// translate, concat, invert, identity, createBox), clone and the point transforms. Each reads
// the six members as they are now, since scripts may set them one by one, and writes all six
// back.
#include "script_machine.h"

#include <cmath>

namespace lumigrab::player::avm1 {
namespace {

// The members in pixels, as scripts see them.
struct Affine {
    double a, b, c, d, tx, ty;

    // This matrix followed by `outer`.
    Affine then(const Affine& outer) const {
        const Affine& o = outer;
        return {a * o.a + b * o.c, a * o.b + b * o.d, c * o.a + d * o.c,
                c * o.b + d * o.d, tx * o.a + ty * o.c + o.tx, tx * o.b + ty * o.d + o.ty};
    }
};

constexpr const char* kNames[] = {"a", "b", "c", "d", "tx", "ty"};

Affine rotation(double angle) { return {std::cos(angle), std::sin(angle), -std::sin(angle), std::cos(angle), 0, 0}; }

}  // namespace

std::optional<Value> Machine::callMatrixMethod(ObjectRef matrix, const std::string& name, const std::vector<Value>& args) {
    const auto read = [&](const Value& object) {
        double v[6];
        for (std::size_t i = 0; i < 6; ++i) {
            v[i] = toNumber(getMember(object, kNames[i]));
        }
        return Affine{v[0], v[1], v[2], v[3], v[4], v[5]};
    };
    const auto number = [&](std::size_t i, double fallback) {
        return i < args.size() && !std::holds_alternative<Undefined>(args[i]) ? toNumber(args[i]) : fallback;
    };
    const Affine m = read(matrix);
    Affine result = m;
    if (name == "identity") {
        result = {1, 0, 0, 1, 0, 0};
    } else if (name == "rotate") {
        result = m.then(rotation(number(0, 0)));
    } else if (name == "scale") {
        result = m.then({number(0, 1), 0, 0, number(1, 1), 0, 0});
    } else if (name == "translate") {
        result.tx += number(0, 0);
        result.ty += number(1, 0);
    } else if (name == "concat") {
        result = m.then(read(args.empty() ? Value(Undefined{}) : args[0]));
    } else if (name == "createBox") {
        result = rotation(number(2, 0)).then({number(0, 1), 0, 0, number(1, 1), number(3, 0), number(4, 0)});
    } else if (name == "invert") {
        // A matrix that flattens the plane has no inverse and is left as it is.
        const double det = m.a * m.d - m.b * m.c;
        if (det != 0 && std::isfinite(det)) {
            result = {m.d / det, -m.b / det, -m.c / det, m.a / det, (m.c * m.ty - m.d * m.tx) / det,
                      (m.b * m.tx - m.a * m.ty) / det};
        }
    } else if (name == "transformPoint" || name == "deltaTransformPoint") {
        const Value point = args.empty() ? Value(Undefined{}) : args[0];
        const double x = toNumber(getMember(point, "x"));
        const double y = toNumber(getMember(point, "y"));
        const bool moved = name == "transformPoint";
        return newBuiltIn("Point", {m.a * x + m.c * y + (moved ? m.tx : 0), m.b * x + m.d * y + (moved ? m.ty : 0)});
    } else if (name == "clone") {
        return newMatrix({m.a, m.b, m.c, m.d, m.tx, m.ty});
    } else {
        return std::nullopt;
    }
    const double values[] = {result.a, result.b, result.c, result.d, result.tx, result.ty};
    for (std::size_t i = 0; i < 6; ++i) {
        setObjectMember(matrix.index, kNames[i], values[i]);
    }
    return Value(Undefined{});
}

}  // namespace lumigrab::player::avm1
