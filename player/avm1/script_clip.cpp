/*
 * Resolves a path of depths to a clip in the display tree, then reads and writes the numeric
 * properties scripts see on that clip's placement matrix and color transform. resolve walks each
 * depth through nested sprite display lists or a button's state list. numericProperty and
 * setNumericProperty act on the object's placement, or on the main timeline's own placement when
 * the clip has no object. Scales and rotation set by scripts are stored in the object's
 * scriptScale together with the matrix they produced, and are read back only while the matrix
 * keeps that linear part. _width and _height come from measure, which passes the caller's visited
 * counter on to boundsInParent.
 */
#include "script_clip.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <variant>

namespace lumigrab::player::avm1 {
namespace {

// True when name equals any of the listed strings; an empty list gives false.
bool isOneOf(const std::string& name, std::initializer_list<const char*> names) {
    return std::any_of(names.begin(), names.end(), [&name](const char* n) { return name == n; });
}

// A mirrored placement (negative determinant) reads as a negative _xscale turned by
// _rotation, as players show it, so that what a script set reads back the same.
bool mirrored(const swf::Matrix& m) { return m.a * m.d - m.b * m.c < 0; }
// The magnitude is the length of the first column (a, b). For example, a=-2, b=0, c=0, d=1 has
// determinant -2, so the result is -2.
double signedXScale(const swf::Matrix& m) { return (mirrored(m) ? -1 : 1) * std::hypot(m.a, m.b); }
// In (-180, 180] degrees, as radians.
double rotationOf(const swf::Matrix& m) {
    // When mirrored, the first column is negated before taking its angle, so the flip shows in the
    // scale and not as a half turn. For a=-1, b=0, d=1 this gives atan2(0, 1)=0, so the rotation
    // is 0 and _xscale reads -100.
    const double r = mirrored(m) ? std::atan2(-m.b, -m.a) : std::atan2(m.b, m.a);
    // atan2 can return -pi; it is moved to pi so the range stays half-open.
    return r <= -std::numbers::pi ? r + 2 * std::numbers::pi : r;
}

// Scales one axis of a matrix to `scale`, keeping its direction.
void rescaleColumn(double& x, double& y, double scale) {
    const double now = std::hypot(x, y);
    // A zero-length column has no direction, so it becomes (scale, 0).
    if (now == 0) {
        x = scale;
        y = 0;
        return;
    }
    x *= scale / now;
    y *= scale / now;
}

// Placements a movie's own matrix fields can hold: scales within +-32768, offsets within
// 32-bit twips.
void keepInRange(swf::Matrix& m) {
    constexpr double kScale = 32768;
    constexpr double kOffset = 2147483647;
    for (double* v : {&m.a, &m.b, &m.c, &m.d}) {
        *v = std::clamp(*v, -kScale, kScale);
    }
    m.tx = std::clamp(m.tx, -kOffset, kOffset);
    m.ty = std::clamp(m.ty, -kOffset, kOffset);
}

}  // namespace

// An empty path yields the root itself with no object. A sprite continues into its own objects,
// and a button continues into its state list. Any other object leaves list null, so a further
// depth fails.
std::optional<Clip> resolve(TimelinePlayer& root, const DisplayPath& path) {
    Clip clip{&root, nullptr, &root.objects()};
    for (const std::uint16_t depth : path) {
        if (clip.list == nullptr) {
            return std::nullopt;
        }
        const auto found = clip.list->find(depth);
        if (found == clip.list->end()) {
            return std::nullopt;
        }
        DisplayObject& o = found->second;
        clip.object = &o;
        clip.timeline = o.sprite.get();
        clip.list = o.sprite ? &o.sprite->objects() : o.buttonState.get();
    }
    return clip;
}

// Null for a null object, for no character, or for a character of another kind.
const swf::EditText* fieldOf(const DisplayObject* o) {
    return o != nullptr && o->character != nullptr ? std::get_if<swf::EditText>(o->character) : nullptr;
}

// For the root, this takes the union of every top-level object that has bounds. It returns nullopt
// when none does.
std::optional<Box> measure(const Clip& clip, const TimelinePlayer& root, std::size_t& visited) {
    if (clip.object != nullptr) {
        return boundsInParent(*clip.object, visited);
    }
    std::optional<Box> box;
    for (const auto& [depth, o] : root.objects()) {
        if (const std::optional<Box> one = boundsInParent(o, visited)) {
            box = box ? Box{std::min(box->xMin, one->xMin), std::min(box->yMin, one->yMin),
                            std::max(box->xMax, one->xMax), std::max(box->yMax, one->yMax)}
                      : *one;
        }
    }
    return box;
}

namespace {

// The placement scripts read and set: the object's, or the main timeline's own.
swf::Placement* placementOf(const Clip& clip) {
    if (clip.object != nullptr) {
        return &clip.object->placement();
    }
    // Null when the clip has neither an object nor a timeline.
    return clip.timeline != nullptr ? &clip.timeline->ownPlacement() : nullptr;
}

}  // namespace

namespace {

// What scripts set of the clip's scales and rotation, while its matrix is the one they made.
std::optional<DisplayObject::ScriptScale> keptScale(const Clip& clip) {
    if (clip.object == nullptr || !clip.object->scriptScale) {
        return std::nullopt;
    }
    const swf::Matrix& now = clip.object->matrix;
    const swf::Matrix& made = clip.object->scriptScale->made;
    // Only a to d are compared, so moving the clip keeps the stored values. Any other change to
    // the linear part, such as one from the timeline, discards them.
    if (now.a != made.a || now.b != made.b || now.c != made.c || now.d != made.d) {
        return std::nullopt;
    }
    return clip.object->scriptScale;
}

}  // namespace

std::optional<double> numericProperty(const Clip& clip, const std::string& name, const TimelinePlayer& root,
                                      std::size_t& visited) {
    const swf::Placement* placement = placementOf(clip);
    // Without a placement, reads use a default-constructed matrix.
    const swf::Matrix m = placement != nullptr ? placement->matrix : swf::Matrix{};
    if (name == "_x") {
        return m.tx / kTwipsPerPixel;
    }
    if (name == "_y") {
        return m.ty / kTwipsPerPixel;
    }
    // Stored values win, so a set _xscale of -50 reads back -50, and a zero scale still reports
    // its rotation.
    if (const auto kept = keptScale(clip); kept && (name == "_xscale" || name == "_yscale" || name == "_rotation")) {
        return name == "_xscale" ? kept->xscale : name == "_yscale" ? kept->yscale : kept->rotation;
    }
    if (name == "_xscale") {
        return signedXScale(m) * 100;
    }
    if (name == "_yscale") {
        return std::hypot(m.c, m.d) * 100;
    }
    if (name == "_rotation") {
        return rotationOf(m) * 180 / std::numbers::pi;
    }
    if (name == "_alpha") {
        return (placement != nullptr ? placement->colorTransform.aMul : 1.0) * 100;
    }
    if (name == "_width" || name == "_height") {
        const std::optional<Box> box = measure(clip, root, visited);
        if (!box) {
            // A clip with no bounds reads as 0 wide and high.
            return 0.0;
        }
        return (name == "_width" ? box->xMax - box->xMin : box->yMax - box->yMin) / kTwipsPerPixel;
    }
    if (name == "_currentframe") {
        return clip.timeline != nullptr ? clip.timeline->frame() + 1.0 : 1.0;
    }
    if (name == "_totalframes" || name == "_framesloaded") {
        // _framesloaded reports the same full frame count as _totalframes.
        return clip.timeline != nullptr ? static_cast<double>(clip.timeline->frameCount()) : 1.0;
    }
    return std::nullopt;
}

bool setNumericProperty(const Clip& clip, const std::string& name, double value, const TimelinePlayer& root,
                        std::size_t& visited) {
    // Returns false only for names not handled here. Handled names return true even when nothing
    // changes.
    if (!isOneOf(name, {"_x", "_y", "_xscale", "_yscale", "_rotation", "_alpha", "_width", "_height"})) {
        return false;
    }
    swf::Placement* placement = placementOf(clip);
    // NaN and infinite values are ignored without changing anything.
    if (placement == nullptr || !std::isfinite(value)) {
        return true;
    }
    if (clip.object != nullptr) {
        clip.object->transformedByScript = true;
    }
    swf::Matrix& m = placement->matrix;
    if (name == "_x") {
        m.tx = value * kTwipsPerPixel;
    } else if (name == "_y") {
        m.ty = value * kTwipsPerPixel;
    } else if (name == "_alpha") {
        placement->colorTransform.aMul = value / 100;
    } else if (name == "_xscale" || name == "_yscale" || name == "_rotation") {
        // The three values are kept as set, and the matrix made from them: a scale of 0 keeps
        // the rotation, and a negative _xscale mirrors the clip.
        DisplayObject::ScriptScale kept = keptScale(clip).value_or(
            DisplayObject::ScriptScale{signedXScale(m) * 100, std::hypot(m.c, m.d) * 100, rotationOf(m) * 180 / std::numbers::pi, {}});
        if (name == "_xscale") {
            kept.xscale = value;
        } else if (name == "_yscale") {
            kept.yscale = value;
        } else {
            // Turns are kept within (-180, 180], as players read them back.
            double degrees = std::fmod(value, 360.0);
            degrees = degrees > 180 ? degrees - 360 : degrees <= -180 ? degrees + 360 : degrees;
            kept.rotation = degrees;
        }
        const double r = kept.rotation * std::numbers::pi / 180;
        const double sx = kept.xscale / 100;
        const double sy = kept.yscale / 100;
        // The first time, only the axis set changes, so that a skew the timeline gave stays.
        const bool first = !keptScale(clip);
        if (first && name == "_xscale") {
            // On a first _xscale, only the first column is rebuilt, using the rotation read from
            // the matrix.
            m.a = sx * std::cos(r);
            m.b = sx * std::sin(r);
        } else if (first && name == "_yscale") {
            // On a first _yscale, the second column keeps its direction, so any skew stays.
            rescaleColumn(m.c, m.d, sy);
        } else {
            // A full rebuild: xscale 100, yscale 50 and rotation 90 give a=0, b=1, c=-0.5, d=0.
            m.a = sx * std::cos(r);
            m.b = sx * std::sin(r);
            m.c = -sy * std::sin(r);
            m.d = sy * std::cos(r);
        }
        // The matrix is clamped before it is stored as made, so keptScale's comparison matches the
        // matrix actually kept.
        keepInRange(m);
        kept.made = m;
        // For the main timeline the matrix changes, but no values are kept.
        if (clip.object != nullptr) {
            clip.object->scriptScale = kept;
        }
        return true;
    } else {
        const std::optional<Box> box = measure(clip, root, visited);
        const double now = !box ? 0 : name == "_width" ? box->xMax - box->xMin : box->yMax - box->yMin;
        // A zero extent cannot be scaled, so the matrix is left as is.
        if (now > 0) {
            // For example, a width of 100 pixels is 2000 twips; setting 50 gives k=0.5, which
            // scales a and c.
            const double k = value * kTwipsPerPixel / now;
            if (name == "_width") {
                m.a *= k;
                m.c *= k;
            } else {
                m.b *= k;
                m.d *= k;
            }
        }
    }
    // Reached by _x, _y, _alpha, _width and _height.
    keepInRange(m);
    return true;
}

}  // namespace lumigrab::player::avm1
