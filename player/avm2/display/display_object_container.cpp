// flash.display.DisplayObjectContainer, Sprite and Stage: children by index.
#include "display_classes.h"

#include <algorithm>
#include <limits>
#include <string>
#include <tuple>

namespace lumigrab::player::avm2::display {
namespace {

// A missing argument reads as the default (undefined) Value.
Value arg(std::span<const Value> args, std::size_t i) { return i < args.size() ? args[i] : Value(); }

// Accepts only objects that have a node and are instances of the container class. An object with a
// node that is not a container gets TypeError.
DisplayNode& container(Machine& vm, Value self) {
    DisplayNode* n = nodeOf(vm, self);
    if (n == nullptr || !vm.isInstance(self, world(vm).classes.container)) {
        vm.throwError("TypeError", vm.describe(self) + " is not a display object container");
    }
    return *n;
}

DisplayNode& childArg(Machine& vm, Value v) {
    // null and undefined are rejected before the node lookup, with the message scripts expect for
    // a null child.
    if (v.isNullish()) vm.throwError("TypeError", "Parameter child must be non-null.");
    DisplayNode* n = nodeOf(vm, v);
    if (n == nullptr) vm.throwError("TypeError", vm.describe(v) + " is not a display object");
    return *n;
}

std::size_t indexArg(Machine& vm, Value v, std::size_t limit) {
    const double i = vm.toNumber(v);
    // !(i >= 0) also rejects NaN, and the limit is inclusive. Fractions truncate: 2.7 becomes
    // index 2.
    if (!(i >= 0) || i > static_cast<double>(limit)) vm.throwError("RangeError", "The supplied index is out of bounds.");
    return static_cast<std::size_t>(i);
}

// A linear scan of the children. A node that is not a child of parent raises ArgumentError.
std::size_t indexOf(Machine& vm, const DisplayNode& parent, const DisplayNode& child) {
    for (std::size_t i = 0; i < parent.childCount(); ++i) {
        if (parent.child(i) == &child) return i;
    }
    vm.throwError("ArgumentError", "The supplied DisplayObject must be a child of the caller.");
}

Value addChild(Machine& vm, Value self, std::span<const Value> a) {
    auto& p = container(vm, self);
    auto& c = childArg(vm, arg(a, 0));
    // A child already in p is counted among p's children, so the top slot for it is count - 1. A
    // new child goes at count, after the rest.
    addChildAt(vm, p, c, c.parent == &p ? p.childCount() - 1 : p.childCount());
    return arg(a, 0);
}
Value addChildAtMethod(Machine& vm, Value self, std::span<const Value> a) {
    auto& p = container(vm, self);
    auto& c = childArg(vm, arg(a, 0));
    // The same top-slot rule as addChild bounds the index, so passing that limit places the child
    // last.
    const std::size_t index = indexArg(vm, arg(a, 1), c.parent == &p ? p.childCount() - 1 : p.childCount());
    addChildAt(vm, p, c, index);
    return arg(a, 0);
}
Value removeChildMethod(Machine& vm, Value self, std::span<const Value> a) {
    auto& p = container(vm, self);
    auto& c = childArg(vm, arg(a, 0));
    // Called only to raise ArgumentError when c is not a child of p.
    indexOf(vm, p, c);
    removeChild(vm, c);
    return arg(a, 0);
}
Value removeChildAtMethod(Machine& vm, Value self, std::span<const Value> a) {
    auto& p = container(vm, self);
    // With no children no index is valid, and count - 1 would wrap around the unsigned size.
    if (p.childCount() == 0) vm.throwError("RangeError", "The supplied index is out of bounds.");
    DisplayNode* c = p.child(indexArg(vm, arg(a, 0), p.childCount() - 1));
    removeChild(vm, *c);
    return Value::object(c->script);
}
Value removeChildren(Machine& vm, Value self, std::span<const Value> a) {
    auto& p = container(vm, self);
    // An empty container does nothing, whatever the arguments.
    if (p.childCount() == 0) return Value();
    const std::size_t last = p.childCount() - 1;
    const std::size_t from = a.empty() ? 0 : indexArg(vm, a[0], last);
    // A missing end index means through the last child.
    const double toArg = a.size() > 1 ? vm.toNumber(a[1]) : std::numeric_limits<double>::max();
    // An end index past the last child is clamped, while the start index must be in range: with 5
    // children, removeChildren(1, 99) removes indices 1 to 4.
    const std::size_t to = toArg >= static_cast<double>(last) ? last : indexArg(vm, a[1], last);
    if (to < from) vm.throwError("RangeError", "The supplied index is out of bounds.");
    // Nodes are collected before any removal, because each removal shifts the indices of later
    // children.
    std::vector<DisplayNode*> gone;
    for (std::size_t i = from; i <= to; ++i) gone.push_back(p.child(i));
    for (DisplayNode* c : gone) {
        // A collected node whose parent is no longer p when its turn comes is skipped.
        if (c->parent == &p) removeChild(vm, *c);
    }
    return Value();
}
Value getChildAt(Machine& vm, Value self, std::span<const Value> a) {
    auto& p = container(vm, self);
    const double i = vm.toNumber(arg(a, 0));
    // Unlike indexArg, the bound is exclusive: index == count is out of range. NaN is also
    // rejected.
    if (!(i >= 0) || i >= static_cast<double>(p.childCount())) vm.throwError("RangeError", "The supplied index is out of bounds.");
    return Value::object(p.child(static_cast<std::size_t>(i))->script);
}
Value getChildByName(Machine& vm, Value self, std::span<const Value> a) {
    auto& p = container(vm, self);
    const std::string name = vm.toString(arg(a, 0));
    // The first matching child in index order wins. If none matches, the result is null.
    for (std::size_t i = 0; i < p.childCount(); ++i) {
        if (p.child(i)->name == name) return Value::object(p.child(i)->script);
    }
    return Value::null();
}
Value getChildIndex(Machine& vm, Value self, std::span<const Value> a) {
    auto& p = container(vm, self);
    return Value::integer(static_cast<std::int32_t>(indexOf(vm, p, childArg(vm, arg(a, 0)))));
}
Value setChildIndex(Machine& vm, Value self, std::span<const Value> a) {
    auto& p = container(vm, self);
    auto& c = childArg(vm, arg(a, 0));
    indexOf(vm, p, c);
    // The index is bounded by count - 1, because c is already one of the children.
    addChildAt(vm, p, c, indexArg(vm, arg(a, 1), p.childCount() - 1));
    return Value();
}
// Swaps the two slots of the children vector and nothing else.
void swapAt(DisplayNode& p, std::size_t i, std::size_t j) { std::swap(p.children[i], p.children[j]); }
Value swapChildren(Machine& vm, Value self, std::span<const Value> a) {
    auto& p = container(vm, self);
    // Both arguments must be children of p. Passing the same child twice leaves the order
    // unchanged.
    swapAt(p, indexOf(vm, p, childArg(vm, arg(a, 0))), indexOf(vm, p, childArg(vm, arg(a, 1))));
    return Value();
}
Value swapChildrenAt(Machine& vm, Value self, std::span<const Value> a) {
    auto& p = container(vm, self);
    if (p.childCount() == 0) vm.throwError("RangeError", "The supplied index is out of bounds.");
    // Both indices are bounded by the last child. Equal indices leave the order unchanged.
    swapAt(p, indexArg(vm, arg(a, 0), p.childCount() - 1), indexArg(vm, arg(a, 1), p.childCount() - 1));
    return Value();
}
Value contains(Machine& vm, Value self, std::span<const Value> a) {
    const auto& p = container(vm, self);
    const DisplayNode* c = nodeOf(vm, arg(a, 0));
    // Walks up from the argument, so a container contains itself. A non-display argument gives a
    // null node and returns false.
    for (; c != nullptr; c = c->parent) {
        if (c == &p) return Value::boolean(true);
    }
    return Value::boolean(false);
}
Value numChildren(Machine& vm, Value self, std::span<const Value>) {
    return Value::integer(static_cast<std::int32_t>(container(vm, self).childCount()));
}
// Always answers with a new empty array.
Value objectsUnderPoint(Machine& vm, Value, std::span<const Value>) { return Value::object(vm.newArray()); }
Value falseFn(Machine&, Value, std::span<const Value>) { return Value::boolean(false); }
Value nothing(Machine&, Value, std::span<const Value>) { return Value(); }

Value containerInit(Machine& vm, Value self, std::span<const Value>) {
    ensureNode<DisplayNode>(vm, self);
    return Value();
}

// A Sprite or MovieClip of a class linked to a symbol shows that symbol's timeline.
Value spriteInit(Machine& vm, Value self, std::span<const Value>) {
    // An object that already has a node, or a receiver that is not an object, is left as it is.
    if (nodeOf(vm, self) != nullptr || !self.isObject()) return Value();
    // A class linked to a symbol gets the symbol's content instead of an empty node.
    if (const auto character = linkedCharacter(vm, self.o->cls)) {
        Object* made = instantiate(vm, *character, self.o->cls);
        // instantiate made a second object for the same node: take its node over.
        self.o->native = std::move(made->native);
        DisplayNode& n = *nodeOf(vm, self);
        // The node's script pointer is turned to this object rather than the one instantiate made.
        n.script = self.o;
        // The first frame is built only after the node points at this object.
        buildFirstFrame(vm, n);
        return Value();
    }
    // A class not linked to a symbol gets an empty node.
    ensureNode<DisplayNode>(vm, self);
    return Value();
}

Value spriteGraphics(Machine& vm, Value self, std::span<const Value>) { return graphicsOf(vm, requireNode(vm, self)); }

// ---------------------------------------------------------------- Stage

const swf::Movie* movieOf(Machine& vm) { return world(vm).movie; }

Value stageWidth(Machine& vm, Value, std::span<const Value>) {
    const swf::Movie* m = movieOf(vm);
    // Without a movie, the fixed defaults 550 and 400 are used. Otherwise the size comes from the
    // header's frame rectangle.
    return Value::integer(m == nullptr ? 550 : swf::stageSize(m->header.frameRect).width);
}
Value stageHeight(Machine& vm, Value, std::span<const Value>) {
    const swf::Movie* m = movieOf(vm);
    return Value::integer(m == nullptr ? 400 : swf::stageSize(m->header.frameRect).height);
}
Value stageFrameRate(Machine& vm, Value s, std::span<const Value>) {
    auto& n = requireNode(vm, s);
    // A frame rate set by a script takes precedence over the movie header's rate.
    const auto found = n.kept.find(vm.intern("frameRate"));
    if (found != n.kept.end()) return found->second;
    const swf::Movie* m = movieOf(vm);
    return Value::number(m == nullptr ? 24 : m->header.frameRate);
}
Value stageSetFrameRate(Machine& vm, Value s, std::span<const Value> a) {
    // The rate is clamped to 0.01..1000 before it is kept.
    const double rate = std::clamp(vm.toNumber(arg(a, 0)), 0.01, 1000.0);
    requireNode(vm, s).kept[vm.intern("frameRate")] = Value::number(rate);
    return Value();
}
Value stageColor(Machine& vm, Value s, std::span<const Value>) {
    auto& n = requireNode(vm, s);
    const auto found = n.kept.find(vm.intern("color"));
    // A colour set by a script takes precedence. With no movie, or no background, the colour is
    // white (0xffffff).
    if (found != n.kept.end()) return found->second;
    const swf::Movie* m = movieOf(vm);
    if (m == nullptr || !m->background) return Value::integer(0xffffff);
    // The background is packed as 0xRRGGBB.
    return Value::integer((m->background->r << 16) | (m->background->g << 8) | m->background->b);
}
Value stageSetColor(Machine& vm, Value s, std::span<const Value> a) {
    // The top byte is dropped, keeping only RGB.
    requireNode(vm, s).kept[vm.intern("color")] = Value::number(vm.toUint32(arg(a, 0)) & 0xffffff);
    return Value();
}

template <int I>
Value stageText(Machine& vm, Value s, std::span<const Value>);
// A row's position is the template index: 0 is scaleMode, 2 is quality, and so on.
constexpr std::pair<const char*, const char*> kStageTexts[] = {
    {"scaleMode", "showAll"}, {"align", ""}, {"quality", "HIGH"}, {"displayState", "normal"},
    {"colorCorrection", "default"}};
template <int I>
Value stageText(Machine& vm, Value s, std::span<const Value>) {
    auto& n = requireNode(vm, s);
    const auto found = n.kept.find(vm.intern(kStageTexts[I].first));
    // A value set by a script wins over the table default.
    if (found != n.kept.end()) return found->second;
    return vm.str(kStageTexts[I].second);
}
template <int I>
Value stageSetText(Machine& vm, Value s, std::span<const Value> a) {
    std::string v = vm.toString(arg(a, 0));
    // Quality reads back in capitals whatever case it was set in.
    if (I == 2) std::transform(v.begin(), v.end(), v.begin(), [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
    requireNode(vm, s).kept[vm.intern(kStageTexts[I].first)] = vm.str(v);
    return Value();
}

// Scripts can never construct a Stage; every call raises ArgumentError.
Value stageInit(Machine& vm, Value, std::span<const Value>) { vm.throwError("ArgumentError", "the Stage cannot be constructed"); }

}  // namespace

void installContainers(Machine& vm) {
    auto& c = world(vm).classes;
    Class* doc = vm.defineClass("flash.display.DisplayObjectContainer", c.interactiveObject, containerInit);
    c.container = doc;
    auto& t = doc->instanceTraits;
    const std::pair<const char*, NativeFn> methods[] = {
        {"addChild", addChild}, {"addChildAt", addChildAtMethod}, {"removeChild", removeChildMethod},
        {"removeChildAt", removeChildAtMethod}, {"removeChildren", removeChildren}, {"getChildAt", getChildAt},
        {"getChildByName", getChildByName}, {"getChildIndex", getChildIndex}, {"setChildIndex", setChildIndex},
        {"swapChildren", swapChildren}, {"swapChildrenAt", swapChildrenAt}, {"contains", contains},
        {"getObjectsUnderPoint", objectsUnderPoint}, {"areInaccessibleObjectsUnderPoint", falseFn},
        {"stopAllMovieClips", nothing}};
    for (const auto& [name, fn] : methods) vm.defineMethod(t, name, fn);
    vm.defineGetter(t, "numChildren", numChildren);
    // Only the two container rows of the kept table are added here.
    keepProperties(vm, t, {"mouseChildren", "tabChildren"});

    Class* sprite = vm.defineClass("flash.display.Sprite", doc, spriteInit);
    c.sprite = sprite;
    auto& st = sprite->instanceTraits;
    vm.defineGetter(st, "graphics", spriteGraphics);
    // The drag methods accept calls and do nothing.
    vm.defineMethod(st, "startDrag", nothing);
    vm.defineMethod(st, "stopDrag", nothing);
    vm.defineMethod(st, "startTouchDrag", nothing);
    vm.defineMethod(st, "stopTouchDrag", nothing);
    keepProperties(vm, st, {"buttonMode", "useHandCursor", "hitArea", "soundTransform", "dropTarget"});

    Class* stage = vm.defineClass("flash.display.Stage", doc, stageInit);
    c.stage = stage;
    auto& sg = stage->instanceTraits;
    vm.defineGetter(sg, "stageWidth", stageWidth);
    vm.defineGetter(sg, "stageHeight", stageHeight);
    // The full-screen sizes report the same values as the stage size.
    vm.defineGetter(sg, "fullScreenWidth", stageWidth);
    vm.defineGetter(sg, "fullScreenHeight", stageHeight);
    // Writes to the stage size are accepted and ignored.
    vm.defineSetter(sg, "stageWidth", nothing);
    vm.defineSetter(sg, "stageHeight", nothing);
    vm.defineGetter(sg, "frameRate", stageFrameRate);
    vm.defineSetter(sg, "frameRate", stageSetFrameRate);
    vm.defineGetter(sg, "color", stageColor);
    vm.defineSetter(sg, "color", stageSetColor);
    vm.defineGetter(sg, "scaleMode", stageText<0>);
    vm.defineSetter(sg, "scaleMode", stageSetText<0>);
    vm.defineGetter(sg, "align", stageText<1>);
    vm.defineSetter(sg, "align", stageSetText<1>);
    vm.defineGetter(sg, "quality", stageText<2>);
    vm.defineSetter(sg, "quality", stageSetText<2>);
    vm.defineGetter(sg, "displayState", stageText<3>);
    vm.defineSetter(sg, "displayState", stageSetText<3>);
    vm.defineGetter(sg, "colorCorrection", stageText<4>);
    vm.defineSetter(sg, "colorCorrection", stageSetText<4>);
    vm.defineGetter(sg, "focus", [](Machine&, Value, std::span<const Value>) { return Value::null(); });
    vm.defineSetter(sg, "focus", nothing);
    vm.defineGetter(sg, "stageFocusRect", [](Machine&, Value, std::span<const Value>) { return Value::boolean(true); });
    vm.defineSetter(sg, "stageFocusRect", nothing);
    vm.defineGetter(sg, "showDefaultContextMenu", [](Machine&, Value, std::span<const Value>) { return Value::boolean(true); });
    vm.defineSetter(sg, "showDefaultContextMenu", nothing);
    vm.defineGetter(sg, "mouseX", [](Machine&, Value, std::span<const Value>) { return Value::integer(0); });
    vm.defineGetter(sg, "mouseY", [](Machine&, Value, std::span<const Value>) { return Value::integer(0); });
    vm.defineMethod(sg, "invalidate", nothing);
    for (const char* name : {"StageScaleMode", "StageAlign", "StageQuality", "StageDisplayState"}) {
        // The enumeration classes have no constructor; they only hold the constants added below.
        vm.defineClass(std::string("flash.display.") + name, vm.objectClass(), nullptr);
    }
    // Constants of the enumeration classes: class, name, value.
    const std::tuple<const char*, const char*, const char*> enums[] = {
        {"StageScaleMode", "EXACT_FIT", "exactFit"},
        {"StageScaleMode", "NO_BORDER", "noBorder"},
        {"StageScaleMode", "NO_SCALE", "noScale"},
        {"StageScaleMode", "SHOW_ALL", "showAll"},
        {"StageAlign", "TOP", "T"},
        {"StageAlign", "BOTTOM", "B"},
        {"StageAlign", "LEFT", "L"},
        {"StageAlign", "RIGHT", "R"},
        {"StageAlign", "TOP_LEFT", "TL"},
        {"StageAlign", "TOP_RIGHT", "TR"},
        {"StageAlign", "BOTTOM_LEFT", "BL"},
        {"StageAlign", "BOTTOM_RIGHT", "BR"},
        {"StageQuality", "LOW", "low"},
        {"StageQuality", "MEDIUM", "medium"},
        {"StageQuality", "HIGH", "high"},
        {"StageQuality", "BEST", "best"},
        {"StageQuality", "HIGH_8X8", "8x8"},
        {"StageQuality", "HIGH_8X8_LINEAR", "8x8linear"},
        {"StageQuality", "HIGH_16X16", "16x16"},
        {"StageQuality", "HIGH_16X16_LINEAR", "16x16linear"},
        {"StageDisplayState", "FULL_SCREEN", "fullScreen"},
        {"StageDisplayState", "FULL_SCREEN_INTERACTIVE", "fullScreenInteractive"},
        {"StageDisplayState", "NORMAL", "normal"},
    };
    for (const auto& [cls, key, value] : enums) {
        Class* e = vm.builtin(std::string("flash.display.") + cls);
        vm.defineSlot(e->classTraits, key, vm.str(value));
        // The class object's slots are recopied from the defaults after each constant, so the
        // object ends up holding every constant of its class.
        e->object->slots = e->classTraits.slotDefaults;
    }
}

}  // namespace lumigrab::player::avm2::display
