// flash.display.BitmapData and BitmapDataChannel, and the flash.filters classes, for
// ActionScript 3. BitmapData keeps a shared pixel store (player/bitmap/); draw, applyFilter and
// generateFilterRect go through the painter the playback hands the machine. Rectangles, points,
// matrices and colour transforms are read by their public properties, whatever their class.
#include "bitmap_classes.h"

#include "display/display_classes.h"
#include "byte_array.h"
#include "display/display_link.h"

#include "player/bitmap/bitmap_painter.h"
#include "swf/movie_data.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace lumigrab::player::avm2 {

using bitmap::IntPoint;
using bitmap::IntRect;
using bitmap::PixelStore;

namespace {

// Native payload of a BitmapData object. It holds the store by shared pointer, so pixelStoreOf can
// hand the same store to a Bitmap's view, and the script object and the display node then see the
// same pixels.
struct Pixels {
    std::shared_ptr<PixelStore> store;
};

// Missing positions read as a default Value, so callers can index past the end of a short argument
// list.
Value arg(std::span<const Value> args, std::size_t i) { return i < args.size() ? args[i] : Value(); }
// Counts an argument only when it is present and not undefined. An explicit null still counts as
// given.
bool given(std::span<const Value> args, std::size_t i) { return i < args.size() && !args[i].isUndefined(); }

// Truncates toward zero and clamps to ±1e9 before the cast, so the int conversion cannot overflow.
// NaN and infinities become 0. For example, -2.7 gives -2 and 3e12 gives 1000000000.
int whole(double v) { return std::isfinite(v) ? static_cast<int>(std::clamp(std::trunc(v), -1e9, 1e9)) : 0; }

// Reads a public property by name from any object, whatever its class. A non-object owner, an
// undefined property or a non-finite number all yield the fallback. For example, a point whose x
// is NaN reads as the fallback.
double field(Machine& vm, Value owner, std::string_view name, double fallback) {
    if (!owner.isObject()) return fallback;
    const Value v = vm.getPublic(owner, name);
    if (v.isUndefined()) return fallback;
    const double n = vm.toNumber(v);
    return std::isfinite(n) ? n : fallback;
}

// Only a non-object throws. An object lacking some of the four properties gets 0 for each one
// missing, so {x:5} reads as a 0×0 rectangle at (5,0).
IntRect rectOf(Machine& vm, Value v) {
    if (!v.isObject()) vm.throwError("TypeError", "Error #2007: Parameter rect must be non-null.");
    return {whole(field(vm, v, "x", 0)), whole(field(vm, v, "y", 0)), whole(field(vm, v, "width", 0)),
            whole(field(vm, v, "height", 0))};
}
// Never throws. A null or non-object point reads as (0,0) because field returns the fallback for
// each coordinate.
IntPoint pointOf(Machine& vm, Value v) { return {whole(field(vm, v, "x", 0)), whole(field(vm, v, "y", 0))}; }

// A null matrix gives a default-constructed Matrix. Missing a and d default to 1 and the rest to
// 0, so a partial object still scales by 1.
swf::Matrix matrixOf(Machine& vm, Value v) {
    if (!v.isObject()) return {};
    return {field(vm, v, "a", 1), field(vm, v, "b", 0), field(vm, v, "c", 0),
            field(vm, v, "d", 1), field(vm, v, "tx", 0), field(vm, v, "ty", 0)};
}

// Multipliers default to 1 and offsets to 0. A null transform or an empty object therefore leaves
// the colours as the default-constructed transform would.
swf::ColorTransform colorTransformOf(Machine& vm, Value v) {
    if (!v.isObject()) return {};
    return {field(vm, v, "redMultiplier", 1), field(vm, v, "greenMultiplier", 1), field(vm, v, "blueMultiplier", 1),
            field(vm, v, "alphaMultiplier", 1), field(vm, v, "redOffset", 0), field(vm, v, "greenOffset", 0),
            field(vm, v, "blueOffset", 0), field(vm, v, "alphaOffset", 0)};
}

// Maps the lowercase blend-mode names by exact, case-sensitive comparison.
swf::BlendMode blendOf(Machine& vm, Value v) {
    static constexpr std::pair<std::string_view, swf::BlendMode> kModes[] = {
        {"add", swf::BlendMode::Add},         {"alpha", swf::BlendMode::Alpha},
        {"darken", swf::BlendMode::Darken},   {"difference", swf::BlendMode::Difference},
        {"erase", swf::BlendMode::Erase},     {"hardlight", swf::BlendMode::Hardlight},
        {"invert", swf::BlendMode::Invert},   {"layer", swf::BlendMode::Layer},
        {"lighten", swf::BlendMode::Lighten}, {"multiply", swf::BlendMode::Multiply},
        {"normal", swf::BlendMode::Normal},   {"overlay", swf::BlendMode::Overlay},
        {"screen", swf::BlendMode::Screen},   {"subtract", swf::BlendMode::Subtract},
    };
    // Null or undefined selects Normal, and so does any name not in the table, such as "Normal" or
    // "shader".
    if (v.isNullish()) return swf::BlendMode::Normal;
    const std::string name = vm.toString(v);
    for (const auto& [n, mode] : kModes) {
        if (n == name) return mode;
    }
    return swf::BlendMode::Normal;
}

// Builds a flash.geom.Rectangle when that builtin exists. Otherwise it makes a plain Object
// carrying the same four public properties, which rectOf can still read back because it reads
// rectangles by property.
Value rectangleValue(Machine& vm, const IntRect& r) {
    const Value parts[] = {Value::integer(r.x), Value::integer(r.y), Value::integer(r.width), Value::integer(r.height)};
    if (Class* rectangle = vm.builtin("flash.geom.Rectangle")) {
        return vm.construct(Value::object(rectangle->object), parts);
    }
    const Value made = Value::object(vm.newObject(vm.objectClass()));
    const char* names[] = {"x", "y", "width", "height"};
    for (std::size_t i = 0; i < 4; ++i) vm.setPublic(made, names[i], parts[i]);
    return made;
}

// Walks the class chain so script subclasses of BitmapData count too. A disposed store reports
// null here, which makes every method that goes through self or sourceOf throw after dispose.
PixelStore* storeOrNull(Value v) {
    if (!v.isObject() || !v.o->native) return nullptr;
    for (const Class* c = v.o->cls; c != nullptr; c = c->base) {
        if (c->name == "flash.display.BitmapData") {
            // Any object whose chain reaches BitmapData and has a native payload is treated as
            // holding a Pixels.
            PixelStore* store = static_cast<const Pixels*>(v.o->native.get())->store.get();
            return store != nullptr && !store->disposed() ? store : nullptr;
        }
    }
    return nullptr;
}

// The receiver must be a live BitmapData. Disposed or foreign objects raise ArgumentError 2015.
PixelStore& self(Machine& vm, Value v) {
    PixelStore* store = storeOrNull(v);
    if (store == nullptr) vm.throwError("ArgumentError", "Error #2015: Invalid BitmapData.");
    return *store;
}

// The same check as self but for a source argument, reported as a null-parameter TypeError.
PixelStore& sourceOf(Machine& vm, Value v) {
    PixelStore* store = storeOrNull(v);
    if (store == nullptr) vm.throwError("TypeError", "Error #2007: Parameter sourceBitmapData must be non-null.");
    return *store;
}

// Colours are taken as unsigned 32-bit ARGB, so -1 becomes 0xFFFFFFFF.
std::uint32_t colour(Machine& vm, Value v) { return vm.toUint32(v); }

// Charges the machine one unit per 64 pixels and floors negatives at 0. For example, a 100×100
// area of 10000 pixels charges 156.
void charge(Machine& vm, std::int64_t pixels) { vm.charge(static_cast<std::size_t>(std::max<std::int64_t>(pixels, 0) / 64)); }
// Multiplies in 64 bits so large widths and heights cannot overflow int. An empty rectangle counts
// as 0.
std::int64_t area(const IntRect& r) { return r.empty() ? 0 : std::int64_t{r.width} * r.height; }

// The bitmap a class linked through SymbolClass stands for, if `cls` or a base is one.
std::shared_ptr<const codecs::Bitmap> linkedPicture(Machine& vm, const Class* cls) {
    // With no linked-picture table, no class is treated as linked.
    if (vm.linkedPictures == nullptr) return nullptr;
    // The outer loop walks from the class toward its bases, so a subclass of a linked class also
    // gets the picture. The first link that resolves to a bitmap character wins, and links to
    // other character kinds are skipped.
    for (; cls != nullptr; cls = cls->base) {
        for (const swf::abc::SymbolClass& link : vm.linkedPictures->symbolClasses) {
            if (link.className != cls->name) continue;
            const swf::Character* c = vm.linkedPictures->find(link.characterId);
            if (const auto* picture = c != nullptr ? std::get_if<std::shared_ptr<const codecs::Bitmap>>(c) : nullptr) {
                return *picture;
            }
        }
    }
    return nullptr;
}

// Each store costs four bytes per pixel; a 100×100 store is 40000 bytes. The charge is paid before
// the global cap check. vm.bitmapBytes is the running total for live stores, and dispose lowers it
// again.
void attach(Machine& vm, Value self, std::shared_ptr<PixelStore> store) {
    const std::size_t bytes = store->premultiplied().size() * 4;
    vm.charge(bytes);
    if (vm.bitmapBytes + bytes > bitmap::kMaxBitmapBytes) {
        vm.throwError("ArgumentError", "Error #2015: Invalid BitmapData.");
    }
    vm.bitmapBytes += bytes;
    // Replaces the object's native payload, so the object now refers to this store.
    self.o->native = std::make_shared<const Pixels>(Pixels{std::move(store)});
}

// new BitmapData(width, height, transparent = true, fillColor = 0xFFFFFFFF); a class linked to
// an embedded bitmap takes that picture whatever the size asked.
Value bitmapDataInit(Machine& vm, Value self, std::span<const Value> args) {
    // A class linked to an embedded picture takes that picture's size and pixels, always
    // transparent, and the width and height arguments are ignored.
    if (const auto picture = linkedPicture(vm, self.o->cls);
        picture && PixelStore::validSize(picture->width, picture->height)) {
        attach(vm, self, std::make_shared<PixelStore>(picture->width, picture->height, true, picture->pixels));
        return Value();
    }
    const double w = vm.toNumber(arg(args, 0));
    const double h = vm.toNumber(arg(args, 1));
    // The comparisons are written negated so NaN fails them and is rejected. Fractional sizes pass
    // and are truncated by the casts, so 10.7 becomes 10.
    if (!(w >= 1 && h >= 1 && w <= bitmap::kMaxSide && h <= bitmap::kMaxSide) ||
        !PixelStore::validSize(static_cast<std::int64_t>(w), static_cast<std::int64_t>(h))) {
        vm.throwError("ArgumentError", "Error #2015: Invalid BitmapData.");
    }
    // transparent defaults to true when omitted. Any nonzero number or Boolean true keeps it,
    // while 0 or false makes the store opaque.
    const bool transparent = !given(args, 2) || vm.toNumber(arg(args, 2)) != 0 || (arg(args, 2).type == Type::Boolean && arg(args, 2).b);
    // An omitted fill colour is opaque white.
    const std::uint32_t fill = given(args, 3) ? colour(vm, arg(args, 3)) : 0xFFFFFFFF;
    attach(vm, self, std::make_shared<PixelStore>(static_cast<int>(w), static_cast<int>(h), transparent, fill));
    return Value();
}

// Makes a BitmapData without running its constructor. attach still charges for the store and adds
// its bytes to the live total.
Value wrap(Machine& vm, std::shared_ptr<PixelStore> store) {
    Class* cls = vm.builtin("flash.display.BitmapData");
    Object* o = vm.newObject(cls);
    const Value v = Value::object(o);
    attach(vm, v, std::move(store));
    return v;
}

Value getWidth(Machine& vm, Value s, std::span<const Value>) { return Value::integer(self(vm, s).width()); }
Value getHeight(Machine& vm, Value s, std::span<const Value>) { return Value::integer(self(vm, s).height()); }
Value getTransparent(Machine& vm, Value s, std::span<const Value>) { return Value::boolean(self(vm, s).transparent()); }
Value getRect(Machine& vm, Value s, std::span<const Value>) { return rectangleValue(vm, self(vm, s).rect()); }

// Coordinates go through toInt32, so 3.9 reads as 3. What an out-of-range pixel returns is left to
// the store.
Value getPixel(Machine& vm, Value s, std::span<const Value> a) {
    return Value::number(self(vm, s).getPixel(vm.toInt32(arg(a, 0)), vm.toInt32(arg(a, 1))));
}
Value getPixel32(Machine& vm, Value s, std::span<const Value> a) {
    return Value::number(self(vm, s).getPixel32(vm.toInt32(arg(a, 0)), vm.toInt32(arg(a, 1))));
}
Value setPixel(Machine& vm, Value s, std::span<const Value> a) {
    self(vm, s).setPixel(vm.toInt32(arg(a, 0)), vm.toInt32(arg(a, 1)), colour(vm, arg(a, 2)));
    return Value();
}
Value setPixel32(Machine& vm, Value s, std::span<const Value> a) {
    self(vm, s).setPixel32(vm.toInt32(arg(a, 0)), vm.toInt32(arg(a, 1)), colour(vm, arg(a, 2)));
    return Value();
}
// Charges only for the part of the rectangle inside the bitmap, so a huge rectangle over a small
// bitmap costs only the bitmap's area.
Value fillRect(Machine& vm, Value s, std::span<const Value> a) {
    PixelStore& store = self(vm, s);
    const IntRect r = rectOf(vm, arg(a, 0));
    charge(vm, area(r.intersect(store.rect())));
    store.fillRect(r, colour(vm, arg(a, 1)));
    return Value();
}
// Cost is the source rectangle clipped to the source. The alpha bitmap is optional: null, disposed
// or non-BitmapData values pass as null. mergeAlpha is on only when given and nonzero.
Value copyPixels(Machine& vm, Value s, std::span<const Value> a) {
    PixelStore& store = self(vm, s);
    const PixelStore& src = sourceOf(vm, arg(a, 0));
    const IntRect r = rectOf(vm, arg(a, 1));
    charge(vm, area(r.intersect(src.rect())));
    store.copyPixels(src, r, pointOf(vm, arg(a, 2)), storeOrNull(arg(a, 3)), pointOf(vm, arg(a, 4)),
                     given(a, 5) && vm.toNumber(arg(a, 5)) != 0);
    return Value();
}
// The channel arguments are passed as unsigned bit values, the same ones BitmapDataChannel exposes
// below.
Value copyChannel(Machine& vm, Value s, std::span<const Value> a) {
    PixelStore& store = self(vm, s);
    const PixelStore& src = sourceOf(vm, arg(a, 0));
    store.copyChannel(src, rectOf(vm, arg(a, 1)), pointOf(vm, arg(a, 2)), vm.toUint32(arg(a, 3)), vm.toUint32(arg(a, 4)));
    return Value();
}
Value colorTransform(Machine& vm, Value s, std::span<const Value> a) {
    PixelStore& store = self(vm, s);
    store.colorTransform(rectOf(vm, arg(a, 0)), colorTransformOf(vm, arg(a, 1)));
    return Value();
}
// The four multipliers go through toInt32. Clamping them to any range is left to the store.
Value merge(Machine& vm, Value s, std::span<const Value> a) {
    PixelStore& store = self(vm, s);
    const PixelStore& src = sourceOf(vm, arg(a, 0));
    store.merge(src, rectOf(vm, arg(a, 1)), pointOf(vm, arg(a, 2)), vm.toInt32(arg(a, 3)), vm.toInt32(arg(a, 4)),
                vm.toInt32(arg(a, 5)), vm.toInt32(arg(a, 6)));
    return Value();
}
Value scroll(Machine& vm, Value s, std::span<const Value> a) {
    self(vm, s).scroll(vm.toInt32(arg(a, 0)), vm.toInt32(arg(a, 1)));
    return Value();
}
Value floodFill(Machine& vm, Value s, std::span<const Value> a) {
    self(vm, s).floodFill(vm.toInt32(arg(a, 0)), vm.toInt32(arg(a, 1)), colour(vm, arg(a, 2)));
    return Value();
}
// findColor defaults to true when omitted, with the same Boolean and number handling as the
// constructor's transparent flag.
Value getColorBoundsRect(Machine& vm, Value s, std::span<const Value> a) {
    const bool find = !given(a, 2) || vm.toNumber(arg(a, 2)) != 0 || (arg(a, 2).type == Type::Boolean && arg(a, 2).b);
    return rectangleValue(vm, self(vm, s).getColorBoundsRect(colour(vm, arg(a, 0)), colour(vm, arg(a, 1)), find));
}
Value hitTest(Machine& vm, Value s, std::span<const Value> a) {
    PixelStore& store = self(vm, s);
    const IntPoint at = pointOf(vm, arg(a, 0));
    // Alpha thresholds above 255 are capped at 255.
    const auto threshold = static_cast<unsigned>(std::min<std::uint32_t>(vm.toUint32(arg(a, 1)), 255));
    const Value second = arg(a, 2);
    // The second argument is tested as a BitmapData first, then as anything with a width property
    // (taken as a rectangle), and otherwise as a point. For the bitmap case, secondAlphaThreshold
    // defaults to 1.
    if (const PixelStore* other = storeOrNull(second)) {
        const auto otherThreshold = static_cast<unsigned>(given(a, 4) ? std::min<std::uint32_t>(vm.toUint32(arg(a, 4)), 255) : 1);
        return Value::boolean(store.hitTestStore(at, threshold, *other, pointOf(vm, arg(a, 3)), otherThreshold));
    }
    if (second.isObject() && !vm.getPublic(second, "width").isUndefined()) {
        return Value::boolean(store.hitTestRect(at, threshold, rectOf(vm, second)));
    }
    return Value::boolean(store.hitTestPoint(at, threshold, pointOf(vm, second)));
}
// The operation text is parsed by the store, and a BitmapError from it, such as an unknown
// operator, becomes ArgumentError 2005. Mask defaults to 0xFFFFFFFF, the replacement colour to 0
// and copySource to false.
Value threshold(Machine& vm, Value s, std::span<const Value> a) {
    PixelStore& store = self(vm, s);
    const PixelStore& src = sourceOf(vm, arg(a, 0));
    const IntRect r = rectOf(vm, arg(a, 1));
    charge(vm, area(r.intersect(src.rect())));
    try {
        return Value::number(static_cast<double>(store.threshold(
            src, r, pointOf(vm, arg(a, 2)), vm.toString(arg(a, 3)), colour(vm, arg(a, 4)),
            given(a, 5) ? colour(vm, arg(a, 5)) : 0, given(a, 6) ? colour(vm, arg(a, 6)) : 0xFFFFFFFF,
            given(a, 7) && vm.toNumber(arg(a, 7)) != 0)));
    } catch (const bitmap::BitmapError&) {
        vm.throwError("ArgumentError", "Error #2005: Parameter 3 is of the incorrect type.");
    }
}
Value noise(Machine& vm, Value s, std::span<const Value> a) {
    PixelStore& store = self(vm, s);
    // Charges four times the bitmap's area whatever channels are asked for.
    charge(vm, area(store.rect()) * 4);
    // Omitted arguments give low 0, high 255 and channel mask 7, which is RED|GREEN|BLUE from the
    // constants below (1+2+4). Both bounds are capped at 255.
    store.noise(vm.toInt32(arg(a, 0)), given(a, 1) ? std::min<std::uint32_t>(vm.toUint32(arg(a, 1)), 255) : 0,
                given(a, 2) ? std::min<std::uint32_t>(vm.toUint32(arg(a, 2)), 255) : 255,
                given(a, 3) ? vm.toUint32(arg(a, 3)) : 7, given(a, 4) && vm.toNumber(arg(a, 4)) != 0);
    return Value();
}
Value perlinNoise(Machine& vm, Value s, std::span<const Value> a) {
    PixelStore& store = self(vm, s);
    // Octaves are capped at 32. The cost scales with them, with at least one octave charged, so a
    // 100×100 bitmap with 4 octaves charges 100×100×16×4/64 = 10000.
    const auto octaves = std::min<std::uint32_t>(vm.toUint32(arg(a, 2)), 32);
    charge(vm, area(store.rect()) * 16 * std::max<std::uint32_t>(1, octaves));
    std::vector<bitmap::NoiseOffset> offsets;
    // Only the first octaves entries of the offsets list are read. Each entry is read as a point,
    // with missing or non-finite coordinates as 0.
    if (const Value list = arg(a, 8); list.isObject()) {
        for (std::size_t i = 0; i < std::min<std::size_t>(list.o->elements.size(), octaves); ++i) {
            offsets.push_back({field(vm, list.o->elements[i], "x", 0), field(vm, list.o->elements[i], "y", 0)});
        }
    }
    // Reads the Boolean-like options (stitch, fractalNoise, grayScale) as given and nonzero.
    const auto flag = [&](std::size_t i) { return given(a, i) && vm.toNumber(arg(a, i)) != 0; };
    // The channel mask defaults to 7, the same RGB mask as noise.
    store.perlinNoise(vm.toNumber(arg(a, 0)), vm.toNumber(arg(a, 1)), octaves, vm.toInt32(arg(a, 3)), flag(4), flag(5),
                      given(a, 6) ? vm.toUint32(arg(a, 6)) : 7, flag(7), offsets);
    return Value();
}
Value pixelDissolve(Machine& vm, Value s, std::span<const Value> a) {
    PixelStore& store = self(vm, s);
    const PixelStore& src = sourceOf(vm, arg(a, 0));
    // numPixels defaults to 0. NaN and infinities become 0, and the count is clamped to 0..1e9
    // before the 64-bit cast.
    const double count = given(a, 4) ? vm.toNumber(arg(a, 4)) : 0;
    const std::int64_t seed = store.pixelDissolve(
        src, rectOf(vm, arg(a, 1)), pointOf(vm, arg(a, 2)), vm.toInt32(arg(a, 3)),
        std::isfinite(count) ? static_cast<std::int64_t>(std::clamp(count, 0.0, 1e9)) : 0,
        given(a, 5) ? colour(vm, arg(a, 5)) : 0);
    // Returns the seed the store produces, for the script to pass to its next call.
    return Value::number(static_cast<double>(seed));
}
Value paletteMap(Machine& vm, Value s, std::span<const Value> a) {
    PixelStore& store = self(vm, s);
    const PixelStore& src = sourceOf(vm, arg(a, 0));
    // Each palette table takes at most its first 256 entries. A null or non-object table passes as
    // nullopt to the store.
    const auto table = [&](std::size_t i) -> std::optional<std::vector<std::uint32_t>> {
        const Value list = arg(a, i);
        if (!list.isObject()) return std::nullopt;
        std::vector<std::uint32_t> out;
        for (std::size_t k = 0; k < std::min<std::size_t>(list.o->elements.size(), 256); ++k) {
            out.push_back(vm.toUint32(list.o->elements[k]));
        }
        return out;
    };
    store.paletteMap(src, rectOf(vm, arg(a, 1)), pointOf(vm, arg(a, 2)), table(3), table(4), table(5), table(6));
    return Value();
}
Value compare(Machine& vm, Value s, std::span<const Value> a) {
    PixelStore& store = self(vm, s);
    // Unlike other sources, a non-BitmapData argument is reported as a null parameter here.
    const PixelStore* other = storeOrNull(arg(a, 0));
    if (other == nullptr) vm.throwError("TypeError", "Error #2007: Parameter otherBitmapData must be non-null.");
    PixelStore::Comparison c = store.compare(*other);
    // With no difference image, the store's numeric result code is returned as is. Otherwise the
    // difference becomes a new BitmapData, charged like any other.
    if (!c.difference) return Value::integer(c.code);
    return wrap(vm, std::move(c.difference));
}
Value clone(Machine& vm, Value s, std::span<const Value>) { return wrap(vm, self(vm, s).clone()); }
// The min keeps the byte total from wrapping below zero. A second dispose finds no live store and
// subtracts nothing.
Value dispose(Machine& vm, Value s, std::span<const Value>) {
    if (PixelStore* store = storeOrNull(s)) {
        vm.bitmapBytes -= std::min(vm.bitmapBytes, store->premultiplied().size() * 4);
        store->dispose();
    }
    return Value();
}
Value getVector(Machine& vm, Value s, std::span<const Value> a) {
    const std::vector<std::uint32_t> pixels = self(vm, s).getVector(rectOf(vm, arg(a, 0)));
    // Charges for the Value array to be built, not for the pixels.
    vm.charge(pixels.size() * sizeof(Value));
    std::vector<Value> elements;
    elements.reserve(pixels.size());
    for (const std::uint32_t p : pixels) elements.push_back(Value::number(p));
    Class* vector = vm.builtin("__AS3__.vec.Vector$uint");
    // Makes a Vector.<uint> when that class is installed, otherwise an Array with the same
    // elements.
    Object* out = vector != nullptr ? vm.newObject(vector) : vm.newArray();
    out->elements = std::move(elements);
    return Value::object(out);
}
Value setVector(Machine& vm, Value s, std::span<const Value> a) {
    PixelStore& store = self(vm, s);
    const Value list = arg(a, 1);
    if (!list.isObject()) vm.throwError("TypeError", "Error #2007: Parameter inputVector must be non-null.");
    std::vector<std::uint32_t> values;
    values.reserve(list.o->elements.size());
    // Every element of the input is converted to uint. Whether the count matches the rectangle is
    // checked by the store, whose BitmapError becomes RangeError 1125.
    for (const Value& v : list.o->elements) values.push_back(vm.toUint32(v));
    try {
        store.setVector(rectOf(vm, arg(a, 0)), values);
    } catch (const bitmap::BitmapError&) {
        vm.throwError("RangeError", "Error #1125: The index is out of range.");
    }
    return Value();
}
// The rectangle's pixels as unmultiplied ARGB, four bytes each, most significant first; the
// array's position is left at its end, as after writing them.
Value getPixels(Machine& vm, Value s, std::span<const Value> a) {
    // Each pixel is written most significant byte first. For example, 0x80FF0000 gives the bytes
    // 80 FF 00 00.
    const std::vector<std::uint32_t> pixels = self(vm, s).getVector(rectOf(vm, arg(a, 0)));
    std::vector<std::uint8_t> bytes;
    bytes.reserve(pixels.size() * 4);
    for (const std::uint32_t p : pixels) {
        for (const int shift : {24, 16, 8, 0}) bytes.push_back(static_cast<std::uint8_t>(p >> shift));
    }
    const Value out = newByteArray(vm, std::move(bytes));
    ByteArrayData* data = byteArrayOf(out);
    // The position is set to the end so the array reads as just written.
    data->position = static_cast<std::uint32_t>(data->bytes.size());
    return out;
}
// Reads ARGB pixels from the array's position into the rectangle, row by row; when the array
// runs out the pixels read so far stay set and EOFError is thrown.
Value setPixels(Machine& vm, Value s, std::span<const Value> a) {
    PixelStore& store = self(vm, s);
    // byteArrayOf gives null for anything that is not a ByteArray, and that case is reported as a
    // null parameter.
    ByteArrayData* data = byteArrayOf(arg(a, 1));
    if (data == nullptr) vm.throwError("TypeError", "Error #2007: Parameter inputByteArray must be non-null.");
    const auto rect = rectOf(vm, arg(a, 0));
    // Starts from the current pixels so positions beyond the input keep their present values when
    // setVector writes the whole rectangle back.
    std::vector<std::uint32_t> values = store.getVector(rect);
    // Counts only whole four-byte pixels left after the position. For example, a 2×2 rectangle
    // with 10 bytes left reads 2 pixels and advances the position by 8.
    const std::size_t available = data->position < data->bytes.size() ? (data->bytes.size() - data->position) / 4 : 0;
    const std::size_t count = std::min(values.size(), available);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* b = data->bytes.data() + data->position + i * 4;
        values[i] = std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
    }
    data->position += static_cast<std::uint32_t>(count * 4);
    try {
        store.setVector(rect, values);
    } catch (const bitmap::BitmapError&) {
        vm.throwError("RangeError", "Error #1125: The index is out of range.");
    }
    // The EOF error comes after the pixels that were read have been written and the position has
    // moved.
    if (count < values.size()) throwCoded(vm, "flash.errors.EOFError", 2030, "Error #2030: End of file was encountered.");
    return Value();
}
// lock and unlock both do nothing here; changes reach the store immediately.
Value lock(Machine&, Value, std::span<const Value>) { return Value(); }

// Getter returning a fixed integer, used for the BitmapDataChannel bit values.
template <int N>
Value constant(Machine&, Value, std::span<const Value>) {
    return Value::integer(N);
}
Value snapNever(Machine& vm, Value, std::span<const Value>) { return vm.str("never"); }
Value snapAlways(Machine& vm, Value, std::span<const Value>) { return vm.str("always"); }
Value snapAuto(Machine& vm, Value, std::span<const Value>) { return vm.str("auto"); }

// Self is validated first, so a disposed target still throws even when there is no painter. Only
// the first six arguments are read, which is why drawWithQuality can share this function.
Value draw(Machine& vm, Value s, std::span<const Value> a) {
    PixelStore& store = self(vm, s);
    if (vm.bitmapPainter == nullptr) return Value();
    bitmap::DrawOptions options;
    options.matrix = matrixOf(vm, arg(a, 1));
    options.color = colorTransformOf(vm, arg(a, 2));
    options.blend = blendOf(vm, arg(a, 3));
    // Only an object sets a clip rectangle; null or undefined leaves the clip unset.
    if (arg(a, 4).isObject()) options.clip = rectOf(vm, arg(a, 4));
    options.smoothing = given(a, 5) && vm.toNumber(arg(a, 5)) != 0;
    // The cost is four times the destination's area, whatever the source's size.
    charge(vm, area(store.rect()) * 4);
    // A BitmapData source is tried first, then a display object through the hook
    // installBitmapClasses sets. Any other source draws nothing and raises no error.
    if (const PixelStore* other = storeOrNull(arg(a, 0))) {
        vm.bitmapPainter->drawStore(store, *other, options);
    } else if (const DisplayObject* node = vm.displayNodeOf ? vm.displayNodeOf(arg(a, 0)) : nullptr) {
        vm.bitmapPainter->drawObject(store, *node, options);
    }
    return Value();
}

// DisplacementMapFilter's fields as the pixel store takes them.
std::optional<PixelStore::Displacement> displacementOf(Machine& vm, Value v) {
    // Recognises DisplacementMapFilter and its script subclasses only. Every other value returns
    // nullopt so applyFilter falls through to filterOf.
    if (!v.isObject()) return std::nullopt;
    const Class* c = v.o->cls;
    while (c != nullptr && c->name != "flash.filters.DisplacementMapFilter") c = c->base;
    if (c == nullptr) return std::nullopt;
    PixelStore::Displacement d;
    // A null or disposed mapBitmap leaves the map pointer null.
    d.map = storeOrNull(vm.getPublic(v, "mapBitmap"));
    // mapPoint is set only from an object; otherwise the Displacement's default stays.
    if (const Value at = vm.getPublic(v, "mapPoint"); at.isObject()) d.mapPoint = pointOf(vm, at);
    d.componentX = vm.toUint32(vm.getPublic(v, "componentX"));
    d.componentY = vm.toUint32(vm.getPublic(v, "componentY"));
    d.scaleX = field(vm, v, "scaleX", 0);
    d.scaleY = field(vm, v, "scaleY", 0);
    const Value mode = vm.getPublic(v, "mode");
    // A null mode means "wrap". An unrecognised name also ends on Wrap through the final branch of
    // the chain below.
    const std::string m = mode.isNullish() ? "wrap" : vm.toString(mode);
    d.mode = m == "clamp"    ? PixelStore::DisplaceMode::Clamp
             : m == "ignore" ? PixelStore::DisplaceMode::Ignore
             : m == "color"  ? PixelStore::DisplaceMode::Color
                             : PixelStore::DisplaceMode::Wrap;
    const double alpha = std::clamp(field(vm, v, "alpha", 0), 0.0, 1.0);
    // Packs the colour's low 24 bits under an alpha clamped to 0..1 and rounded to 0..255. For
    // example, color 0x123456 with alpha 0.5 gives 0x80123456.
    d.colorArgb = (vm.toUint32(vm.getPublic(v, "color")) & 0xFFFFFF) | (static_cast<std::uint32_t>(std::lround(alpha * 255)) << 24);
    return d;
}

Value applyFilter(Machine& vm, Value s, std::span<const Value> a) {
    PixelStore& store = self(vm, s);
    const PixelStore& src = sourceOf(vm, arg(a, 0));
    // Displacement is done by the store itself at four times the clipped area. It needs no
    // painter.
    if (const auto displacement = displacementOf(vm, arg(a, 3))) {
        const IntRect r = rectOf(vm, arg(a, 1));
        charge(vm, area(r.intersect(src.rect())) * 4);
        store.displace(src, r, pointOf(vm, arg(a, 2)), *displacement);
        return Value();
    }
    // filterOf returns nullopt for non-filter objects as well as null, so either case raises the
    // null-parameter TypeError.
    const std::optional<swf::Filter> filter = filterOf(vm, arg(a, 3));
    if (!filter) vm.throwError("TypeError", "Error #2007: Parameter filter must be non-null.");
    const IntRect r = rectOf(vm, arg(a, 1));
    // The cost is paid even when no painter is present, in which case the destination is left
    // unchanged.
    charge(vm, area(r.intersect(src.rect())) * 8);
    if (vm.bitmapPainter != nullptr) {
        vm.bitmapPainter->applyFilter(store, src, r, pointOf(vm, arg(a, 2)), *filter);
    }
    return Value();
}

Value generateFilterRect(Machine& vm, Value s, std::span<const Value> a) {
    // Called only to reject a disposed or non-BitmapData receiver.
    self(vm, s);
    const IntRect r = rectOf(vm, arg(a, 0));
    const std::optional<swf::Filter> filter = filterOf(vm, arg(a, 1));
    // Without a recognised filter or a painter, the source rectangle comes back unchanged as a new
    // Rectangle.
    if (!filter || vm.bitmapPainter == nullptr) return rectangleValue(vm, r);
    return rectangleValue(vm, vm.bitmapPainter->filterRect(r, *filter));
}

// The filters: public properties set from the constructor's arguments, as their defaults say.
struct FilterParam {
    // Public property name. Its position in params is the constructor argument position.
    const char* name;
    double fallback;  // NaN: none (an array, or a text)
};

// params keeps constructor order, which filterClone relies on when it passes the current values
// back as arguments.
struct FilterClass {
    const char* name;
    std::vector<FilterParam> params;
};

// Built once on first use. Names are short and get the flash.filters. prefix where classes are
// defined and matched.
const std::vector<FilterClass>& filterClasses() {
    constexpr double none = std::numeric_limits<double>::quiet_NaN();
    static const std::vector<FilterClass> kClasses = {
        {"BlurFilter", {{"blurX", 4}, {"blurY", 4}, {"quality", 1}}},
        {"DropShadowFilter",
         {{"distance", 4}, {"angle", 45}, {"color", 0}, {"alpha", 1}, {"blurX", 4}, {"blurY", 4}, {"strength", 1},
          {"quality", 1}, {"inner", 0}, {"knockout", 0}, {"hideObject", 0}}},
        {"GlowFilter",
         {{"color", 0xFF0000}, {"alpha", 1}, {"blurX", 6}, {"blurY", 6}, {"strength", 2}, {"quality", 1}, {"inner", 0},
          {"knockout", 0}}},
        {"BevelFilter",
         {{"distance", 4}, {"angle", 45}, {"highlightColor", 0xFFFFFF}, {"highlightAlpha", 1}, {"shadowColor", 0},
          {"shadowAlpha", 1}, {"blurX", 4}, {"blurY", 4}, {"strength", 1}, {"quality", 1}, {"type", none},
          {"knockout", 0}}},
        {"GradientGlowFilter",
         {{"distance", 4}, {"angle", 45}, {"colors", none}, {"alphas", none}, {"ratios", none}, {"blurX", 4},
          {"blurY", 4}, {"strength", 1}, {"quality", 1}, {"type", none}, {"knockout", 0}}},
        {"GradientBevelFilter",
         {{"distance", 4}, {"angle", 45}, {"colors", none}, {"alphas", none}, {"ratios", none}, {"blurX", 4},
          {"blurY", 4}, {"strength", 1}, {"quality", 1}, {"type", none}, {"knockout", 0}}},
        {"ColorMatrixFilter", {{"matrix", none}}},
        {"ConvolutionFilter",
         {{"matrixX", 0}, {"matrixY", 0}, {"matrix", none}, {"divisor", 1}, {"bias", 0}, {"preserveAlpha", 1},
          {"clamp", 1}, {"color", 0}, {"alpha", 0}}},
        {"DisplacementMapFilter",
         {{"mapBitmap", none}, {"mapPoint", none}, {"componentX", 0}, {"componentY", 0}, {"scaleX", 0},
          {"scaleY", 0}, {"mode", none}, {"color", 0}, {"alpha", 0}}},
    };
    return kClasses;
}

// Walks the class chain, so a script subclass of GlowFilter resolves to GlowFilter's table entry.
// The nearest listed class wins.
const FilterClass* filterClassOf(const Class* cls) {
    for (; cls != nullptr; cls = cls->base) {
        for (const FilterClass& f : filterClasses()) {
            if (cls->name == std::string("flash.filters.") + f.name) return &f;
        }
    }
    return nullptr;
}

// These parameters store a Boolean rather than their numeric fallback.
bool isFlag(std::string_view name) {
    return name == "inner" || name == "knockout" || name == "hideObject" || name == "preserveAlpha" || name == "clamp";
}

// Assigns the i-th argument to the i-th parameter. Undefined arguments take the default: "type"
// becomes "inner", NaN fallbacks become null, flags become Booleans and the rest become numbers.
// An explicit null is kept as is. For example, new GlowFilter(0x00FF00) leaves alpha 1, blurX 6
// and strength 2.
Value filterInitAny(Machine& vm, Value self, std::span<const Value> args) {
    const FilterClass* f = filterClassOf(self.o->cls);
    if (f == nullptr) return Value();
    for (std::size_t i = 0; i < f->params.size(); ++i) {
        const FilterParam& p = f->params[i];
        Value v = arg(args, i);
        if (v.isUndefined()) {
            if (std::string_view(p.name) == "type") {
                v = vm.str("inner");
            } else if (std::isnan(p.fallback)) {
                v = Value::null();
            } else if (isFlag(p.name)) {
                v = Value::boolean(p.fallback != 0);
            } else {
                v = Value::number(p.fallback);
            }
        }
        vm.setPublic(self, p.name, v);
    }
    return Value();
}

// Reads the current property values and constructs the same class with them. For a class not in
// the table, such as a bare BitmapFilter, it constructs with no arguments.
Value filterClone(Machine& vm, Value self, std::span<const Value>) {
    const FilterClass* f = filterClassOf(self.o->cls);
    std::vector<Value> args;
    if (f != nullptr) {
        for (const FilterParam& p : f->params) args.push_back(vm.getPublic(self, p.name));
    }
    return vm.construct(Value::object(self.o->cls->object), args);
}

// Takes the low 24 bits as RGB and scales alpha clamped to 0..1. For example, alpha 0.5 gives 128.
swf::Rgba rgbaOf(std::uint32_t rgb, double alpha) {
    return {static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8), static_cast<std::uint8_t>(rgb),
            static_cast<std::uint8_t>(std::lround(std::clamp(alpha, 0.0, 1.0) * 255))};
}

// Reads at most `most` elements. A non-object yields an empty vector, and NaN elements are kept
// for callers to screen.
std::vector<double> numbersOf(Machine& vm, Value list, std::size_t most) {
    std::vector<double> out;
    if (!list.isObject()) return out;
    for (std::size_t i = 0; i < std::min(list.o->elements.size(), most); ++i) out.push_back(vm.toNumber(list.o->elements[i]));
    return out;
}



// flash.display.Bitmap: a display node showing the pixels of its BitmapData.
const std::string* keptName(Machine& vm) { return vm.intern("bitmapData"); }

// Only "always" and "never" are recognised; null and any other text mean Auto.
bitmap::PixelSnapping snappingOf(Machine& vm, Value v) {
    if (v.isNullish()) return bitmap::PixelSnapping::Auto;
    const std::string name = vm.toString(v);
    return name == "always" ? bitmap::PixelSnapping::Always
           : name == "never" ? bitmap::PixelSnapping::Never
                             : bitmap::PixelSnapping::Auto;
}

// The value is stored in kept so the getter hands back the same object. Existing snapping and
// smoothing survive the swap. pixelStoreOf gives null for a non-BitmapData value, which leaves a
// view with no pixels.
void showData(Machine& vm, display::DisplayNode& node, Value data) {
    node.kept[keptName(vm)] = data;
    bitmap::BitmapView view = node.bitmap.value_or(bitmap::BitmapView{});
    view.pixels = pixelStoreOf(data);
    node.bitmap = view;
}

Value bitmapInit(Machine& vm, Value self, std::span<const Value> args) {
    // The display node is created if missing, and the linked-class lookup below runs only when
    // none was assigned by a timeline.
    display::DisplayNode& node = display::ensureNode<display::DisplayNode>(vm, self);
    const swf::Movie* movie = display::world(vm).movie;
    if (node.character == nullptr && movie != nullptr && self.isObject()) {
        // `new` of a class linked to a picture shows that picture.
        if (const auto id = display::linkedCharacter(vm, self.o->cls)) {
            node.characterId = *id;
            node.character = movie->find(*id);
        }
    }
    // The view is set before the data so snapping and smoothing come from the arguments even when
    // the data branch below replaces the pixels.
    bitmap::BitmapView view;
    view.snapping = snappingOf(vm, arg(args, 1));
    view.smoothing = toBoolean(arg(args, 2));
    node.bitmap = view;
    const Value data = arg(args, 0);
    if (data.isObject()) {
        showData(vm, node, data);
    } else if (node.character != nullptr) {
        // Placed by a timeline or linked to a picture (a subclass passing null on, as embedded
        // assets do): the embedded picture shows until a script asks for its data.
        node.bitmap.reset();
    } else if (given(args, 0)) {
        // An explicit null with no embedded picture is kept, so the getter returns null rather
        // than lazily making data.
        showData(vm, node, data);
    }
    return Value();
}

display::DisplayNode& bitmapNode(Machine& vm, Value self) {
    display::DisplayNode* node = display::nodeOf(vm, self);
    // Any object without a display node is rejected as not a Bitmap.
    if (node == nullptr) vm.throwError("TypeError", "Error #1034: Type Coercion failed: not a Bitmap.");
    return *node;
}

Value getBitmapData(Machine& vm, Value self, std::span<const Value>) {
    display::DisplayNode& node = bitmapNode(vm, self);
    // Data kept by the constructor or setter, including an explicit null, is returned as stored.
    if (const auto found = node.kept.find(keptName(vm)); found != node.kept.end()) return found->second;
    // A picture a timeline placed: its pixels as a BitmapData from now on.
    const auto* picture = node.character != nullptr ? std::get_if<std::shared_ptr<const codecs::Bitmap>>(node.character) : nullptr;
    // A character that is not a bitmap, a null picture or one too large to store all give null.
    if (picture == nullptr || !*picture || !PixelStore::validSize((*picture)->width, (*picture)->height)) return Value::null();
    const Value data = wrap(vm, std::make_shared<PixelStore>((*picture)->width, (*picture)->height, true, (*picture)->pixels));
    // Caching through showData makes later calls return the same object and switches the node from
    // its embedded picture to the new store.
    showData(vm, node, data);
    return data;
}
Value setBitmapData(Machine& vm, Value self, std::span<const Value> a) {
    showData(vm, bitmapNode(vm, self), arg(a, 0));
    return Value();
}
Value getSmoothing(Machine& vm, Value self, std::span<const Value>) {
    const display::DisplayNode& node = bitmapNode(vm, self);
    // An embedded picture not yet converted has no view and so reports false.
    return Value::boolean(node.bitmap && node.bitmap->smoothing);
}
Value setSmoothing(Machine& vm, Value self, std::span<const Value> a) {
    display::DisplayNode& node = bitmapNode(vm, self);
    // Converts an embedded picture first so the flag has a view to live on. Without any picture
    // the setting is dropped.
    if (!node.bitmap) getBitmapData(vm, self, {});
    if (node.bitmap) node.bitmap->smoothing = toBoolean(arg(a, 0));
    return Value();
}
Value getPixelSnapping(Machine& vm, Value self, std::span<const Value>) {
    const display::DisplayNode& node = bitmapNode(vm, self);
    const bitmap::PixelSnapping s = node.bitmap ? node.bitmap->snapping : bitmap::PixelSnapping::Auto;
    return vm.str(s == bitmap::PixelSnapping::Always ? "always" : s == bitmap::PixelSnapping::Never ? "never" : "auto");
}
Value setPixelSnapping(Machine& vm, Value self, std::span<const Value> a) {
    display::DisplayNode& node = bitmapNode(vm, self);
    // The same lazy conversion as setSmoothing, so snapping is kept only when a view exists.
    if (!node.bitmap) getBitmapData(vm, self, {});
    if (node.bitmap) node.bitmap->snapping = snappingOf(vm, arg(a, 0));
    return Value();
}

// DisplayObject.filters: the array is kept for scripts to read back, and its filters (as they
// are when set) become the placement's.
Value getFilters(Machine& vm, display::DisplayNode& node) {
    // Recognised filters are returned as clones so edits to the returned array do not change the
    // kept ones. A DisplacementMapFilter, for which filterOf gives nullopt, is returned as the
    // same object.
    std::vector<Value> copies;
    if (node.filterList.isObject()) {
        for (const Value& f : node.filterList.o->elements) {
            copies.push_back(filterOf(vm, f) ? vm.call(vm.getPublic(f, "clone"), f, {}) : f);
        }
    }
    return Value::object(vm.newArray(std::move(copies)));
}
// Filters are converted now, so later changes to the filter objects take effect only when the
// array is assigned again. A non-object value clears both lists.
void setFilters(Machine& vm, display::DisplayNode& node, Value filters) {
    std::vector<swf::Filter> converted;
    std::vector<Value> kept;
    if (filters.isObject()) {
        for (const Value& f : filters.o->elements) {
            const std::optional<swf::Filter> filter = filterOf(vm, f);
            // A DisplacementMapFilter passes this check and is kept for reading back, but it is
            // not converted, so it adds nothing to the placement's filters. Any other non-filter
            // throws.
            if (!filter && !(f.isObject() && filterClassOf(f.o->cls) != nullptr)) {
                vm.throwError("TypeError", "Error #1034: Type Coercion failed: not a BitmapFilter.");
            }
            if (filter) converted.push_back(*filter);
            kept.push_back(f);
        }
    }
    node.filterList = Value::object(vm.newArray(std::move(kept)));
    node.filters = std::move(converted);
}

}  // namespace

// Reads the filter's properties at call time, so every call reflects the latest assignments.
std::optional<swf::Filter> filterOf(Machine& vm, Value v) {
    if (!v.isObject()) return std::nullopt;
    const FilterClass* f = filterClassOf(v.o->cls);
    if (f == nullptr) return std::nullopt;
    const auto num = [&](std::string_view name, double fallback) { return field(vm, v, name, fallback); };
    const auto flag = [&](std::string_view name) {
        const Value x = vm.getPublic(v, name);
        // Booleans are taken directly. Anything else counts as on when its number is nonzero, so
        // undefined (NaN) counts as on.
        return x.type == Type::Boolean ? x.b : vm.toNumber(x) != 0;
    };
    // Quality becomes a pass count clamped to 0..15.
    const auto passes = [&] { return std::clamp(whole(num("quality", 1)), 0, 15); };
    // Blur and strength are clamped to 0..255. The angle is converted from degrees to radians, so
    // 45 becomes about 0.785.
    const auto shadow = [&](swf::ShadowFields& s, bool hasDistance) {
        s.blurX = std::clamp(num("blurX", 0), 0.0, 255.0);
        s.blurY = std::clamp(num("blurY", 0), 0.0, 255.0);
        s.strength = std::clamp(num("strength", 1), 0.0, 255.0);
        s.passes = passes();
        s.knockout = flag("knockout");
        if (hasDistance) {
            s.distance = num("distance", 0);
            s.angle = num("angle", 0) * std::numbers::pi / 180;
        }
    };
    // "inner" sets inner and "full" sets onTop. Any other type, such as "outer", leaves both
    // false.
    const auto typeFlags = [&](swf::ShadowFields& s) {
        const std::string type = vm.toString(vm.getPublic(v, "type"));
        s.inner = type == "inner";
        s.onTop = type == "full";
    };
    const std::string_view name = f->name;
    if (name == "BlurFilter") {
        return swf::BlurFilter{std::clamp(num("blurX", 0), 0.0, 255.0), std::clamp(num("blurY", 0), 0.0, 255.0), passes()};
    }
    if (name == "DropShadowFilter") {
        swf::DropShadowFilter d;
        shadow(d, true);
        d.inner = flag("inner");
        d.hideObject = flag("hideObject");
        d.color = rgbaOf(vm.toUint32(vm.getPublic(v, "color")), num("alpha", 1));
        return d;
    }
    if (name == "GlowFilter") {
        swf::GlowFilter g;
        shadow(g, false);
        g.inner = flag("inner");
        g.color = rgbaOf(vm.toUint32(vm.getPublic(v, "color")), num("alpha", 1));
        return g;
    }
    if (name == "BevelFilter") {
        swf::BevelFilter b;
        shadow(b, true);
        typeFlags(b);
        b.highlightColor = rgbaOf(vm.toUint32(vm.getPublic(v, "highlightColor")), num("highlightAlpha", 1));
        b.shadowColor = rgbaOf(vm.toUint32(vm.getPublic(v, "shadowColor")), num("shadowAlpha", 1));
        return b;
    }
    if (name == "GradientGlowFilter" || name == "GradientBevelFilter") {
        swf::ShadowFields s;
        shadow(s, true);
        typeFlags(s);
        const std::vector<double> colors = numbersOf(vm, vm.getPublic(v, "colors"), 16);
        const std::vector<double> alphas = numbersOf(vm, vm.getPublic(v, "alphas"), 16);
        const std::vector<double> ratios = numbersOf(vm, vm.getPublic(v, "ratios"), 16);
        std::vector<swf::GradientEntry> gradient;
        // The gradient is as long as the shortest of the three lists, and at most 16 entries,
        // since each list is capped there.
        for (std::size_t i = 0; i < std::min({colors.size(), alphas.size(), ratios.size()}); ++i) {
            // Ratios that are NaN or infinite become 0; the rest are clamped to 0..255 before
            // narrowing to a byte.
            gradient.push_back({rgbaOf(numberToUint32(colors[i]), alphas[i]),
                                static_cast<std::uint8_t>(std::clamp(std::isfinite(ratios[i]) ? ratios[i] : 0.0, 0.0, 255.0))});
        }
        if (name == "GradientGlowFilter") {
            swf::GradientGlowFilter g;
            static_cast<swf::ShadowFields&>(g) = s;
            g.gradient = std::move(gradient);
            return g;
        }
        swf::GradientBevelFilter g;
        static_cast<swf::ShadowFields&>(g) = s;
        g.gradient = std::move(gradient);
        return g;
    }
    if (name == "ColorMatrixFilter") {
        swf::ColorMatrixFilter c;
        const std::vector<double> m = numbersOf(vm, vm.getPublic(v, "matrix"), 20);
        // Missing or non-finite entries fall back to the identity matrix. In a 4×5 row-major
        // matrix the diagonal sits at r×6, which gives indices 0, 6, 12 and 18, hence the i % 6
        // test.
        for (std::size_t i = 0; i < 20; ++i) {
            c.matrix[i] = i < m.size() && std::isfinite(m[i]) ? m[i] : ((i % 6 == 0 && i < 20) ? 1.0 : 0.0);
        }
        return c;
    }
    if (name == "DisplacementMapFilter") return std::nullopt;  // BitmapData.applyFilter moves the pixels itself
    // Every other class in the table has been handled above, so only ConvolutionFilter reaches
    // this point.
    swf::ConvolutionFilter c;
    c.columns = std::clamp(whole(num("matrixX", 0)), 0, 15);
    c.rows = std::clamp(whole(num("matrixY", 0)), 0, 15);
    // The kernel is trimmed to columns×rows entries and then padded with zeros. For example, a 3×3
    // filter given 4 numbers gets 5 zeros.
    c.matrix = numbersOf(vm, vm.getPublic(v, "matrix"), static_cast<std::size_t>(c.columns * c.rows));
    c.matrix.resize(static_cast<std::size_t>(c.columns * c.rows), 0.0);
    c.divisor = num("divisor", 1);
    c.bias = num("bias", 0);
    c.preserveAlpha = flag("preserveAlpha");
    c.clamp = flag("clamp");
    // Unlike the other filters, alpha defaults to 0 here.
    c.defaultColor = rgbaOf(vm.toUint32(vm.getPublic(v, "color")), num("alpha", 0));
    return c;
}

// Returns the owning pointer shared with the BitmapData object, or null for disposed or
// non-BitmapData values.
std::shared_ptr<PixelStore> pixelStoreOf(Value v) {
    if (!v.isObject() || !v.o->native || storeOrNull(v) == nullptr) return nullptr;
    return static_cast<const Pixels*>(v.o->native.get())->store;
}

// Needs the display world's DisplayObject class to exist, since Bitmap is derived from it below.
void installBitmapClasses(Machine& vm) {
    Class* data = vm.defineClass("flash.display.BitmapData", vm.objectClass(), bitmapDataInit);
    Traits& t = data->instanceTraits;
    vm.defineGetter(t, "width", getWidth);
    vm.defineGetter(t, "height", getHeight);
    vm.defineGetter(t, "transparent", getTransparent);
    vm.defineGetter(t, "rect", getRect);
    // drawWithQuality shares draw and unlock shares lock, so the extra quality argument and any
    // unlock argument are ignored.
    const std::pair<const char*, NativeFn> methods[] = {
        {"applyFilter", applyFilter}, {"clone", clone}, {"colorTransform", colorTransform}, {"compare", compare},
        {"copyChannel", copyChannel}, {"copyPixels", copyPixels}, {"dispose", dispose}, {"draw", draw},
        {"drawWithQuality", draw}, {"fillRect", fillRect}, {"floodFill", floodFill},
        {"generateFilterRect", generateFilterRect}, {"getColorBoundsRect", getColorBoundsRect},
        {"getPixel", getPixel}, {"getPixel32", getPixel32}, {"getPixels", getPixels}, {"getVector", getVector}, {"hitTest", hitTest},
        {"lock", lock}, {"merge", merge}, {"noise", noise}, {"paletteMap", paletteMap},
        {"perlinNoise", perlinNoise}, {"pixelDissolve", pixelDissolve}, {"scroll", scroll},
        {"setPixel", setPixel}, {"setPixel32", setPixel32}, {"setPixels", setPixels}, {"setVector", setVector}, {"threshold", threshold},
        {"unlock", lock},
    };
    for (const auto& [name, fn] : methods) vm.defineMethod(t, name, fn);

    // Exposes the channel bits 1, 2, 4 and 8 as class getters, which copyChannel, noise and
    // perlinNoise take as masks.
    Class* channel = vm.defineClass("flash.display.BitmapDataChannel", vm.objectClass(), nullptr);
    vm.defineGetter(channel->classTraits, "RED", constant<1>);
    vm.defineGetter(channel->classTraits, "GREEN", constant<2>);
    vm.defineGetter(channel->classTraits, "BLUE", constant<4>);
    vm.defineGetter(channel->classTraits, "ALPHA", constant<8>);

    Class* snapping = vm.defineClass("flash.display.PixelSnapping", vm.objectClass(), nullptr);
    vm.defineGetter(snapping->classTraits, "NEVER", snapNever);
    vm.defineGetter(snapping->classTraits, "ALWAYS", snapAlways);
    vm.defineGetter(snapping->classTraits, "AUTO", snapAuto);

    display::World& world = display::world(vm);
    Class* shown = vm.defineClass("flash.display.Bitmap", world.classes.displayObject, bitmapInit);
    const std::tuple<const char*, NativeFn, NativeFn> accessors[] = {
        {"bitmapData", getBitmapData, setBitmapData},
        {"smoothing", getSmoothing, setSmoothing},
        {"pixelSnapping", getPixelSnapping, setPixelSnapping},
    };
    for (const auto& [name, get, set] : accessors) {
        vm.defineGetter(shown->instanceTraits, name, get);
        vm.defineSetter(shown->instanceTraits, name, set);
    }
    // The display world calls these hooks to read and write DisplayObject.filters.
    world.filters.get = getFilters;
    world.filters.set = setFilters;
    // The hook captures the machine by reference and is stored on it, so it must not outlive that
    // machine.
    vm.displayNodeOf = [&vm](Value v) -> const DisplayObject* { return display::nodeOf(vm, v); };

    // Each filter class derives directly from BitmapFilter and inherits its clone, which rebuilds
    // the filter from the current property values.
    Class* base = vm.defineClass("flash.filters.BitmapFilter", vm.objectClass(), nullptr);
    vm.defineMethod(base->instanceTraits, "clone", filterClone);
    for (const FilterClass& f : filterClasses()) {
        vm.defineClass(std::string("flash.filters.") + f.name, base, filterInitAny);
    }
}

}  // namespace lumigrab::player::avm2
