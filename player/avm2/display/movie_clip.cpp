// flash.display.MovieClip, FrameLabel and Scene, and the timelines MovieClips play: what a
// frame places and removes becomes script objects of the classes SymbolClass links (or of
// the built-in class for the character's kind), their constructors run as they are placed.
#include "display_classes.h"

#include "swf/ascii_case.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <variant>

namespace lumigrab::player::avm2::display {
namespace {

// Turns SWF timeline tags into display-list changes and exposes them through MovieClip's script
// methods. `instantiate` makes a DisplayNode and script object for a character, using the class
// SymbolClass links or a default class for the character's kind. `construct` then builds the
// node's first frame before running the class constructor, so timeline children exist when that
// constructor runs. `gotoFrame` applies the next frame's tags one by one through `applyTag` and
// `placeNew`, and rebuilds any other target from frame 0 in `jumpTo`, keeping objects whose depth
// and character still match. The script methods read and change the TimelineState that `clip`
// creates on demand; FrameLabel and Scene are value classes built from the labels, with a single
// scene, and `arg` yields undefined for a missing argument.
Value arg(std::span<const Value> args, std::size_t i) { return i < args.size() ? args[i] : Value(); }

// Prefers the node's own movie and falls back to the world's; throws if neither exists.
const swf::Movie& movieOf(Machine& vm, const swf::Movie* own = nullptr) {
    const swf::Movie* m = own != nullptr ? own : world(vm).movie;
    if (m == nullptr) vm.throwError("Error", "no movie is playing");
    return *m;
}

// The built-in class of what a character shows, for characters no class is linked to.
Class* defaultClass(Machine& vm, const swf::Character* ch) {
    const auto& c = world(vm).classes;
    const auto named = [&](const char* name, Class* fallback) {
        Class* found = vm.builtin(name);
        return found != nullptr ? found : fallback;
    };
    // A null character or a Sprite gets MovieClip, and kinds whose class may not be registered
    // fall back to a more general one; for example, EditText becomes InteractiveObject when
    // flash.text.TextField is not defined.
    if (ch == nullptr || std::holds_alternative<swf::Sprite>(*ch)) return c.movieClip;
    if (std::holds_alternative<swf::Shape>(*ch)) return c.shape;
    if (std::holds_alternative<swf::MorphShape>(*ch)) return named("flash.display.MorphShape", c.shape);
    if (std::holds_alternative<swf::Button>(*ch)) return c.simpleButton;
    if (std::holds_alternative<swf::EditText>(*ch)) return named("flash.text.TextField", c.interactiveObject);
    if (std::holds_alternative<swf::StaticText>(*ch)) return named("flash.text.StaticText", c.displayObject);
    if (std::holds_alternative<swf::VideoStream>(*ch)) return named("flash.media.Video", c.displayObject);
    if (std::holds_alternative<std::shared_ptr<const codecs::Bitmap>>(*ch)) return named("flash.display.Bitmap", c.displayObject);
    return c.displayObject;
}

// Sets a named child on its parent, as players do before the parent's constructor runs:
// a declared property or, on a dynamic object, a new one.
void setOnParent(Machine& vm, DisplayNode& parent, DisplayNode& child) {
    // Unnamed children are not set on the parent.
    if (child.name.empty()) return;
    try {
        vm.setPublic(Value::object(parent.script), child.name, Value::object(child.script));
    } catch (const ScriptException&) {
        // A sealed parent without the property: the child is only found by name.
    }
}

// Where a timeline child at `depth` goes: above the timeline children of lower depths.
std::size_t insertionIndex(const DisplayNode& parent, int depth) {
    // Scans every child and returns the slot after the last one with a non-negative depth below
    // `depth`, ignoring negative depths: with depths [1, -1, 5], depth 3 goes at index 1 and depth
    // 7 at index 3.
    std::size_t index = 0;
    for (std::size_t i = 0; i < parent.childCount(); ++i) {
        const int d = parent.child(i)->depth;
        if (d >= 0 && d < depth) index = i + 1;
    }
    return index;
}

// Returns the first child at this depth, or null.
DisplayNode* childAtDepth(const DisplayNode& parent, int depth) {
    for (std::size_t i = 0; i < parent.childCount(); ++i) {
        if (parent.child(i)->depth == depth) return parent.child(i);
    }
    return nullptr;
}

void placeNew(Machine& vm, DisplayNode& parent, int depth, std::uint16_t characterId, const swf::Placement& placement) {
    auto& w = world(vm);
    // Whatever holds the depth is removed first, so a depth holds at most one timeline child.
    if (DisplayNode* old = childAtDepth(parent, depth)) removeChild(vm, *old);
    Object* o = instantiate(vm, characterId, nullptr, parent.movie);
    DisplayNode& child = *nodeOf(vm, Value::object(o));
    static_cast<swf::Placement&>(child) = placement;
    // Unnamed placements get a name from a world-wide counter; the third such placement anywhere
    // is named "instance3".
    if (child.name.empty()) child.name = "instance" + std::to_string(++w.instanceCount);
    child.depth = depth;
    child.parent = &parent;
    // Inserted directly into children, so no events fire until the object has been constructed
    // below.
    parent.children.insert(parent.children.begin() + static_cast<std::ptrdiff_t>(insertionIndex(parent, depth)), &child);
    // Set before construct, so the constructors that run afterwards can already reach the child
    // through its property.
    setOnParent(vm, parent, child);
    construct(vm, o);
    // The constructor may have removed or moved the child, in which case no events are sent;
    // "added" is sent with the extra true argument, and "addedToStage" only when the parent is on
    // stage.
    if (child.parent == &parent) {
        sendEvent(vm, child.script, "added", true);
        if (onStage(parent)) {
            sendEvent(vm, child.script, "addedToStage");
        }
    }
}

// A move keeps what scripts set on the object's transform.
void applyMove(DisplayNode& n, const swf::PlaceObject& tag) {
    // Saved so that, once a script has transformed the node, its matrix and colour transform
    // survive the tag while the tag's other fields still apply.
    const swf::Matrix m = n.matrix;
    const swf::ColorTransform c = n.colorTransform;
    swf::apply(tag, n);
    if (n.transformedByScript) {
        n.matrix = m;
        n.colorTransform = c;
    }
}

void applyTag(Machine& vm, DisplayNode& clip, const swf::DisplayTag& tag) {
    if (const auto* p = std::get_if<swf::PlaceObject>(&tag)) {
        DisplayNode* existing = childAtDepth(clip, p->depth);
        // A new depth or a non-move tag places a new object; one without a character id does
        // nothing.
        if (existing == nullptr || !p->move) {
            if (p->characterId) placeNew(vm, clip, p->depth, *p->characterId, swf::placementOf(*p));
            return;
        }
        // On a move that changes the character, a shape or morph shape replacing another keeps the
        // same node and only swaps the character; any other change replaces the object.
        if (p->characterId && *p->characterId != existing->characterId) {
            const swf::Character* ch = movieOf(vm, clip.movie).find(*p->characterId);
            const bool shapes = ch != nullptr && existing->character != nullptr &&
                                (std::holds_alternative<swf::Shape>(*ch) || std::holds_alternative<swf::MorphShape>(*ch)) &&
                                (std::holds_alternative<swf::Shape>(*existing->character) ||
                                 std::holds_alternative<swf::MorphShape>(*existing->character));
            if (shapes) {
                existing->characterId = *p->characterId;
                existing->character = ch;
            } else {
                // The new object starts from the old placement with the tag merged over it, so
                // fields the tag omits carry over.
                swf::Placement kept = *existing;
                swf::apply(*p, kept);
                placeNew(vm, clip, p->depth, *p->characterId, kept);
                return;
            }
        }
        applyMove(*existing, *p);
    } else if (DisplayNode* gone = childAtDepth(clip, std::get<swf::RemoveObject>(tag).depth)) {
        removeChild(vm, *gone);
    }
}

void enterFrame(TimelineState& t, int frame) {
    t.frame = frame;
    // Every frame change goes through here so scriptDoneFor is reset to -1 together with the
    // frame.
    t.scriptDoneFor = -1;
}

// The frame's state rebuilt from the first frame: what a jump shows. Objects still at the
// same depth with the same character stay (and keep what scripts did to them).
void jumpTo(Machine& vm, DisplayNode& clip, int target) {
    TimelineState& t = *clip.timeline;
    struct Wanted {
        std::uint16_t characterId = 0;
        swf::Placement placement;
    };
    // Depth to character and placement, replayed from frame 0 to the target with the same rules as
    // applyTag: a new depth or a non-move tag replaces, a move merges.
    std::map<int, Wanted> wanted;
    for (int f = 0; f <= target; ++f) {
        for (const swf::DisplayTag& tag : t.timeline->frames[static_cast<std::size_t>(f)].tags) {
            vm.charge(0);
            if (const auto* p = std::get_if<swf::PlaceObject>(&tag)) {
                const auto found = wanted.find(p->depth);
                if (found == wanted.end() || !p->move) {
                    if (p->characterId) wanted[p->depth] = {*p->characterId, swf::placementOf(*p)};
                } else {
                    if (p->characterId) found->second.characterId = *p->characterId;
                    swf::apply(*p, found->second.placement);
                }
            } else {
                wanted.erase(std::get<swf::RemoveObject>(tag).depth);
            }
        }
    }
    // The frame is set before any rebuild, so constructors run by placeNew below see the target
    // frame.
    enterFrame(t, target);
    // Collected first because removeChild changes the child list; script-added children (negative
    // depth) are left alone.
    std::vector<DisplayNode*> timelineChildren;
    for (std::size_t i = 0; i < clip.childCount(); ++i) {
        if (clip.child(i)->depth >= 0) timelineChildren.push_back(clip.child(i));
    }
    for (DisplayNode* c : timelineChildren) {
        const auto found = wanted.find(c->depth);
        // A different character at the depth drops the object; the final loop places a new one.
        if (found == wanted.end() || found->second.characterId != c->characterId) {
            removeChild(vm, *c);
            continue;
        }
        const swf::Matrix m = c->matrix;
        const swf::ColorTransform ct = c->colorTransform;
        // The name is kept across the placement copy so the surviving object stays reachable under
        // its existing name.
        const std::string name = c->name;
        static_cast<swf::Placement&>(*c) = found->second.placement;
        c->name = name;
        if (c->transformedByScript) {
            c->matrix = m;
            c->colorTransform = ct;
        }
        // Erased so the final loop only places depths with no survivor.
        wanted.erase(found);
    }
    // std::map order places new objects in ascending depth.
    for (const auto& [depth, w] : wanted) placeNew(vm, clip, depth, w.characterId, w.placement);
}

}  // namespace

// Takes the first SymbolClass link for the id whose name resolves to a class; links to undefined
// names are skipped and the search continues.
Class* linkedClass(Machine& vm, std::uint16_t characterId, const swf::Movie* movie) {
    if (movie == nullptr) movie = world(vm).movie;
    if (movie == nullptr) return nullptr;
    for (const auto& link : movie->symbolClasses) {
        if (link.characterId != characterId) continue;
        const Value c = vm.definition(link.className);
        if (c.isObject() && c.o->kind == ObjectKind::Class) return c.o->classData;
    }
    return nullptr;
}

// Walks the class and its bases and returns the first linked character, skipping links with
// character id 0: if Foo extends Bar and only Bar is linked to 12, Foo yields 12.
std::optional<std::uint16_t> linkedCharacter(Machine& vm, const Class* cls) {
    const swf::Movie* movie = world(vm).movie;
    if (movie == nullptr) return std::nullopt;
    for (; cls != nullptr; cls = cls->base) {
        for (const auto& link : movie->symbolClasses) {
            if (link.characterId != 0 && link.className == cls->name) return link.characterId;
        }
    }
    return std::nullopt;
}

Object* instantiate(Machine& vm, std::uint16_t characterId, Class* cls, const swf::Movie* own) {
    const swf::Movie& movie = movieOf(vm, own);
    const swf::Character* ch = movie.find(characterId);
    // An explicit class wins over the linked one.
    if (cls == nullptr) cls = linkedClass(vm, characterId, &movie);
    // A picture linked to a BitmapData class is placed as a Bitmap showing it.
    const auto displayable = [&](const Class* c) {
        for (; c != nullptr; c = c->base) {
            if (c == world(vm).classes.displayObject) return true;
        }
        return false;
    };
    // A class with no DisplayObject in its base chain, or no class at all, is replaced by the
    // default for the character's kind.
    if (cls == nullptr || !displayable(cls)) cls = defaultClass(vm, ch);
    auto node = std::make_shared<DisplayNode>();
    node->movie = own;
    node->characterId = characterId;
    node->character = ch;
    if (ch != nullptr) {
        if (const auto* sprite = std::get_if<swf::Sprite>(ch)) {
            node->timeline = std::make_unique<TimelineState>();
            node->timeline->timeline = &sprite->timeline;
            // Frame -1 marks a timeline whose first frame is not built yet; buildFirstFrame checks
            // for it.
            node->timeline->frame = -1;
        }
    }
    DisplayNode& made = *node;
    Object* o = vm.newObject(cls);
    // The node is attached before buildButton runs; the object is not constructed here, since
    // callers run construct.
    link(vm, o, std::move(node));
    if (made.character != nullptr && std::holds_alternative<swf::Button>(*made.character)) buildButton(vm, made);
    return o;
}

void buildFirstFrame(Machine& vm, DisplayNode& n) {
    // The frame < 0 guard makes this run once per node: enterFrame sets frame 0 before the frame-0
    // tags are applied.
    if (n.timeline && n.timeline->frame < 0 && n.timeline->timeline != nullptr) {
        enterFrame(*n.timeline, 0);
        for (const swf::DisplayTag& tag : n.timeline->timeline->frames.front().tags) applyTag(vm, n, tag);
    }
}

void construct(Machine& vm, Object* o) {
    // The first frame is built before the class constructor, so it can see its timeline children.
    if (DisplayNode* n = nodeOf(vm, Value::object(o))) buildFirstFrame(vm, *n);
    Class* cls = o->cls;
    if (cls != nullptr && cls->init) {
        // The class's init is wrapped in a new function object and called with o as this and no
        // arguments.
        Object* f = vm.newFunction(nullptr);
        f->method = cls->init;
        vm.call(Value::object(f), Value::object(o), {});
    }
}

void gotoFrame(Machine& vm, DisplayNode& clip, int frame) {
    if (!clip.timeline || clip.timeline->timeline == nullptr) return;
    TimelineState& t = *clip.timeline;
    // Out-of-range targets are clamped: with 10 frames, 99 becomes 9 and -1 becomes 0.
    frame = std::clamp(frame, 0, t.frameCount() - 1);
    // Going to the current frame changes nothing.
    if (frame == t.frame) return;
    // Only the next frame is applied incrementally; going from frame 2 to 3 applies frame 3's
    // tags, while going to 0 or 7 rebuilds through jumpTo.
    if (frame == t.frame + 1) {
        enterFrame(t, frame);
        for (const swf::DisplayTag& tag : t.timeline->frames[static_cast<std::size_t>(frame)].tags) applyTag(vm, clip, tag);
        return;
    }
    jumpTo(vm, clip, frame);
}

namespace {

DisplayNode& clip(Machine& vm, Value self) {
    DisplayNode* n = nodeOf(vm, self);
    // throwError does not return, so n is non-null below.
    if (n == nullptr) vm.throwError("TypeError", vm.describe(self) + " is not a MovieClip");
    if (!n->timeline) {
        // A node without a timeline gets an empty one, so the getters can read it; its timeline
        // pointer stays null, so gotoFrame returns early for it.
        n->timeline = std::make_unique<TimelineState>();
    }
    return *n;
}

// A frame given as a number from 1 or as a label.
int frameArg(Machine& vm, DisplayNode& n, Value v) {
    if (v.isString()) {
        const TimelineState& t = *n.timeline;
        if (t.timeline != nullptr) {
            // Labels are looked up by the lower-cased name, so matching ignores case.
            const auto found = t.timeline->labels.find(swf::asciiLower(*v.s));
            if (found != t.timeline->labels.end()) return found->second;
        }
        // A string that is not a label may still be a frame number: "3" gives index 2.
        const double d = stringToNumber(*v.s);
        if (std::isnan(d)) vm.throwError("ArgumentError", "Frame label " + *v.s + " not found in scene Scene 1.");
        // Frame numbers are clamped to 1..1e6 before converting to a 0-based index, so 0 and
        // negatives mean the first frame.
        return static_cast<int>(std::clamp(d, 1.0, 1e6)) - 1;
    }
    const double d = vm.toNumber(v);
    // A non-numeric argument yields the current frame, which gotoFrame treats as no change.
    if (std::isnan(d)) return n.timeline->frame;
    return static_cast<int>(std::clamp(d, 1.0, 1e6)) - 1;
}

Value play(Machine& vm, Value s, std::span<const Value>) {
    clip(vm, s).timeline->playing = true;
    return Value();
}
Value stop(Machine& vm, Value s, std::span<const Value>) {
    clip(vm, s).timeline->playing = false;
    return Value();
}
Value gotoAndPlay(Machine& vm, Value s, std::span<const Value> a) {
    auto& n = clip(vm, s);
    // Playing is set before the jump, so scripts run during the jump already see the clip playing.
    n.timeline->playing = true;
    gotoFrame(vm, n, frameArg(vm, n, arg(a, 0)));
    return Value();
}
Value gotoAndStop(Machine& vm, Value s, std::span<const Value> a) {
    auto& n = clip(vm, s);
    n.timeline->playing = false;
    gotoFrame(vm, n, frameArg(vm, n, arg(a, 0)));
    return Value();
}
Value nextFrame(Machine& vm, Value s, std::span<const Value>) {
    auto& n = clip(vm, s);
    n.timeline->playing = false;
    gotoFrame(vm, n, n.timeline->frame + 1);
    return Value();
}
Value prevFrame(Machine& vm, Value s, std::span<const Value>) {
    auto& n = clip(vm, s);
    n.timeline->playing = false;
    gotoFrame(vm, n, n.timeline->frame - 1);
    return Value();
}
Value currentFrame(Machine& vm, Value s, std::span<const Value>) {
    // Reports 1 before the first frame is built (frame -1).
    return Value::integer(std::max(clip(vm, s).timeline->frame, 0) + 1);
}
Value totalFrames(Machine& vm, Value s, std::span<const Value>) { return Value::integer(clip(vm, s).timeline->frameCount()); }
Value isPlaying(Machine& vm, Value s, std::span<const Value>) { return Value::boolean(clip(vm, s).timeline->playing); }

// Labels in frame order.
std::vector<std::pair<int, std::string>> labelsOf(const TimelineState& t) {
    std::vector<std::pair<int, std::string>> out;
    if (t.timeline == nullptr) return out;
    for (const auto& [name, frame] : t.timeline->labels) out.emplace_back(frame, name);
    std::sort(out.begin(), out.end());
    return out;
}
Value currentLabel(Machine& vm, Value s, std::span<const Value>) {
    const auto& t = *clip(vm, s).timeline;
    Value found = Value::null();
    for (const auto& [frame, name] : labelsOf(t)) {
        // Keeps the last label at or before the current frame; null if there is none.
        if (frame <= t.frame) found = vm.str(name);
    }
    return found;
}
Value currentFrameLabel(Machine& vm, Value s, std::span<const Value>) {
    const auto& t = *clip(vm, s).timeline;
    for (const auto& [frame, name] : labelsOf(t)) {
        // Only a label exactly on the current frame counts.
        if (frame == t.frame) return vm.str(name);
    }
    return Value::null();
}
Value makeLabel(Machine& vm, const std::string& name, int frame) {
    // FrameLabel frames are 1-based.
    const Value args[] = {vm.str(name), Value::integer(frame + 1)};
    return vm.construct(Value::object(vm.builtin("flash.display.FrameLabel")->object), args);
}
Value currentLabels(Machine& vm, Value s, std::span<const Value>) {
    std::vector<Value> out;
    for (const auto& [frame, name] : labelsOf(*clip(vm, s).timeline)) out.push_back(makeLabel(vm, name, frame));
    return Value::object(vm.newArray(std::move(out)));
}
Value makeScene(Machine& vm, DisplayNode& n) {
    // The one scene is always "Scene 1", with all labels and the whole frame count.
    const Value args[] = {vm.str("Scene 1"), currentLabels(vm, Value::object(n.script), {}), Value::integer(n.timeline->frameCount())};
    return vm.construct(Value::object(vm.builtin("flash.display.Scene")->object), args);
}
Value currentScene(Machine& vm, Value s, std::span<const Value>) { return makeScene(vm, clip(vm, s)); }
Value scenes(Machine& vm, Value s, std::span<const Value>) {
    std::vector<Value> one{makeScene(vm, clip(vm, s))};
    return Value::object(vm.newArray(std::move(one)));
}
// addFrameScript(frame, function, frame, function ...): frames from 0; null removes.
Value addFrameScript(Machine& vm, Value s, std::span<const Value> a) {
    auto& t = *clip(vm, s).timeline;
    // Arguments are read in pairs, so a trailing unpaired argument is ignored; out-of-range frames
    // are skipped.
    for (std::size_t i = 0; i + 1 < a.size(); i += 2) {
        const int frame = vm.toInt32(a[i]);
        if (frame < 0 || frame >= t.frameCount()) continue;
        if (a[i + 1].isNullish()) {
            t.frameScripts.erase(frame);
        } else {
            t.frameScripts[frame] = a[i + 1];
        }
    }
    return Value();
}
Value nothing(Machine&, Value, std::span<const Value>) { return Value(); }

Value frameLabelInit(Machine& vm, Value s, std::span<const Value> a) {
    if (!s.isObject()) return Value();
    vm.setPublic(s, "name", vm.str(vm.toString(arg(a, 0))));
    vm.setPublic(s, "frame", Value::integer(vm.toInt32(arg(a, 1))));
    return Value();
}
Value sceneInit(Machine& vm, Value s, std::span<const Value> a) {
    if (!s.isObject()) return Value();
    vm.setPublic(s, "name", vm.str(vm.toString(arg(a, 0))));
    // A non-object labels argument becomes an empty array.
    vm.setPublic(s, "labels", arg(a, 1).isObject() ? arg(a, 1) : Value::object(vm.newArray()));
    vm.setPublic(s, "numFrames", Value::integer(vm.toInt32(arg(a, 2))));
    return Value();
}

}  // namespace

void installMovieClip(Machine& vm) {
    auto& c = world(vm).classes;
    // MovieClip extends Sprite and reuses Sprite's native constructor.
    Class* mc = vm.defineClass("flash.display.MovieClip", c.sprite, c.sprite->init.native);
    c.movieClip = mc;
    auto& t = mc->instanceTraits;
    const std::pair<const char*, NativeFn> methods[] = {
        {"play", play}, {"stop", stop}, {"gotoAndPlay", gotoAndPlay}, {"gotoAndStop", gotoAndStop},
        {"nextFrame", nextFrame}, {"prevFrame", prevFrame}, {"nextScene", nothing}, {"prevScene", nothing},
        {"addFrameScript", addFrameScript}};
    for (const auto& [name, fn] : methods) vm.defineMethod(t, name, fn);
    const std::pair<const char*, NativeFn> getters[] = {
        {"currentFrame", currentFrame}, {"totalFrames", totalFrames}, {"framesLoaded", totalFrames},
        {"currentLabel", currentLabel}, {"currentFrameLabel", currentFrameLabel}, {"currentLabels", currentLabels},
        {"currentScene", currentScene}, {"scenes", scenes}, {"isPlaying", isPlaying}};
    for (const auto& [name, fn] : getters) vm.defineGetter(t, name, fn);
    keepProperties(vm, t, {"enabled", "trackAsMenu"});

    // FrameLabel extends EventDispatcher; Scene extends Object.
    Class* label = vm.defineClass("flash.display.FrameLabel", c.eventDispatcher, frameLabelInit);
    (void)label;
    vm.defineClass("flash.display.Scene", vm.objectClass(), sceneInit);
}

}  // namespace lumigrab::player::avm2::display
