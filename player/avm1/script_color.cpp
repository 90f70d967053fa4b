// The Color object: a handle on a clip's colour transform. setRGB paints the clip in one
// colour, setTransform sets multipliers (percent) and offsets (-255..255) one by one,
// getRGB and getTransform read them back.
#include "script_machine.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace lumigrab::player::avm1 {
namespace {

// The transform's channels by the names scripts use: multiplier in percent, then offset.
struct Channel {
    // The name scripts use for the multiplier, in percent (such as "ra"), and for the offset (such
    // as "rb").
    const char* multiplier;
    const char* offset;
    // Member pointers into the transform, so `setTransform` and `getTransform` handle all four
    // channels in one loop.
    double swf::ColorTransform::* mul;
    double swf::ColorTransform::* add;
};
constexpr Channel kChannels[] = {
    {"ra", "rb", &swf::ColorTransform::rMul, &swf::ColorTransform::rAdd},
    {"ga", "gb", &swf::ColorTransform::gMul, &swf::ColorTransform::gAdd},
    {"ba", "bb", &swf::ColorTransform::bMul, &swf::ColorTransform::bAdd},
    {"aa", "ab", &swf::ColorTransform::aMul, &swf::ColorTransform::aAdd},
};

// Players keep a multiplier in 8.8 fixed point and an offset in 16 bits.
double multiplierOf(double percent) { return std::trunc(std::clamp(percent, -32768.0, 32767.0) * 2.56) / 256.0; }
// Offsets are clamped to 16 bits and truncated toward zero: 12.7 becomes 12.
double offsetOf(double value) { return std::trunc(std::clamp(value, -32768.0, 32767.0)); }

// A missing argument reads as undefined.
const Value& argument(const std::vector<Value>& args, std::size_t i) {
    static const Value none = Undefined{};
    return i < args.size() ? args[i] : none;
}

}  // namespace

// Each method gets the target object already resolved; `callColorMethod` does that once per call.
struct ColorMethods {
    // The display object the colour works on, found again at every call.
    static DisplayObject* targetOf(Machine& m, ObjectRef color) {
        // The target kept at construction. A string is looked up as a variable at every call, so a
        // removed or renamed clip leaves the methods doing nothing.
        const Value target = m.s_.objects[color.index].target;
        const Value clip = std::holds_alternative<ClipRef>(target) ? target : m.getVariable(m.toString(target));
        const auto* ref = std::get_if<ClipRef>(&clip);
        if (ref == nullptr) {
            return nullptr;
        }
        const auto found = resolve(m.root_, ref->path);
        return found ? found->object : nullptr;
    }

    static void change(DisplayObject& o, const swf::ColorTransform& to) {
        o.colorTransform = to;
        o.transformedByScript = true;
    }

    static Value setRGB(Machine& m, DisplayObject& o, const std::vector<Value>& args) {
        // 0xFF8000 gives offsets r 255, g 128, b 0. The colour multipliers become zero, so only
        // the given colour shows; alpha is left as it was.
        const auto rgb = static_cast<std::uint32_t>(m.conv_.toInt32(argument(args, 0)));
        swf::ColorTransform t = o.colorTransform;
        t.rMul = t.gMul = t.bMul = 0;
        t.rAdd = (rgb >> 16) & 0xff;
        t.gAdd = (rgb >> 8) & 0xff;
        t.bAdd = rgb & 0xff;
        change(o, t);
        return Undefined{};
    }

    static Value getRGB(Machine&, DisplayObject& o, const std::vector<Value>&) {
        const swf::ColorTransform& t = o.colorTransform;
        // Only the offsets are read, converted through int32 and masked to one byte.
        const auto channel = [](double v) { return static_cast<std::uint32_t>(static_cast<std::int32_t>(v)) & 0xff; };
        return static_cast<double>(channel(t.rAdd) << 16 | channel(t.gAdd) << 8 | channel(t.bAdd));
    }

    // Only the members the object has change.
    static Value setTransform(Machine& m, DisplayObject& o, const std::vector<Value>& args) {
        const Value& from = argument(args, 0);
        if (!std::holds_alternative<ObjectRef>(from)) {
            return Undefined{};
        }
        swf::ColorTransform t = o.colorTransform;
        for (const Channel& c : kChannels) {
            if (const Value v = m.getMember(from, c.multiplier); !std::holds_alternative<Undefined>(v)) {
                // A multiplier of 50 percent becomes trunc(128)/256 = 0.5; 33 becomes 84/256 =
                // 0.328125.
                t.*c.mul = multiplierOf(m.toNumber(v));
            }
            if (const Value v = m.getMember(from, c.offset); !std::holds_alternative<Undefined>(v)) {
                t.*c.add = offsetOf(m.toNumber(v));
            }
        }
        // NaN passes through `std::clamp` and `trunc` unchanged, so any channel that is not finite
        // is set to zero here.
        for (const Channel& c : kChannels) {
            if (!std::isfinite(t.*c.mul)) {
                t.*c.mul = 0;
            }
            if (!std::isfinite(t.*c.add)) {
                t.*c.add = 0;
            }
        }
        change(o, t);
        return Undefined{};
    }

    static Value getTransform(Machine& m, DisplayObject& o, const std::vector<Value>&) {
        const ObjectRef made = m.newObject(ObjectKind::Plain);
        for (const Channel& c : kChannels) {
            // Multipliers are read back in percent: 0.5 gives 50.
            m.setObjectMember(made.index, c.multiplier, o.colorTransform.*c.mul * 100);
            m.setObjectMember(made.index, c.offset, o.colorTransform.*c.add);
        }
        return made;
    }

    using Method = Value (*)(Machine&, DisplayObject&, const std::vector<Value>&);
    // Sorted by name, for a binary search.
    static constexpr std::pair<std::string_view, Method> kMethods[] = {
        {"getRGB", &getRGB},
        {"getTransform", &getTransform},
        {"setRGB", &setRGB},
        {"setTransform", &setTransform},
    };
    static_assert(std::ranges::is_sorted(kMethods, {}, &std::pair<std::string_view, Method>::first));
};

// new Color(target): the target is a clip or its path.
Value Machine::newColor(const std::vector<Value>& args) {
    const Value& target = argument(args, 0);
    const auto* text = std::get_if<std::string>(&target);
    const std::size_t bytes = text != nullptr ? text->size() : 0;
    // Only a string target's bytes count against the stored-bytes limit. The check comes before
    // the object is made, and going past the limit stops the script.
    if (s_.storedBytes + bytes > kMaxScriptStoredBytes) {
        throw Halt{};
    }
    const ObjectRef made = newObject(ObjectKind::Color);
    s_.storedBytes += bytes;
    s_.objects[made.index].target = target;
    return made;
}

Value Machine::callColorMethod(ObjectRef color, const std::string& name, const std::vector<Value>& args) {
    // Binary search over the sorted table. An unknown name returns undefined without resolving the
    // target.
    const auto* found = std::ranges::lower_bound(ColorMethods::kMethods, std::string_view(name), {},
                                                 &std::pair<std::string_view, ColorMethods::Method>::first);
    if (found == std::end(ColorMethods::kMethods) || found->first != name) {
        return Undefined{};
    }
    DisplayObject* o = ColorMethods::targetOf(*this, color);
    // A target that is no longer found gives undefined and changes nothing.
    return o != nullptr ? found->second(*this, *o, args) : Value(Undefined{});
}

}  // namespace lumigrab::player::avm1
