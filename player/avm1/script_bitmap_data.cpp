// flash.display.BitmapData for ActionScript 1/2 on the shared pixel store: new BitmapData,
// BitmapData.loadBitmap of an exported bitmap, its methods, and MovieClip.attachBitmap and
// beginBitmapFill. Rectangles, points, matrices and colour transforms are any objects with the
// members of those classes (x, y, width, height; a ... ty; redMultiplier ... alphaOffset).
#include "player/bitmap/bitmap_painter.h"
#include "script_drawing.h"
#include "script_machine.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

namespace lumigrab::player::avm1 {

using bitmap::IntPoint;
using bitmap::IntRect;
using bitmap::PixelStore;

namespace {

// Past the end of `args` this returns a reference to one static Undefined, so a method can read
// any argument position without checking the count first.
const Value& argument(const std::vector<Value>& args, std::size_t i) {
    static const Value none = Undefined{};
    return i < args.size() ? args[i] : none;
}

// Null counts as absent here as well as undefined, so passing null to an optional parameter
// selects its default, just as leaving it out does.
bool given(const std::vector<Value>& args, std::size_t i) {
    return i < args.size() && !std::holds_alternative<Undefined>(args[i]) && !std::holds_alternative<Null>(args[i]);
}

// A whole number within int, 0 for what is not finite.
int whole(double v) {
    if (!std::isfinite(v)) {
        return 0;
    }
    // Truncation is toward zero, so 2.9 gives 2 and -2.9 gives -2, and 5e12 is held at 1e9; the
    // clamp keeps the cast to int defined for any finite input.
    return static_cast<int>(std::clamp(std::trunc(v), -1e9, 1e9));
}

// blendOf searches this table by exact, case-sensitive name, so "ADD" or "Add" matches nothing and
// falls back to Normal.
constexpr std::pair<std::string_view, swf::BlendMode> kBlendModes[] = {
    {"add", swf::BlendMode::Add},         {"alpha", swf::BlendMode::Alpha},
    {"darken", swf::BlendMode::Darken},   {"difference", swf::BlendMode::Difference},
    {"erase", swf::BlendMode::Erase},     {"hardlight", swf::BlendMode::Hardlight},
    {"invert", swf::BlendMode::Invert},   {"layer", swf::BlendMode::Layer},
    {"lighten", swf::BlendMode::Lighten}, {"multiply", swf::BlendMode::Multiply},
    {"normal", swf::BlendMode::Normal},   {"overlay", swf::BlendMode::Overlay},
    {"screen", swf::BlendMode::Screen},   {"subtract", swf::BlendMode::Subtract},
};

}  // namespace

// Each Method gets the machine, the BitmapData object it was called on, that object's pixel store
// (live, since callBitmapDataMethod refuses disposed ones) and the raw arguments. A method
// converts its own arguments and charges its own steps.
struct BitmapDataMethods {
    using Method = Value (*)(Machine&, ObjectRef, PixelStore&, const std::vector<Value>&);

    // Going through toInt32 and then reinterpreting as unsigned makes -1 the colour 0xFFFFFFFF, so
    // the negative numbers that bit operations give in scripts work as colours.
    static std::uint32_t colour(Machine& m, const Value& v) { return static_cast<std::uint32_t>(m.conv_.toInt32(v)); }
    static int integer(Machine& m, const Value& v) { return whole(m.toNumber(v)); }

    // Returns null unless the value is an object of kind BitmapData whose store exists and is not
    // disposed; every method that takes a source bitmap returns early on null.
    static PixelStore* storeOf(Machine& m, const Value& v) {
        const auto* ref = std::get_if<ObjectRef>(&v);
        if (ref == nullptr || m.s_.objects[ref->index].kind != ObjectKind::BitmapData) {
            return nullptr;
        }
        PixelStore* store = m.s_.objects[ref->index].pixels.get();
        return store != nullptr && !store->disposed() ? store : nullptr;
    }
    // An undefined member, or one that converts to NaN or an infinity, yields `fallback`; the
    // rectangle, point, matrix and colour-transform readers below all build on this.
    static double field(Machine& m, const Value& owner, const char* name, double fallback) {
        const Value v = m.getMember(owner, name);
        if (std::holds_alternative<Undefined>(v)) {
            return fallback;
        }
        const double n = m.toNumber(v);
        return std::isfinite(n) ? n : fallback;
    }
    // Each member missing or not finite counts as 0, so a value with none of these members gives
    // an empty rectangle at the origin.
    static IntRect rectOf(Machine& m, const Value& v) {
        return {whole(field(m, v, "x", 0)), whole(field(m, v, "y", 0)), whole(field(m, v, "width", 0)),
                whole(field(m, v, "height", 0))};
    }
    static IntPoint pointOf(Machine& m, const Value& v) {
        return {whole(field(m, v, "x", 0)), whole(field(m, v, "y", 0))};
    }
    // Missing members take a=1, d=1 and 0 for the rest, so {a:2} scales x by 2 and changes nothing
    // else; a value that is not an object gives a default Matrix.
    static swf::Matrix matrixOf(Machine& m, const Value& v) {
        if (!std::holds_alternative<ObjectRef>(v)) {
            return {};
        }
        return {field(m, v, "a", 1), field(m, v, "b", 0), field(m, v, "c", 0),
                field(m, v, "d", 1), field(m, v, "tx", 0), field(m, v, "ty", 0)};
    }
    // Missing multipliers count as 1 and missing offsets as 0, so a partial object changes only
    // the channels it names.
    static swf::ColorTransform colorTransformOf(Machine& m, const Value& v) {
        if (!std::holds_alternative<ObjectRef>(v)) {
            return {};
        }
        return {field(m, v, "redMultiplier", 1), field(m, v, "greenMultiplier", 1), field(m, v, "blueMultiplier", 1),
                field(m, v, "alphaMultiplier", 1), field(m, v, "redOffset", 0), field(m, v, "greenOffset", 0),
                field(m, v, "blueOffset", 0), field(m, v, "alphaOffset", 0)};
    }
    static swf::BlendMode blendOf(const Value& v) {
        // Numbers from 1 to 14 are cast straight to the enum after truncation, so 2.5 gives mode
        // 2; other numbers, 0 and 15 among them, fall through to the name lookup with an empty
        // name and end at Normal.
        if (const auto* n = std::get_if<double>(&v); n != nullptr && *n >= 1 && *n <= 14) {
            return static_cast<swf::BlendMode>(static_cast<int>(*n));
        }
        const std::string name = std::holds_alternative<std::string>(v) ? std::get<std::string>(v) : std::string();
        const auto* found = std::ranges::find(kBlendModes, std::string_view(name), &std::pair<std::string_view, swf::BlendMode>::first);
        return found != std::end(kBlendModes) ? found->second : swf::BlendMode::Normal;
    }
    // Work a method over `pixels` pixels costs the tick's budget.
    static void spend(Machine& m, std::int64_t pixels) { m.step(1 + static_cast<std::size_t>(std::max<std::int64_t>(pixels, 0) / 256)); }
    // The product is formed in 64 bits so large sides cannot overflow int. spend then charges 1 +
    // area/256 steps: a 64×64 area is 4096 pixels and costs 17 steps.
    static std::int64_t area(const IntRect& r) { return r.empty() ? 0 : std::int64_t{r.width} * r.height; }

    // The members scripts read as properties, set again after each change of size.
    static void describe(Machine& m, ObjectRef self, const PixelStore& store) {
        // Once the store is disposed, width, height and rectangle read -1 while transparent still
        // reports the store's flag; wrap calls this on creation and dispose calls it afterwards.
        const bool gone = store.disposed();
        m.setObjectMember(self.index, "width", gone ? -1.0 : static_cast<double>(store.width()));
        m.setObjectMember(self.index, "height", gone ? -1.0 : static_cast<double>(store.height()));
        m.setObjectMember(self.index, "transparent", store.transparent());
        m.setObjectMember(self.index, "rectangle",
                          gone ? Value(-1.0)
                               : m.rectangle({0.0, 0.0, static_cast<double>(store.width()), static_cast<double>(store.height())}));
    }

    static Value wrap(Machine& m, std::shared_ptr<PixelStore> store) {
        // The charge is four bytes for each element of premultiplied(); dispose later returns
        // exactly this amount.
        const std::size_t bytes = store->premultiplied().size() * 4;
        // The limit is checked before any object is made, so a refused store leaves nothing in the
        // object table and is freed when the shared pointer goes out of scope.
        if (m.s_.bitmapBytes + bytes > bitmap::kMaxBitmapBytes) {
            return Undefined{};
        }
        m.s_.bitmapBytes += bytes;
        const ObjectRef made = m.newObject(ObjectKind::BitmapData);
        // The table is indexed again after newObject rather than through a reference taken
        // earlier, since adding an object can move the table.
        m.s_.objects[made.index].pixels = std::move(store);
        describe(m, made, *m.s_.objects[made.index].pixels);
        return made;
    }

    static Value getPixel(Machine& m, ObjectRef, PixelStore& s, const std::vector<Value>& a) {
        // Coordinates are truncated by whole, so getPixel(3.9, 0) reads pixel (3, 0).
        return static_cast<double>(s.getPixel(integer(m, argument(a, 0)), integer(m, argument(a, 1))));
    }
    // For example, a stored 0xFF000000 comes back as -16777216, not 4278190080.
    static Value getPixel32(Machine& m, ObjectRef, PixelStore& s, const std::vector<Value>& a) {
        // ActionScript 2 numbers from bit operations are signed.
        return static_cast<double>(static_cast<std::int32_t>(s.getPixel32(integer(m, argument(a, 0)), integer(m, argument(a, 1)))));
    }
    static Value setPixel(Machine& m, ObjectRef, PixelStore& s, const std::vector<Value>& a) {
        s.setPixel(integer(m, argument(a, 0)), integer(m, argument(a, 1)), colour(m, argument(a, 2)));
        return Undefined{};
    }
    // A script's -1 arrives here as 0xFFFFFFFF through colour, the same as for setPixel.
    static Value setPixel32(Machine& m, ObjectRef, PixelStore& s, const std::vector<Value>& a) {
        s.setPixel32(integer(m, argument(a, 0)), integer(m, argument(a, 1)), colour(m, argument(a, 2)));
        return Undefined{};
    }
    static Value fillRect(Machine& m, ObjectRef, PixelStore& s, const std::vector<Value>& a) {
        const IntRect r = rectOf(m, argument(a, 0));
        // Only the part of the rectangle inside the bitmap is charged, so a huge rectangle lying
        // off the bitmap costs just the base step.
        spend(m, area(r.intersect(s.rect())));
        s.fillRect(r, colour(m, argument(a, 1)));
        return Undefined{};
    }
    static Value copyPixels(Machine& m, ObjectRef, PixelStore& s, const std::vector<Value>& a) {
        // A missing or disposed source makes the call do nothing. The optional alpha bitmap in
        // argument 3 may come out null from storeOf and is passed on as such.
        const PixelStore* src = storeOf(m, argument(a, 0));
        if (src == nullptr) {
            return Undefined{};
        }
        const IntRect r = rectOf(m, argument(a, 1));
        // The charge is the copy rectangle clipped to the source, since that is what can be read.
        spend(m, area(r.intersect(src->rect())));
        s.copyPixels(*src, r, pointOf(m, argument(a, 2)), storeOf(m, argument(a, 3)), pointOf(m, argument(a, 4)),
                     m.toBool(argument(a, 5)));
        return Undefined{};
    }
    static Value copyChannel(Machine& m, ObjectRef, PixelStore& s, const std::vector<Value>& a) {
        const PixelStore* src = storeOf(m, argument(a, 0));
        if (src == nullptr) {
            return Undefined{};
        }
        const IntRect r = rectOf(m, argument(a, 1));
        spend(m, area(r.intersect(src->rect())));
        // The source and destination channel selectors go through colour, so they reach the store
        // as unsigned values.
        s.copyChannel(*src, r, pointOf(m, argument(a, 2)), colour(m, argument(a, 3)), colour(m, argument(a, 4)));
        return Undefined{};
    }
    static Value colorTransform(Machine& m, ObjectRef, PixelStore& s, const std::vector<Value>& a) {
        const IntRect r = rectOf(m, argument(a, 0));
        // The charge is the rectangle clipped to this bitmap.
        spend(m, area(r.intersect(s.rect())));
        s.colorTransform(r, colorTransformOf(m, argument(a, 1)));
        return Undefined{};
    }
    static Value merge(Machine& m, ObjectRef, PixelStore& s, const std::vector<Value>& a) {
        const PixelStore* src = storeOf(m, argument(a, 0));
        if (src == nullptr) {
            return Undefined{};
        }
        const IntRect r = rectOf(m, argument(a, 1));
        spend(m, area(r.intersect(src->rect())));
        // The four channel multipliers are passed as truncated integers with no clamping here; any
        // range rule is left to the store.
        s.merge(*src, r, pointOf(m, argument(a, 2)), integer(m, argument(a, 3)), integer(m, argument(a, 4)),
                integer(m, argument(a, 5)), integer(m, argument(a, 6)));
        return Undefined{};
    }
    static Value scroll(Machine& m, ObjectRef, PixelStore& s, const std::vector<Value>& a) {
        // The whole bitmap is charged whatever the offsets, since a scroll can move every pixel.
        spend(m, area(s.rect()));
        s.scroll(integer(m, argument(a, 0)), integer(m, argument(a, 1)));
        return Undefined{};
    }
    static Value floodFill(Machine& m, ObjectRef, PixelStore& s, const std::vector<Value>& a) {
        // A flood fill can reach every pixel, so the whole bitmap is charged up front.
        spend(m, area(s.rect()));
        s.floodFill(integer(m, argument(a, 0)), integer(m, argument(a, 1)), colour(m, argument(a, 2)));
        return Undefined{};
    }
    static Value getColorBoundsRect(Machine& m, ObjectRef, PixelStore& s, const std::vector<Value>& a) {
        spend(m, area(s.rect()));
        const IntRect r = s.getColorBoundsRect(colour(m, argument(a, 0)), colour(m, argument(a, 1)),
                                               !given(a, 2) || m.toBool(argument(a, 2)));
        return m.rectangle({static_cast<double>(r.x), static_cast<double>(r.y), static_cast<double>(r.width),
                            static_cast<double>(r.height)});
    }
    // hitTest(firstPoint, threshold, secondObject, secondPoint, secondThreshold): the second is a
    // point, a rectangle or another BitmapData.
    static Value hitTest(Machine& m, ObjectRef, PixelStore& s, const std::vector<Value>& a) {
        const IntPoint at = pointOf(m, argument(a, 0));
        // The threshold is clamped to 0–255 after truncation, so 300 acts as 255 and -5 as 0.
        const auto threshold = static_cast<unsigned>(std::clamp(integer(m, argument(a, 1)), 0, 255));
        const Value& second = argument(a, 2);
        spend(m, area(s.rect()));
        // Checks run in this order: a live BitmapData first, then any value with a width member
        // taken as a rectangle, and anything else read as a point.
        if (const PixelStore* other = storeOf(m, second)) {
            // The second bitmap's threshold defaults to 1 when it is omitted or null.
            const auto otherThreshold = static_cast<unsigned>(std::clamp(given(a, 4) ? integer(m, argument(a, 4)) : 1, 0, 255));
            return s.hitTestStore(at, threshold, *other, pointOf(m, argument(a, 3)), otherThreshold);
        }
        if (!std::holds_alternative<Undefined>(m.getMember(second, "width"))) {
            return s.hitTestRect(at, threshold, rectOf(m, second));
        }
        return s.hitTestPoint(at, threshold, pointOf(m, second));
    }
    static Value threshold(Machine& m, ObjectRef, PixelStore& s, const std::vector<Value>& a) {
        const PixelStore* src = storeOf(m, argument(a, 0));
        if (src == nullptr) {
            // Without a usable source the result is 0.
            return 0.0;
        }
        const IntRect r = rectOf(m, argument(a, 1));
        spend(m, area(r.intersect(src->rect())));
        try {
            return static_cast<double>(s.threshold(*src, r, pointOf(m, argument(a, 2)), m.toString(argument(a, 3)),
                                                   colour(m, argument(a, 4)), given(a, 5) ? colour(m, argument(a, 5)) : 0,
                                                   given(a, 6) ? colour(m, argument(a, 6)) : 0xFFFFFFFF,
                                                   m.toBool(argument(a, 7))));
        } catch (const bitmap::BitmapError&) {
            return 0.0;
        }
    }
    static Value noise(Machine& m, ObjectRef, PixelStore& s, const std::vector<Value>& a) {
        // Noise costs four times the area: a 100×100 bitmap is 40000 units, so 1 + 156 = 157
        // steps.
        spend(m, area(s.rect()) * 4);
        // Defaults: low 0, high 255, channel mask 7, grayscale false; low and high are clamped to
        // 0–255.
        s.noise(integer(m, argument(a, 0)), given(a, 1) ? static_cast<unsigned>(std::clamp(integer(m, argument(a, 1)), 0, 255)) : 0,
                given(a, 2) ? static_cast<unsigned>(std::clamp(integer(m, argument(a, 2)), 0, 255)) : 255,
                given(a, 3) ? colour(m, argument(a, 3)) : 7, m.toBool(argument(a, 4)));
        return Undefined{};
    }
    static Value perlinNoise(Machine& m, ObjectRef, PixelStore& s, const std::vector<Value>& a) {
        // Octaves are clamped to 0–32. The charge uses at least one octave: a 100×100 bitmap with
        // 4 octaves is 640000 units, so 2501 steps.
        const auto octaves = static_cast<unsigned>(std::clamp(integer(m, argument(a, 2)), 0, 32));
        spend(m, area(s.rect()) * 16 * std::max(1u, octaves));
        std::vector<bitmap::NoiseOffset> offsets;
        // Each element's x and y, each 0 when missing or not finite, becomes one offset; the
        // octave count is the bound passed to elementsOf.
        for (const Value& p : m.elementsOf(argument(a, 8), octaves)) {
            offsets.push_back({field(m, p, "x", 0), field(m, p, "y", 0)});
        }
        s.perlinNoise(m.toNumber(argument(a, 0)), m.toNumber(argument(a, 1)), octaves, integer(m, argument(a, 3)),
                      m.toBool(argument(a, 4)), m.toBool(argument(a, 5)), given(a, 6) ? colour(m, argument(a, 6)) : 7,
                      m.toBool(argument(a, 7)), offsets);
        return Undefined{};
    }
    static Value pixelDissolve(Machine& m, ObjectRef, PixelStore& s, const std::vector<Value>& a) {
        const PixelStore* src = storeOf(m, argument(a, 0));
        if (src == nullptr) {
            return 0.0;
        }
        const IntRect r = rectOf(m, argument(a, 1));
        spend(m, area(r.intersect(src->rect())));
        // The pixel count is clamped to 0–1e9 before conversion, and NaN or an infinity gives 0.
        // The random seed in argument 3 is truncated, and the fill colour defaults to 0.
        const double count = given(a, 4) ? m.toNumber(argument(a, 4)) : 0.0;
        return static_cast<double>(s.pixelDissolve(
            *src, r, pointOf(m, argument(a, 2)), integer(m, argument(a, 3)),
            std::isfinite(count) ? static_cast<std::int64_t>(std::clamp(count, 0.0, 1e9)) : 0,
            given(a, 5) ? colour(m, argument(a, 5)) : 0));
    }
    static Value paletteMap(Machine& m, ObjectRef, PixelStore& s, const std::vector<Value>& a) {
        const PixelStore* src = storeOf(m, argument(a, 0));
        if (src == nullptr) {
            return Undefined{};
        }
        // An argument whose lengthOf is falsy, such as one that is not an array, gives nullopt for
        // that channel. Otherwise the elements go through colour, with 256 as the bound passed to
        // elementsOf.
        const auto table = [&](std::size_t i) -> std::optional<std::vector<std::uint32_t>> {
            if (!m.lengthOf(argument(a, i))) {
                return std::nullopt;
            }
            std::vector<std::uint32_t> out;
            for (const Value& v : m.elementsOf(argument(a, i), 256)) {
                out.push_back(colour(m, v));
            }
            return out;
        };
        const IntRect r = rectOf(m, argument(a, 1));
        spend(m, area(r.intersect(src->rect())));
        s.paletteMap(*src, r, pointOf(m, argument(a, 2)), table(3), table(4), table(5), table(6));
        return Undefined{};
    }
    static Value compare(Machine& m, ObjectRef, PixelStore& s, const std::vector<Value>& a) {
        const PixelStore* other = storeOf(m, argument(a, 0));
        if (other == nullptr) {
            // -2 is returned when the argument is not a live BitmapData.
            return -2.0;
        }
        spend(m, area(s.rect()));
        PixelStore::Comparison c = s.compare(*other);
        // The store answers either with a code, returned as a number, or with a difference store,
        // which is wrapped as a new BitmapData. That wrap can itself yield undefined when bitmap
        // memory is full.
        if (!c.difference) {
            return static_cast<double>(c.code);
        }
        return wrap(m, std::move(c.difference));
    }
    static Value clone(Machine& m, ObjectRef, PixelStore& s, const std::vector<Value>&) {
        spend(m, area(s.rect()));
        // The copy counts against bitmap memory like any new store, so a clone past the limit is
        // undefined.
        return wrap(m, s.clone());
    }
    static Value dispose(Machine& m, ObjectRef self, PixelStore& s, const std::vector<Value>&) {
        // Memory is returned while the store still has its pixels, because the size read here
        // would be gone after dispose(). The min keeps the counter from wrapping below zero.
        m.s_.bitmapBytes -= std::min(m.s_.bitmapBytes, s.premultiplied().size() * 4);
        s.dispose();
        describe(m, self, s);
        return Undefined{};
    }
    // draw(source, matrix, colorTransform, blendMode, clipRect, smoothing): a clip or another
    // BitmapData, painted by the painter the playback was handed.
    static Value draw(Machine& m, ObjectRef, PixelStore& s, const std::vector<Value>& a) {
        // With no painter handed to the playback, draw changes nothing.
        bitmap::BitmapPainter* painter = m.s_.bitmapPainter;
        if (painter == nullptr) {
            return Undefined{};
        }
        bitmap::DrawOptions options;
        options.matrix = matrixOf(m, argument(a, 1));
        options.color = colorTransformOf(m, argument(a, 2));
        options.blend = blendOf(argument(a, 3));
        // A clip rectangle is set only when one is given; null or undefined leaves options.clip as
        // default-constructed.
        if (given(a, 4)) {
            options.clip = rectOf(m, argument(a, 4));
        }
        options.smoothing = m.toBool(argument(a, 5));
        // The cost is charged before the source is resolved, so a source that resolves to nothing
        // still costs four times the area.
        spend(m, area(s.rect()) * 4);
        const Value& source = argument(a, 0);
        // A BitmapData source is tried first. Otherwise a clip reference is resolved from the
        // root, and a path that no longer resolves, or one with no display object, draws nothing.
        if (const PixelStore* other = storeOf(m, source)) {
            painter->drawStore(s, *other, options);
        } else if (const auto* clip = std::get_if<ClipRef>(&source)) {
            if (const auto found = resolve(m.root_, clip->path); found && found->object != nullptr) {
                painter->drawObject(s, *found->object, options);
            }
        }
        return Undefined{};
    }

    // Sorted by name, for a binary search.
    static constexpr std::pair<std::string_view, Method> kMethods[] = {
        {"clone", &clone},
        {"colorTransform", &colorTransform},
        {"compare", &compare},
        {"copyChannel", &copyChannel},
        {"copyPixels", &copyPixels},
        {"dispose", &dispose},
        {"draw", &draw},
        {"fillRect", &fillRect},
        {"floodFill", &floodFill},
        {"getColorBoundsRect", &getColorBoundsRect},
        {"getPixel", &getPixel},
        {"getPixel32", &getPixel32},
        {"hitTest", &hitTest},
        {"merge", &merge},
        {"noise", &noise},
        {"paletteMap", &paletteMap},
        {"perlinNoise", &perlinNoise},
        {"pixelDissolve", &pixelDissolve},
        {"scroll", &scroll},
        {"setPixel", &setPixel},
        {"setPixel32", &setPixel32},
        {"threshold", &threshold},
    };
    // Because callBitmapDataMethod finds names with lower_bound, an entry out of order would
    // become unreachable; this assertion makes that fail to compile instead.
    static_assert(std::ranges::is_sorted(kMethods, {}, &std::pair<std::string_view, Method>::first));
};

void installBitmapData(ScriptEngine::State& s) {
    // New objects take their index from the current size, so this must run after the fixed
    // built-in objects are in place. Since emplace does not replace, an existing "display" member
    // of flash would be kept.
    const std::size_t display = s.objects.size();
    s.objects.emplace_back().kind = ObjectKind::Namespace;
    const std::size_t bitmapDataClass = s.objects.size();
    s.objects.emplace_back().kind = ObjectKind::BitmapDataClass;
    s.objects[kFlash].members.emplace("display", ObjectRef{display});
    s.objects[display].members.emplace("BitmapData", ObjectRef{bitmapDataClass});
}

// new BitmapData(width, height, transparent = true, fillColor = 0xFFFFFFFF); undefined for a
// size past the limits or past the movie's bitmap memory.
Value Machine::newBitmapData(const std::vector<Value>& args) {
    const double w = toNumber(argument(args, 0));
    const double h = toNumber(argument(args, 1));
    // Written as !(...), so NaN sizes fail too. Each side is capped at 1e6 before the 64-bit cast,
    // so an enormous number cannot overflow the conversion and is still refused by validSize.
    if (!(w >= 1 && h >= 1 && PixelStore::validSize(static_cast<std::int64_t>(std::min(w, 1e6)),
                                                     static_cast<std::int64_t>(std::min(h, 1e6))))) {
        return Undefined{};
    }
    // transparent defaults to true when omitted or null; the fill colour defaults to 0xFFFFFFFF.
    const bool transparent = !given(args, 2) || toBool(args[2]);
    const std::uint32_t fill = given(args, 3) ? static_cast<std::uint32_t>(conv_.toInt32(args[3])) : 0xFFFFFFFF;
    // Sides are truncated only when the store is made, so 10.7 × 20 gives a 10×20 bitmap. Creation
    // is charged 1 + w*h/4096 steps: 256×256 costs 17.
    step(1 + static_cast<std::size_t>(w * h / 4096));
    return BitmapDataMethods::wrap(
        *this, std::make_shared<PixelStore>(static_cast<int>(w), static_cast<int>(h), transparent, fill));
}

// BitmapData.loadBitmap(linkageId): a store holding a copy of the bitmap exported by that name.
Value Machine::loadBitmap(const std::vector<Value>& args) {
    // The linkage name must map to an exported id whose character is a bitmap with a non-null
    // picture and a size validSize accepts; anything else gives undefined.
    const std::optional<std::uint16_t> id = exported(toString(argument(args, 0)));
    const swf::Character* c = id ? root_.movie().find(*id) : nullptr;
    const auto* picture = c != nullptr ? std::get_if<std::shared_ptr<const codecs::Bitmap>>(c) : nullptr;
    if (picture == nullptr || !*picture || !PixelStore::validSize((*picture)->width, (*picture)->height)) {
        return Undefined{};
    }
    // The store is built as transparent from the picture's pixels, at a cost of 1 + one step per
    // 4096 elements of those pixels.
    step(1 + (*picture)->pixels.size() / 4096);
    return BitmapDataMethods::wrap(
        *this, std::make_shared<PixelStore>((*picture)->width, (*picture)->height, true, (*picture)->pixels));
}

Value Machine::callBitmapDataMethod(ObjectRef owner, const std::string& name, const std::vector<Value>& args) {
    // Binary search over the sorted kMethods. lower_bound returns the first name not below `name`,
    // so an exact comparison is still needed.
    const auto* found = std::ranges::lower_bound(BitmapDataMethods::kMethods, std::string_view(name), {},
                                                 &std::pair<std::string_view, BitmapDataMethods::Method>::first);
    if (found == std::end(BitmapDataMethods::kMethods) || found->first != name) {
        return Undefined{};
    }
    // A copy of the shared pointer keeps the store alive for the whole call, whatever happens to
    // the object table while the method runs.
    const std::shared_ptr<PixelStore> store = s_.objects[owner.index].pixels;
    // Every method is refused on a disposed store, so after dispose every call returns undefined.
    if (!store || store->disposed()) {
        return Undefined{};
    }
    return found->second(*this, owner, *store, args);
}

// attachBitmap(bitmapData, depth, pixelSnapping = "auto", smoothing = false): an object at that
// depth of the clip showing the store.
Value Machine::attachBitmap(const DisplayPath& path, const std::vector<Value>& args) {
    const auto* ref = std::get_if<ObjectRef>(&argument(args, 0));
    if (ref == nullptr || s_.objects[ref->index].kind != ObjectKind::BitmapData) {
        return Undefined{};
    }
    const auto clip = resolve(root_, path);
    // Script depths are offset by 16384 and must land in 0–65535, so the accepted range is -16384
    // to 49151, with fractions truncated. NaN fails the range test.
    const double depth = std::trunc(toNumber(argument(args, 1))) + 16384;
    if (!clip || clip->timeline == nullptr || !(depth >= 0 && depth <= 65535)) {
        return Undefined{};
    }
    bitmap::BitmapView view;
    view.pixels = s_.objects[ref->index].pixels;
    // Any text other than "always" or "never", the default "auto" included, gives Auto.
    const std::string snapping = given(args, 2) ? toString(args[2]) : "auto";
    view.snapping = snapping == "always"  ? bitmap::PixelSnapping::Always
                    : snapping == "never" ? bitmap::PixelSnapping::Never
                                          : bitmap::PixelSnapping::Auto;
    view.smoothing = toBool(argument(args, 3));
    // The cost grows with the number of objects already on the clip's timeline, one step per 64.
    step(1 + clip->timeline->objects().size() / 64);
    try {
        // The new object has no character id and an empty name. Its sprite is cleared so it shows
        // only the bitmap view, and a PlayerError from the attach stops the script through Halt.
        DisplayObject& made = clip->timeline->attach(std::nullopt, static_cast<std::uint16_t>(depth), "");
        made.sprite.reset();
        made.bitmap = std::move(view);
    } catch (const PlayerError&) {
        throw Halt{};
    }
    return Undefined{};
}

// beginBitmapFill(bitmapData, matrix, repeat = true, smoothing = false).
Value Machine::beginBitmapFill(DisplayObject& o, const std::vector<Value>& args) {
    const auto* ref = std::get_if<ObjectRef>(&argument(args, 0));
    // Without a BitmapData this acts as a plain beginFill with no fill; a full drawing halts the
    // script.
    if (ref == nullptr || s_.objects[ref->index].kind != ObjectKind::BitmapData) {
        if (beginFill(o, std::nullopt) == DrawResult::Full) {
            throw Halt{};
        }
        return Undefined{};
    }
    if (!o.drawing) {
        o.drawing = std::make_shared<Drawing>();
    }
    Drawing& drawing = *o.drawing;
    // bitmapId is a 16-bit index into bitmapFills, so the list is capped at 65535 entries and the
    // script halts beyond that.
    if (drawing.bitmapFills.size() >= std::numeric_limits<std::uint16_t>::max()) {
        throw Halt{};
    }
    swf::FillStyle fill;
    fill.kind = swf::FillKind::Bitmap;
    fill.bitmapId = static_cast<std::uint16_t>(drawing.bitmapFills.size());
    // Fill matrices map the bitmap's pixels to the shape's twips.
    const swf::Matrix m = BitmapDataMethods::matrixOf(*this, argument(args, 1));
    // The pixel-to-twips scale is applied together with the script's matrix. With an identity
    // matrix, a comes out as kTwipsPerPixel, so one bitmap pixel spans that many twips of the
    // shape.
    fill.matrix = swf::Matrix{kTwipsPerPixel, 0, 0, kTwipsPerPixel, 0, 0} * m;
    fill.repeating = !given(args, 2) || toBool(args[2]);
    fill.smoothed = toBool(argument(args, 3));
    // The store is pushed before beginFill so the index taken as bitmapId names it; it stays in
    // the list even if beginFill then reports Full.
    drawing.bitmapFills.push_back(s_.objects[ref->index].pixels);
    if (beginFill(o, fill) == DrawResult::Full) {
        throw Halt{};
    }
    return Undefined{};
}

}  // namespace lumigrab::player::avm1
