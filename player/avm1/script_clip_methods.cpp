// The methods of display objects, found by name: attaching, duplicating and removing sprites,
// depths, the playhead and the drawing methods.
#include "copy_look.h"
#include "player/player_error.h"
#include "script_drawing.h"
#include "script_machine.h"
#include "swf/ascii_case.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <variant>

namespace lumigrab::player::avm1 {
namespace {

// Scripts' depths sit 16384 above the timeline's: depth 0 of attachMovie is 16384 here.
std::optional<std::uint16_t> scriptDepth(double depth) {
    // The depth is truncated before the offset is added, so -1.5 becomes -1 and lands at 16383,
    // and -16384 gives 0, the lowest. A result past 65535 (a script depth above 49151) fails, and
    // so does NaN, because it fails both comparisons; that is why the test is written negated.
    const double d = std::trunc(depth) + 16384;
    if (!(d >= 0 && d <= 65535)) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(d);
}

// A missing argument reads as undefined. The static lives for the whole program, so the returned
// reference is valid however few arguments were passed.
const Value& argument(const std::vector<Value>& args, std::size_t i) {
    static const Value none = Undefined{};
    return i < args.size() ? args[i] : none;
}

}  // namespace

// Each method receives the machine, the path of the clip it was called on and the script's
// arguments. `find` picks one by exact, case-sensitive name.
struct ClipMethods {
    using Method = Value (*)(Machine&, const DisplayPath&, const std::vector<Value>&);

    // attachMovie, createEmptyMovieClip and duplicateMovieClip: a new sprite in `parent`.
    static Value attach(Machine& m, const DisplayPath& parent, std::optional<std::uint16_t> characterId,
                        const Value& name, const Value& depth, const DisplayObject* look = nullptr) {
        const auto clip = resolve(m.root_, parent);
        const std::optional<std::uint16_t> d = scriptDepth(m.toNumber(depth));
        // Only a clip with a timeline can take a child. A parent that fails to resolve or has no
        // timeline gives undefined, and so does a depth `scriptDepth` rejects.
        if (!clip || clip->timeline == nullptr || !d) {
            return Undefined{};
        }
        // The charge grows with the siblings already there: 1 step for up to 63 objects, 2 for 64
        // to 127, and so on.
        m.step(1 + clip->timeline->objects().size() / 64);
        try {
            DisplayObject& made = clip->timeline->attach(characterId, *d, m.toString(name));
            if (look != nullptr) {
                copyLook(made, *look);
            }
        } catch (const PlayerError&) {
            throw Halt{};  // past the budget of objects or nesting: the script ends, the frame draws
        }
        // The new clip is addressed by its parent's path plus its depth, not by its name.
        DisplayPath path = parent;
        path.push_back(*d);
        // An empty clip has no character id, so no class runs. An exported sprite with a
        // registered class has its constructor called on the new clip's reference with no
        // arguments.
        if (characterId) {
            if (const auto found = m.s_.classes.find(*characterId); found != m.s_.classes.end()) {
                // Held by value, so the call does not rely on the map entry staying where it was.
                const FunctionRef constructor = found->second;
                m.call(constructor, ClipRef{path}, {});
            }
        }
        return ClipRef{std::move(path)};
    }

    // Only sprites attach; exported sounds, fonts and the like do not.
    static Value attachMovie(Machine& m, const DisplayPath& path, const std::vector<Value>& args) {
        // A name that is not exported, or an export that is not a sprite, gives undefined and
        // attaches nothing.
        const std::optional<std::uint16_t> id = m.exported(m.toString(argument(args, 0)));
        const swf::Character* c = id ? m.root_.movie().find(*id) : nullptr;
        return c != nullptr && std::holds_alternative<swf::Sprite>(*c)
                   ? attach(m, path, id, argument(args, 1), argument(args, 2))
                   : Value(Undefined{});
    }

    static Value createEmptyMovieClip(Machine& m, const DisplayPath& path, const std::vector<Value>& args) {
        // The name comes first and the depth second. No character id is passed, so no class
        // constructor runs.
        return attach(m, path, std::nullopt, argument(args, 0), argument(args, 1));
    }

    static Value duplicateMovieClip(Machine& m, const DisplayPath& path, const std::vector<Value>& args) {
        // The main timeline cannot be duplicated, and neither can an object without a character.
        if (path.empty()) {
            return Undefined{};
        }
        const auto clip = resolve(m.root_, path);
        if (!clip || clip->object == nullptr || clip->object->character == nullptr) {
            return Undefined{};
        }
        // Copied first: the duplicate may take the original's own depth.
        DisplayObject look;
        copyLook(look, *clip->object);
        // The duplicate goes into the original's parent, under the original's character id, so a
        // registered class constructor runs for it too.
        return attach(m, DisplayPath(path.begin(), path.end() - 1), clip->object->characterId, argument(args, 0),
                      argument(args, 1), &look);
    }

    static Value removeMovieClip(Machine& m, const DisplayPath& path, const std::vector<Value>&) {
        if (path.empty()) {
            return Undefined{};
        }
        // Only objects marked `madeByScript` are removed: those attached, duplicated or moved by
        // `swapDepths`. Objects the timeline placed stay, as does the main timeline.
        if (const auto parent = resolve(m.root_, DisplayPath(path.begin(), path.end() - 1)); parent && parent->list) {
            const auto found = parent->list->find(path.back());
            if (found != parent->list->end() && found->second.madeByScript) {
                parent->list->erase(found);
            }
        }
        return Undefined{};
    }

    // Moves the object at `path` to another depth of its parent, given as a number or as a
    // sibling, whose object takes the old depth. Both leave the timeline's control.
    // setMask(clip): the clip masks this one, and stops masking any other; setMask(null)
    // takes the mask away.
    static Value setMask(Machine& m, const DisplayPath& path, const std::vector<Value>& args) {
        const auto clip = resolve(m.root_, path);
        if (!clip || clip->object == nullptr) {
            return Undefined{};
        }
        // Clears the `isMask` flag on whatever clip this one was masked by until now.
        const auto release = [&m](const std::optional<DisplayPath>& maskPath) {
            if (maskPath) {
                if (const auto old = resolve(m.root_, *maskPath); old && old->object != nullptr) {
                    old->object->isMask = false;
                }
            }
        };
        release(clip->object->maskPath);
        clip->object->maskPath.reset();
        const Value given = argument(args, 0);
        // A string names a variable that holds the clip. Any other value that is not a clip
        // reference (null, undefined, a number) leaves the clip unmasked and still returns true.
        const Value mask = std::holds_alternative<std::string>(given) ? m.getVariable(std::get<std::string>(given)) : given;
        const auto* ref = std::get_if<ClipRef>(&mask);
        // Neither the main timeline nor the clip itself can become the mask.
        const auto maskClip = ref != nullptr && !ref->path.empty() && ref->path != path ? resolve(m.root_, ref->path) : std::nullopt;
        if (!maskClip || maskClip->object == nullptr) {
            return Value(true);
        }
        m.step(1);
        // A mask masks one clip at a time: the one it masked before shows whole again.
        const auto unmask = [&](auto&& self, DisplayList& list) -> void {
            for (auto& [depth, o] : list) {
                if (o.maskPath == ref->path) {
                    o.maskPath.reset();
                }
                if (DisplayList* inner = o.sprite ? &o.sprite->objects() : nullptr) {
                    self(self, *inner);
                }
            }
        };
        // Runs before the new `maskPath` is assigned below; otherwise the walk would clear it
        // again.
        unmask(unmask, m.root_.objects());
        // Either of them that masked the layers above it on its timeline does so no more.
        clip->object->clipDepth = 0;
        maskClip->object->clipDepth = 0;
        clip->object->maskPath = ref->path;
        maskClip->object->isMask = true;
        return Value(true);
    }

    // swapDepths: the target is either a sibling reference or a number in script depths. A sibling
    // must have a path of the same length with the same parent prefix; for example {1, 16385}
    // swapping with {1, 16390} gives to = 16390.
    static Value swapDepths(Machine& m, const DisplayPath& path, const std::vector<Value>& args) {
        if (path.empty()) {
            return Undefined{};
        }
        const Value& target = argument(args, 0);
        const DisplayPath parentPath(path.begin(), path.end() - 1);
        const auto parent = resolve(m.root_, parentPath);
        if (!parent || parent->list == nullptr) {
            return Undefined{};
        }
        std::optional<std::uint16_t> to;
        if (const auto* sibling = std::get_if<ClipRef>(&target)) {
            if (sibling->path.size() == path.size() &&
                std::equal(parentPath.begin(), parentPath.end(), sibling->path.begin())) {
                to = sibling->path.back();
            }
        } else {
            to = scriptDepth(m.toNumber(target));
        }
        DisplayList& list = *parent->list;
        const std::uint16_t from = path.back();
        // Nothing happens when the target is invalid or the same depth, or when the object is no
        // longer in the list.
        if (!to || *to == from || !list.contains(from)) {
            return Undefined{};
        }
        // Both nodes are taken out before either is put back, so neither new key collides. From
        // 16385 to 16390, the mover is re-keyed 16390 and the other object, if any, 16385.
        auto moving = list.extract(from);
        auto other = list.extract(*to);
        moving.key() = *to;
        const auto placed = list.insert(std::move(moving)).position;
        // Marked, so `removeMovieClip` can later remove it.
        placed->second.madeByScript = true;
        DisplayPath at = parentPath;
        at.push_back(*to);
        // The work `rebase` reports for both objects, each given its new path, is charged to the
        // step budget.
        std::size_t work = rebase(placed->second, at);
        if (!other.empty()) {
            other.key() = from;
            const auto back = list.insert(std::move(other)).position;
            back->second.madeByScript = true;
            at.back() = from;
            work += rebase(back->second, at);
        }
        m.step(work);
        return Undefined{};
    }

    static Value beginGradientFill(Machine& m, const DisplayPath& path, const std::vector<Value>& args) {
        const auto clip = resolve(m.root_, path);
        if (!clip || clip->object == nullptr || !clip->object->sprite) {
            return Undefined{};
        }
        // No type ends the fill in force, as beginFill() does; other arguments that make no
        // gradient change nothing.
        const bool noType = args.empty() || std::holds_alternative<Undefined>(args.front());
        const std::optional<swf::FillStyle> fill = noType ? std::nullopt : m.gradientFill(args);
        // A full drawing result stops the script.
        if ((fill || noType) && beginFill(*clip->object, fill) == DrawResult::Full) {
            throw Halt{};
        }
        return Undefined{};
    }

    // The depth above every object of the clip, in scripts' terms; 0 when all sit below it.
    static Value getNextHighestDepth(Machine& m, const DisplayPath& path, const std::vector<Value>&) {
        const auto clip = resolve(m.root_, path);
        if (!clip || clip->list == nullptr || clip->list->empty()) {
            return 0.0;
        }
        // The list's last key is its highest depth. A highest depth of 16390 gives 7. If only
        // timeline depths are present, such as 5, the value goes negative and is raised to 0.
        return std::max(0.0, static_cast<double>(clip->list->rbegin()->first) - 16384 + 1);
    }

    static Value getDepth(Machine&, const DisplayPath& path, const std::vector<Value>&) {
        // Depth 16385 reads as 1. The main timeline has no depth and gives undefined.
        return path.empty() ? Value(Undefined{}) : Value(static_cast<double>(path.back()) - 16384);
    }

    static Value stop(Machine& m, const DisplayPath& path, const std::vector<Value>&) {
        m.control(path, [](TimelinePlayer& t) { t.setPlaying(false); });
        return Undefined{};
    }
    static Value play(Machine& m, const DisplayPath& path, const std::vector<Value>&) {
        m.control(path, [](TimelinePlayer& t) { t.setPlaying(true); });
        return Undefined{};
    }
    template <bool Play>
    static Value gotoAnd(Machine& m, const DisplayPath& path, const std::vector<Value>& args) {
        // A frame number counts from 1 with no bias; a string is tried as a label first.
        m.control(path, [&](TimelinePlayer& t) { m.goToValue(t, argument(args, 0), 0, Play); });
        return Undefined{};
    }
    template <int Step>
    static Value stepFrame(Machine& m, const DisplayPath& path, const std::vector<Value>&) {
        // Steps one frame forward or back and leaves the playhead stopped.
        m.control(path, [&m](TimelinePlayer& t) { m.goTo(t, t.frame() + Step, false); });
        return Undefined{};
    }

    static Value attachBitmap(Machine& m, const DisplayPath& path, const std::vector<Value>& args) {
        return m.attachBitmap(path, args);
    }
    static Value beginBitmapFill(Machine& m, const DisplayPath& path, const std::vector<Value>& args) {
        const auto clip = resolve(m.root_, path);
        if (!clip || clip->object == nullptr || !clip->object->sprite) {
            return Undefined{};
        }
        return m.beginBitmapFill(*clip->object, args);
    }

    // Sorted by name, for a binary search.
    static constexpr std::pair<std::string_view, Method> kMethods[] = {
        {"attachBitmap", &attachBitmap},
        {"attachMovie", &attachMovie},
        {"beginBitmapFill", &beginBitmapFill},
        {"beginGradientFill", &beginGradientFill},
        {"createEmptyMovieClip", &createEmptyMovieClip},
        {"duplicateMovieClip", &duplicateMovieClip},
        {"getDepth", &getDepth},
        {"getNextHighestDepth", &getNextHighestDepth},
        {"gotoAndPlay", &gotoAnd<true>},
        {"gotoAndStop", &gotoAnd<false>},
        {"nextFrame", &stepFrame<1>},
        {"play", &play},
        {"prevFrame", &stepFrame<-1>},
        {"removeMovieClip", &removeMovieClip},
        {"setMask", &setMask},
        {"stop", &stop},
        {"swapDepths", &swapDepths},
    };
    // Keeps `find`'s binary search valid: an entry added out of order fails to compile.
    static_assert(std::ranges::is_sorted(kMethods, {}, &std::pair<std::string_view, Method>::first));

    static Method find(std::string_view name) {
        // `lower_bound` finds the first name not less than the given one; only an exact match
        // returns a method, anything else gives null.
        const auto* found = std::ranges::lower_bound(kMethods, name, {}, &std::pair<std::string_view, Method>::first);
        return found != std::end(kMethods) && found->first == name ? found->second : nullptr;
    }
};

// The drawing methods first, which only sprites have; then the methods every clip has.
Value Machine::callClipMethod(const DisplayPath& path, const std::string& name, const std::vector<Value>& args) {
    const auto clip = resolve(root_, path);
    if (clip && clip->object != nullptr && clip->object->sprite) {
        // The drawing methods get every argument converted to a number.
        std::vector<double> numbers;
        for (const Value& v : args) {
            numbers.push_back(toNumber(v));
        }
        // A name `draw` does not know (`NotDrawing`) falls through to the other methods. `Full`
        // stops the script.
        switch (draw(*clip->object, name, numbers)) {
        case DrawResult::NotDrawing: break;
        case DrawResult::Done: return Undefined{};
        case DrawResult::Full: throw Halt{};
        }
    }
    // A text field's own methods are tried before the clip table, so a field method with the same
    // name wins.
    if (std::optional<Value> result = callFieldMethod(path, name, args)) {
        return std::move(*result);
    }
    if (const ClipMethods::Method method = ClipMethods::find(name)) {
        return method(*this, path, args);
    }
    if (std::optional<Value> loaded = callClipLoadMethod(path, name, args)) {
        return std::move(*loaded);
    }
    return Undefined{};
}

// An exact match is tried first. For movies before version 7, a case-insensitive scan of every
// export follows, charged one step per 64 exports; for example "Ball" finds "ball" only there.
std::optional<std::uint16_t> Machine::exported(const std::string& name) const {
    const auto& exports = root_.movie().exports;
    if (const auto found = exports.find(name); found != exports.end()) {
        return found->second;
    }
    if (s_.version < 7) {
        step(exports.size() / 64);
        for (const auto& [exportName, id] : exports) {
            if (swf::equalsIgnoringCase(exportName, name)) {
                return id;
            }
        }
    }
    return std::nullopt;
}

void Machine::goTo(TimelinePlayer& t, int frame, bool play) {
    // The work `gotoFrame` reports is charged before the play state is set.
    step(t.gotoFrame(frame));
    t.setPlaying(play);
}

// A frame given by value: a number counts from 1 (plus `bias`), a text is a label or a number.
void Machine::goToValue(TimelinePlayer& t, const Value& frame, int bias, bool play) {
    if (const auto* text = std::get_if<std::string>(&frame)) {
        // A string that is not a label falls through and is converted to a number, so "3" still
        // means frame 3.
        if (const auto labelled = t.labelledFrame(*text)) {
            goTo(t, *labelled, play);
            return;
        }
    }
    const double n = toNumber(frame);
    if (std::isfinite(n)) {
        // Frame 3 with bias 0 becomes index 2. The clamp keeps the int conversion in range, and a
        // value that is not finite moves nothing.
        goTo(t, static_cast<int>(std::clamp(n, -1e9, 1e9)) - 1 + bias, play);
    }
}

}  // namespace lumigrab::player::avm1
