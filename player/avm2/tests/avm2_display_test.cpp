// The display API seen from scripts: the tree, events, flash.geom, display object
// properties, and a movie whose document class and linked symbols the timeline constructs.
#include "player/avm2/display/display_classes.h"
#include "player/avm2/geom/geom.h"
#include "player/avm2/machine.h"
#include "player/avm2/movie_scripts.h"
#include "player/avm2/opcodes.h"
#include "player/playback.h"
#include "render/frame_renderer.h"

#include "abc_writer.h"
#include "swf_shapes.h"
#include "swf_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace lumigrab::player::avm2 {
namespace {

using testing::AbcCode;
using testing::AbcWriter;
using testing::Bytes;
namespace tags = testing::tags;

Value callMethod(Machine& vm, Value self, const char* method, std::vector<Value> args = {}) {
    // The method is found as a public property and called with self as this.
    return vm.call(vm.getPublic(self, method), self, args);
}

Value make(Machine& vm, const char* cls, std::vector<Value> args = {}) { return vm.construct(vm.definition(cls), args); }

Value named(Machine& vm, const char* cls, const char* name) {
    // A name lets nameOf and the traced lines identify each object.
    const Value v = make(vm, cls);
    vm.setPublic(v, "name", vm.str(name));
    return v;
}

// Any non-object prints "null". An object whose name is undefined prints "undefined", as the timer
// test's traces show.
std::string nameOf(Machine& vm, Value v) { return v.isObject() ? vm.toString(vm.getPublic(v, "name")) : "null"; }

// Listeners that trace what they saw.
Value traceEvent(Machine& vm, Value, std::span<const Value> args) {
    // Traces "type currentTarget-name eventPhase". For example, "ping mid 3" is mid hearing a
    // bubbling ping in phase 3.
    const Value e = args[0];
    vm.trace(vm.toString(vm.getPublic(e, "type")) + " " + nameOf(vm, vm.getPublic(e, "currentTarget")) + " " +
             vm.toString(vm.getPublic(e, "eventPhase")));
    return Value();
}
Value stopEvent(Machine& vm, Value self, std::span<const Value> args) {
    traceEvent(vm, self, args);
    callMethod(vm, args[0], "stopPropagation");
    return Value();
}
Value stopNow(Machine& vm, Value self, std::span<const Value> args) {
    traceEvent(vm, self, args);
    // preventDefault makes dispatchEvent return false, but only for a cancelable event.
    callMethod(vm, args[0], "stopImmediatePropagation");
    callMethod(vm, args[0], "preventDefault");
    return Value();
}

void listen(Machine& vm, Value target, const char* type, Value fn, bool capture = false, int priority = 0) {
    // Capture and priority are passed as addEventListener's third and fourth arguments.
    callMethod(vm, target, "addEventListener", {vm.str(type), fn, Value::boolean(capture), Value::integer(priority)});
}
void listen(Machine& vm, Value target, const char* type, NativeFn fn, bool capture = false, int priority = 0) {
    // Every call wraps fn in a new function object, so two listen calls with the same NativeFn
    // register two different listeners.
    listen(vm, target, type, Value::object(vm.newFunction(fn)), capture, priority);
}

// The result is empty when work finished without an uncaught script error, and otherwise holds the
// error text.
std::string run(Machine& vm, const std::function<void()>& work) { return vm.run(work); }

TEST(Avm2Display, ChildrenByIndexAndObjectsOffTheStage) {
    Machine vm;
    const std::string error = run(vm, [&] {
        const Value parent = named(vm, "flash.display.Sprite", "parent");
        const Value a = named(vm, "flash.display.Sprite", "a");
        const Value b = named(vm, "flash.display.Shape", "b");
        const Value c = named(vm, "flash.display.MovieClip", "c");
        vm.setPublic(a, "x", Value::number(12.5));  // off the stage, kept
        callMethod(vm, parent, "addChild", {a});
        callMethod(vm, parent, "addChild", {b});
        // addChildAt index 0 puts c before a and b, giving "cab".
        callMethod(vm, parent, "addChildAt", {c, Value::integer(0)});
        const auto order = [&] {
            std::string out;
            const int n = vm.toInt32(vm.getPublic(parent, "numChildren"));
            for (int i = 0; i < n; ++i) out += nameOf(vm, callMethod(vm, parent, "getChildAt", {Value::integer(i)}));
            return out;
        };
        EXPECT_EQ(order(), "cab");
        // Moving c to index 2 gives "abc"; each later step starts from the order before it.
        callMethod(vm, parent, "setChildIndex", {c, Value::integer(2)});
        EXPECT_EQ(order(), "abc");
        callMethod(vm, parent, "swapChildren", {a, c});
        EXPECT_EQ(order(), "cba");
        callMethod(vm, parent, "swapChildrenAt", {Value::integer(0), Value::integer(1)});
        EXPECT_EQ(order(), "bca");
        EXPECT_EQ(nameOf(vm, callMethod(vm, parent, "getChildByName", {vm.str("a")})), "a");
        // a is last in "bca", so its index is 2.
        EXPECT_EQ(vm.toInt32(callMethod(vm, parent, "getChildIndex", {a})), 2);
        EXPECT_EQ(vm.toNumber(vm.getPublic(a, "x")), 12.5);
        EXPECT_EQ(nameOf(vm, vm.getPublic(a, "parent")), "parent");
        // The parent was never added to a stage, so its children have no stage either.
        EXPECT_TRUE(vm.getPublic(a, "stage").type == Type::Null);

        // Adding to another parent takes the child from the first.
        const Value other = named(vm, "flash.display.Sprite", "other");
        callMethod(vm, other, "addChild", {a});
        // Reparenting a removes it from "bca", leaving "bc".
        EXPECT_EQ(order(), "bc");
        EXPECT_TRUE(toBoolean(callMethod(vm, other, "contains", {a})));
        EXPECT_FALSE(toBoolean(callMethod(vm, parent, "contains", {a})));
        EXPECT_EQ(vm.toNumber(vm.getPublic(a, "x")), 12.5);
        EXPECT_EQ(nameOf(vm, callMethod(vm, parent, "removeChildAt", {Value::integer(0)})), "b");
        callMethod(vm, parent, "removeChildren");
        EXPECT_EQ(order(), "");
    });
    EXPECT_EQ(error, "");

    // Misuse is a catchable script error, and the machine goes on.
    const struct {
        const char* what;
        std::function<void(Value parent, Value child)> act;
        const char* error;
    } misuse[] = {
        {"itself", [&](Value p, Value) { callMethod(vm, p, "addChild", {p}); }, "ArgumentError"},
        {"an ancestor", [&](Value p, Value c) { callMethod(vm, p, "addChild", {c}); callMethod(vm, c, "addChild", {p}); }, "ArgumentError"},
        {"null", [&](Value p, Value) { callMethod(vm, p, "addChild", {Value::null()}); }, "TypeError"},
        {"an index past the end", [&](Value p, Value) { callMethod(vm, p, "getChildAt", {Value::integer(0)}); }, "RangeError"},
        {"a stranger", [&](Value p, Value c) { callMethod(vm, p, "removeChild", {c}); }, "ArgumentError"},
    };
    // Each case runs in its own run call on the same machine. Errors are caught per case, so a
    // later case also shows that the machine still works.
    for (const auto& m : misuse) {
        std::string e = run(vm, [&] { m.act(make(vm, "flash.display.Sprite"), make(vm, "flash.display.Sprite")); });
        EXPECT_NE(e.find(m.error), std::string::npos) << m.what << ": " << e;
    }
}

TEST(Avm2Display, EventsGoThroughCaptureTargetAndBubblePhases) {
    Machine vm;
    const std::string error = run(vm, [&] {
        const Value top = named(vm, "flash.display.Sprite", "top");
        const Value mid = named(vm, "flash.display.Sprite", "mid");
        const Value leaf = named(vm, "flash.display.Sprite", "leaf");
        callMethod(vm, top, "addChild", {mid});
        callMethod(vm, mid, "addChild", {leaf});
        listen(vm, top, "ping", traceEvent, true);
        listen(vm, mid, "ping", traceEvent);
        // The same function object is registered twice on leaf. The second registration is ignored
        // even with priority 5, so leaf traces once.
        const Value once = Value::object(vm.newFunction(traceEvent));
        listen(vm, leaf, "ping", once);
        listen(vm, leaf, "ping", once, false, 5);  // the same function again: ignored
        // This is a separate function object from top's capture listener, so top hears ping both
        // in capture (phase 1) and bubble (phase 3).
        listen(vm, top, "ping", traceEvent);
        const Value bubbling = make(vm, "flash.events.Event", {vm.str("ping"), Value::boolean(true)});
        EXPECT_TRUE(toBoolean(callMethod(vm, leaf, "dispatchEvent", {bubbling})));
        // A non-bubbling event still has a capture phase at top, then reaches the target, but has
        // no bubble phase.
        const Value flat = make(vm, "flash.events.Event", {vm.str("ping")});
        callMethod(vm, leaf, "dispatchEvent", {flat});
        EXPECT_EQ(nameOf(vm, vm.getPublic(flat, "target")), "leaf");
        EXPECT_TRUE(toBoolean(callMethod(vm, leaf, "willTrigger", {vm.str("ping")})));
        EXPECT_FALSE(toBoolean(callMethod(vm, leaf, "hasEventListener", {vm.str("pong")})));

        // stopPropagation lets the object's other listeners run; stopImmediatePropagation does not.
        listen(vm, mid, "halt", stopEvent);
        // Priority -1 runs after stopEvent on the same object. Both mid lines appear, but top's
        // bubble listener does not.
        listen(vm, mid, "halt", traceEvent, false, -1);
        listen(vm, top, "halt", traceEvent);
        callMethod(vm, leaf, "dispatchEvent", {make(vm, "flash.events.Event", {vm.str("halt"), Value::boolean(true)})});
        // Priority 1 makes stopNow run before leaf's other listener, which
        // stopImmediatePropagation then skips.
        listen(vm, leaf, "now", stopNow, false, 1);
        listen(vm, leaf, "now", traceEvent);
        const Value cancelable = make(vm, "flash.events.Event", {vm.str("now"), Value::boolean(true), Value::boolean(true)});
        // The event is cancelable and stopNow called preventDefault, so dispatchEvent returns
        // false.
        EXPECT_FALSE(toBoolean(callMethod(vm, leaf, "dispatchEvent", {cancelable})));
        // Removing a listener that was never added, here a Number, is not an error; error stays
        // empty.
        callMethod(vm, mid, "removeEventListener", {vm.str("ping"), vm.getPublic(top, "x")});
    });
    EXPECT_EQ(error, "");
    EXPECT_EQ(vm.traces(), (std::vector<std::string>{
                               "ping top 1", "ping leaf 2", "ping mid 3", "ping top 3",  // capture, target, bubble
                               "ping top 1", "ping leaf 2",                              // no bubbling
                               "halt mid 3", "halt mid 3",                               // stopped after mid
                               "now leaf 2"}));
}

TEST(Avm2Display, AddedAndRemovedEventsFollowTheStage) {
    Machine vm;
    auto movie = swf::readMovie(testing::SwfWriter().version(10).showFrame().end().fws());
    // A minimal movie gives the machine a stage and root to attach to.
    ASSERT_EQ(display::buildStage(vm, *movie), "");
    const std::string error = run(vm, [&] {
        const Value root = Value::object(display::world(vm).root->script);
        const Value box = named(vm, "flash.display.Sprite", "box");
        const Value inner = named(vm, "flash.display.Sprite", "inner");
        callMethod(vm, box, "addChild", {inner});
        for (const char* type : {"added", "addedToStage", "removed", "removedFromStage"}) {
            listen(vm, box, type, traceEvent);
            listen(vm, inner, type, traceEvent);
        }
        // box is the only child whose parent changed, so only box hears "added". addedToStage
        // reaches box first, then inner.
        callMethod(vm, root, "addChild", {box});
        // nameOf gives "null" for any non-object name, so the real stage check is on the next
        // line.
        EXPECT_EQ(nameOf(vm, vm.getPublic(vm.getPublic(inner, "stage"), "name")), "null");
        EXPECT_FALSE(vm.getPublic(inner, "stage").isNullish());
        EXPECT_TRUE(Machine::strictEquals(vm.getPublic(inner, "root"), root));
        // Removal mirrors addition: removed on box only, then removedFromStage on box before
        // inner.
        callMethod(vm, root, "removeChild", {box});
        EXPECT_TRUE(vm.getPublic(inner, "stage").isNullish());
    });
    EXPECT_EQ(error, "");
    EXPECT_EQ(vm.traces(), (std::vector<std::string>{"added box 2", "addedToStage box 2", "addedToStage inner 2",
                                                     "removed box 2", "removedFromStage box 2", "removedFromStage inner 2"}));
}

TEST(Avm2Display, GeomClassesAndTheirConversions) {
    Machine vm;
    const std::string error = run(vm, [&] {
        const auto text = [&](Value v) { return vm.toString(v); };
        const auto n = [&](double d) { return Value::number(d); };
        const Value p = make(vm, "flash.geom.Point", {n(3), n(4)});
        EXPECT_EQ(vm.toNumber(vm.getPublic(p, "length")), 5);
        // add returns a new Point, (3+1, 4-1) = (4, 3); p itself is unchanged by it.
        EXPECT_EQ(text(callMethod(vm, p, "add", {make(vm, "flash.geom.Point", {n(1), n(-1)})})), "(x=4, y=3)");
        // The length 5 is scaled to 10, so (3, 4) becomes (6, 8).
        callMethod(vm, p, "normalize", {n(10)});
        EXPECT_EQ(text(p), "(x=6, y=8)");
        const Value point = vm.definition("flash.geom.Point");
        // The fraction weights the second point, 0.25 * 10 + 0.75 * 0 = 2.5, so 0.25 lies closer
        // to the second point.
        EXPECT_EQ(text(callMethod(vm, point, "interpolate", {make(vm, "flash.geom.Point", {n(10), n(0)}),
                                                             make(vm, "flash.geom.Point", {n(0), n(0)}), n(0.25)})),
                  "(x=2.5, y=0)");

        const Value r = make(vm, "flash.geom.Rectangle", {n(0), n(0), n(10), n(10)});
        const Value s = make(vm, "flash.geom.Rectangle", {n(5), n(5), n(10), n(10)});
        EXPECT_EQ(text(callMethod(vm, r, "intersection", {s})), "(x=5, y=5, w=5, h=5)");
        EXPECT_EQ(text(callMethod(vm, r, "union", {s})), "(x=0, y=0, w=15, h=15)");
        EXPECT_TRUE(toBoolean(callMethod(vm, r, "contains", {n(9.9), n(0)})));
        // The right edge x = 10 is outside the rectangle, while 9.9 is inside.
        EXPECT_FALSE(toBoolean(callMethod(vm, r, "contains", {n(10), n(0)})));
        vm.setPublic(r, "left", n(4));  // the right edge stays
        // Setting left to 4 keeps the right edge at 10, so the width becomes 10 - 4 = 6.
        EXPECT_EQ(text(r), "(x=4, y=0, w=6, h=10)");
        EXPECT_TRUE(toBoolean(callMethod(vm, make(vm, "flash.geom.Rectangle"), "isEmpty")));

        const Value m = make(vm, "flash.geom.Matrix");
        callMethod(vm, m, "scale", {n(2), n(3)});
        callMethod(vm, m, "translate", {n(10), n(20)});
        // Scale first and then translate: (1, 1) becomes (2, 3), then (12, 23).
        EXPECT_EQ(text(callMethod(vm, m, "transformPoint", {make(vm, "flash.geom.Point", {n(1), n(1)})})), "(x=12, y=23)");
        const Value inverse = callMethod(vm, m, "clone");
        callMethod(vm, inverse, "invert");
        callMethod(vm, inverse, "concat", {m});
        // The inverse concatenated with m gives the identity.
        EXPECT_EQ(text(inverse), "(a=1, b=0, c=0, d=1, tx=0, ty=0)");
        callMethod(vm, m, "createGradientBox", {n(100), n(50), n(0), n(10), n(0)});
        // For width 100 and height 50: a = 100 / 1638.4 = 0.06103515625 and d = 50 / 1638.4. The
        // offsets place the centre at (10 + 100/2, 0 + 50/2) = (60, 25).
        EXPECT_EQ(text(m), "(a=0.06103515625, b=0, c=0, d=0.030517578125, tx=60, ty=25)");
        // The player keeps translation in twips.
        const swf::Matrix twips = geom::toMatrix(vm, m);
        // 60 pixels at 20 twips each is 1200.
        EXPECT_EQ(twips.tx, 1200);
        EXPECT_EQ(text(geom::fromMatrix(vm, twips)), text(m));

        const Value ct = make(vm, "flash.geom.ColorTransform", {n(1), n(1), n(1), n(0.5)});
        vm.setPublic(ct, "color", n(0x336699));
        EXPECT_EQ(vm.toUint32(vm.getPublic(ct, "color")), 0x336699u);
        const swf::ColorTransform c = geom::toColorTransform(vm, ct);
        // Setting color zeroes the red, green and blue multipliers and sets their offsets to 0x33,
        // 0x66 and 0x99; alpha's multiplier keeps 0.5.
        EXPECT_EQ(c.rMul, 0);
        EXPECT_EQ(c.gAdd, 0x66);
        EXPECT_EQ(c.aMul, 0.5);
    });
    EXPECT_EQ(error, "");
}

TEST(Avm2Display, TransformPropertiesAndCoordinates) {
    Machine vm;
    const std::string error = run(vm, [&] {
        const auto n = [&](double d) { return Value::number(d); };
        const Value outer = make(vm, "flash.display.Sprite");
        const Value inner = make(vm, "flash.display.Shape");
        callMethod(vm, outer, "addChild", {inner});
        const Value g = vm.getPublic(inner, "graphics");
        callMethod(vm, g, "beginFill", {n(0xff0000)});
        callMethod(vm, g, "drawRect", {n(0), n(0), n(40), n(20)});
        EXPECT_EQ(vm.toNumber(vm.getPublic(inner, "width")), 40);
        vm.setPublic(inner, "width", n(80));
        // A 40-wide shape given width 80 needs scaleX 2.
        EXPECT_DOUBLE_EQ(vm.toNumber(vm.getPublic(inner, "scaleX")), 2);
        vm.setPublic(inner, "rotation", n(90));
        EXPECT_NEAR(vm.toNumber(vm.getPublic(inner, "rotation")), 90, 1e-9);
        EXPECT_NEAR(vm.toNumber(vm.getPublic(inner, "scaleX")), 2, 1e-9);
        // After a 90-degree turn the width in the parent is the scaled height, 20, while scaleX
        // stays 2.
        EXPECT_NEAR(vm.toNumber(vm.getPublic(inner, "width")), 20, 1e-9);
        vm.setPublic(inner, "rotation", n(270));  // read back in -180 .. 180
        EXPECT_NEAR(vm.toNumber(vm.getPublic(inner, "rotation")), -90, 1e-9);
        vm.setPublic(inner, "rotation", n(0));
        vm.setPublic(outer, "x", n(100));
        vm.setPublic(outer, "scaleY", n(0.5));
        vm.setPublic(inner, "y", n(10));
        // The point (1, 2) becomes (2, 12) in outer through scaleX 2 and y 10. On the stage it
        // becomes (2 + 100, 12 * 0.5) = (102, 6).
        const Value global = callMethod(vm, inner, "localToGlobal", {make(vm, "flash.geom.Point", {n(1), n(2)})});
        EXPECT_EQ(vm.toString(global), "(x=102, y=6)");
        EXPECT_EQ(vm.toString(callMethod(vm, inner, "globalToLocal", {global})), "(x=1, y=2)");
        // In outer's space inner spans x 0..80 and y 10..30; outer's only content is inner, so its
        // own bounds match.
        EXPECT_EQ(vm.toString(callMethod(vm, inner, "getBounds", {outer})), "(x=0, y=10, w=80, h=20)");
        EXPECT_EQ(vm.toString(callMethod(vm, outer, "getBounds", {outer})), "(x=0, y=10, w=80, h=20)");
        // On the stage inner covers x 100..180 and y 5..15, so y 10 hits and y 30 misses.
        EXPECT_TRUE(toBoolean(callMethod(vm, inner, "hitTestPoint", {n(150), n(10)})));
        EXPECT_FALSE(toBoolean(callMethod(vm, inner, "hitTestPoint", {n(150), n(30)})));
        const Value t = vm.getPublic(inner, "transform");
        // ty is inner's y of 10 scaled by outer's scaleY of 0.5.
        EXPECT_EQ(vm.toString(vm.getPublic(t, "concatenatedMatrix")), "(a=2, b=0, c=0, d=0.5, tx=100, ty=5)");
        vm.setPublic(t, "colorTransform", make(vm, "flash.geom.ColorTransform", {n(1), n(1), n(1), n(0.25)}));
        // Setting a colorTransform with alpha multiplier 0.25 shows through the alpha property.
        EXPECT_EQ(vm.toNumber(vm.getPublic(inner, "alpha")), 0.25);
        vm.setPublic(inner, "blendMode", vm.str("multiply"));
        EXPECT_EQ(vm.toString(vm.getPublic(inner, "blendMode")), "multiply");
        vm.setPublic(inner, "mouseEnabled", Value::boolean(false));  // kept, nothing else
        EXPECT_FALSE(toBoolean(vm.getPublic(inner, "mouseEnabled")));
    });
    EXPECT_EQ(error, "");
}

// ---------------------------------------------------------------- a movie

// Main (document class, a MovieClip with a `box` property) traces its box's name in its
// constructor; Box (linked to sprite 2) traces "Box" in its own.
testing::ByteVector classesBlock() {
    AbcWriter w;
    const auto trace = w.publicName("trace");
    const auto movieClip = w.qname(w.packageNs("flash.display"), "MovieClip");
    const auto mainName = w.publicName("Main");
    const auto boxName = w.publicName("Box");
    const auto box = w.publicName("box");
    const auto name = w.publicName("name");
    const auto empty = w.method({});
    // This empty body serves as both classes' class initialiser.
    w.body(empty, 1, 1, 0, 1, AbcCode().op(op::ReturnVoid).bytes());
    const auto mainCtor = w.method({});
    // The constructor runs super() first, then trace(this.box.name).
    w.body(mainCtor, 3, 1, 0, 1,
           AbcCode().op(op::GetLocal0).op(op::ConstructSuper, 0).op(op::FindPropStrict, trace).op(op::GetLocal0)
               .op(op::GetProperty, box).op(op::GetProperty, name).op(op::CallPropVoid, trace, 1).op(op::ReturnVoid).bytes());
    const auto boxCtor = w.method({});
    w.body(boxCtor, 3, 1, 0, 1,
           AbcCode().op(op::GetLocal0).op(op::ConstructSuper, 0).op(op::FindPropStrict, trace)
               .op(op::PushString, w.string("Box")).op(op::CallPropVoid, trace, 1).op(op::ReturnVoid).bytes());
    // The box slot trait gives the timeline a property to set before Main's constructor reads it.
    const auto mainClass = w.addClass({.name = mainName, .superName = movieClip, .flags = 0x01, .instanceInit = mainCtor,
                                       .instanceTraits = {AbcWriter::slotTrait(box, 1)}, .classInit = empty});
    const auto boxClass = w.addClass({.name = boxName, .superName = movieClip, .flags = 0x01, .instanceInit = boxCtor, .classInit = empty});
    AbcCode code;
    // The global object goes on the scope stack. Each class is created with MovieClip as its base
    // and bound to its name on the global object.
    code.op(op::GetLocal0).op(op::PushScope);
    for (const auto [cls, n] : {std::pair{mainClass, mainName}, std::pair{boxClass, boxName}}) {
        code.op(op::GetScopeObject).u8(0).op(op::GetLex, movieClip).op(op::PushScope).op(op::GetLex, movieClip).op(op::NewClass, cls);
        code.op(op::PopScope).op(op::InitProperty, n);
    }
    code.op(op::ReturnVoid);
    const auto init = w.method({});
    w.body(init, 3, 1, 0, 2, code.bytes());
    // Main and Box are bound as class traits in slots 1 and 2.
    w.script(init, {AbcWriter::classTrait(mainName, mainClass, 1), AbcWriter::classTrait(boxName, boxClass, 2)});
    return w.doAbc2("classes");
}

std::shared_ptr<const swf::Movie> timelineMovie() {
    testing::ShapeBody square;
    // This red square is 2000 twips, or 100 pixels, on a side.
    square.fill1(square.fill(Bytes().u8(0x00).rgba(255, 0, 0, 255))).rect(0, 0, 2000, 2000);
    testing::SwfWriter inner;
    // Sprite 2's own timeline holds the square at depth 1 in its single frame.
    inner.tag(tags::PlaceObject2, Bytes().u8(0x06).u16(1).u16(1).matrix(0, 0)).showFrame().end();
    testing::SwfWriter w;
    // The stage is 8000 by 4000 twips, 400 by 200 pixels, at 10 frames a second.
    w.version(10).frameSize(0, 8000, 0, 4000).frameRate(10);
    w.tag(tags::DefineShape3, square.body(1, 0, 2000, 0, 2000));
    w.tag(tags::DefineSprite, testing::spriteBody(2, inner));
    w.tag(tags::DoABC2, classesBlock());
    // Character 0 links the movie to Main, its document class; sprite 2 is linked to Box.
    w.tag(tags::SymbolClass, testing::symbolClassTag({{0, "Main"}, {2, "Box"}}));
    // Frame 1 places sprite 2 at depth 1, x 2000 twips, under the instance name "box".
    w.tag(tags::PlaceObject2, Bytes().u8(0x26).u16(1).u16(2).matrix(2000, 0).str("box")).showFrame();
    // Frame 2 places depth 1 at 4000 twips, which the test reads as x = 200.
    w.tag(tags::PlaceObject2, Bytes().u8(0x05).u16(1).matrix(4000, 0)).showFrame();
    // Frame 3 removes depth 1, taking the box off the stage.
    w.tag(tags::RemoveObject2, Bytes().u16(1)).showFrame();
    return swf::readMovie(w.end().fws());
}

Value frameScript(Machine& vm, Value self, std::span<const Value>) {
    // currentFrame is 1-based, so this traces "frame script 2" on the second frame.
    vm.trace("frame script " + vm.toString(vm.getPublic(self, "currentFrame")));
    return Value();
}

TEST(Avm2Display, TheTimelineConstructsLinkedClassesAndTicksInPlayersOrder) {
    const auto movie = timelineMovie();
    Playback playback(movie, Timing::Scripted);
    // The cast gives the test the machine to run scripts in.
    auto& scripts = const_cast<MovieScripts&>(*playback.actionScript3());
    ASSERT_TRUE(scripts.errors().empty()) << scripts.errors().front();
    Machine& vm = scripts.machine();
    // The box is constructed first and set on the root before Main's constructor reads it.
    EXPECT_EQ(vm.traces(), (std::vector<std::string>{"Box", "box"}));
    const Value root = scripts.documentObject();
    Value box;
    EXPECT_EQ(vm.run([&] {
        box = vm.getPublic(root, "box");
        // 2000 twips is 100 pixels.
        EXPECT_EQ(vm.toNumber(vm.getPublic(box, "x")), 100);
        EXPECT_EQ(vm.toString(vm.getPublic(box, "parent")), vm.toString(root));
        EXPECT_EQ(vm.toInt32(vm.getPublic(root, "totalFrames")), 3);
        for (const char* type : {"enterFrame", "frameConstructed", "exitFrame"}) listen(vm, root, type, traceEvent);
        listen(vm, box, "removedFromStage", traceEvent);
        // Frame scripts are indexed from 0, so index 1 runs on frame 2.
        callMethod(vm, root, "addFrameScript", {Value::integer(1), Value::object(vm.newFunction(frameScript))});
    }), "");

    // Rendered: the red square of the box at x = 100.
    {
        render::FrameRenderer renderer(movie, Timing::Scripted);
        const auto* st = renderer.playback().scriptStage();
        // The 400 by 200 stage drawn at 40 by 20 is a tenth of its size. The box at x 100..200
        // then covers columns 10..19, so column 15 is red and column 5 is white.
        const codecs::Image image = renderer.draw(40, 20, swf::Rgba{255, 255, 255, 255}, render::Edges::Crisp);
        EXPECT_EQ(image.pixels[5 * 40 + 15], 0xffff0000u);
        EXPECT_EQ(image.pixels[5 * 40 + 5], 0xffffffffu);
    }

    playback.advance();
    // The first two traces are the constructors' lines. On frame 2 the frame script runs between
    // frameConstructed and exitFrame.
    EXPECT_EQ(std::vector<std::string>(vm.traces().begin() + 2, vm.traces().end()),
              (std::vector<std::string>{"enterFrame root1 2", "frameConstructed root1 2", "frame script 2", "exitFrame root1 2"}));
    EXPECT_EQ(vm.toNumber(vm.getPublic(box, "x")), 200);
    playback.advance();
    // The removal line is the eighth trace, after frame 2's four lines and exactly one more line
    // of frame 3.
    EXPECT_EQ(vm.traces()[7], "removedFromStage box 2");
    EXPECT_TRUE(vm.getPublic(box, "parent").isNullish());
    EXPECT_TRUE(scripts.errors().empty()) << scripts.errors().front();
}

}  // namespace
}  // namespace lumigrab::player::avm2

namespace lumigrab::player::avm2 {
namespace {

TEST(Avm2Display, TimersFireOnTheMovieClock) {
    // At 10 ticks a second each advance is 100 ms; the timer has a 250 ms delay and a repeat count
    // of 2.
    Playback playback(timelineMovie(), Timing::Scripted);  // 10 ticks a second
    auto& scripts = const_cast<MovieScripts&>(*playback.actionScript3());
    Machine& vm = scripts.machine();
    Value timer;
    ASSERT_EQ(vm.run([&] {
        timer = make(vm, "flash.utils.Timer", {Value::number(250), Value::integer(2)});
        listen(vm, timer, "timer", traceEvent);
        listen(vm, timer, "timerComplete", traceEvent);
        callMethod(vm, timer, "start");
    }), "");
    std::vector<int> counts;
    for (int tick = 1; tick <= 6; ++tick) {
        playback.advance();
        counts.push_back(vm.toInt32(vm.getPublic(timer, "currentCount")));
    }
    // The second firing at 500 ms rather than 600 shows that the next deadline counts from 250 ms,
    // not from the 300 ms tick.
    EXPECT_EQ(counts, (std::vector<int>{0, 0, 1, 1, 2, 2}));  // at 300 ms and 500 ms, then done
    std::vector<std::string> fired;
    for (const auto& line : vm.traces()) {
        if (line.starts_with("timer")) fired.push_back(line);
    }
    // currentTarget is the timer, whose name property is undefined, so nameOf prints "undefined".
    EXPECT_EQ(fired, (std::vector<std::string>{"timer undefined 2", "timer undefined 2", "timerComplete undefined 2"}));
    EXPECT_FALSE(toBoolean(vm.getPublic(timer, "running")));
    // A negative delay raises a RangeError.
    EXPECT_NE(vm.run([&] { vm.setPublic(timer, "delay", Value::number(-1)); }).find("RangeError"), std::string::npos);
}

}  // namespace
}  // namespace lumigrab::player::avm2

namespace lumigrab::player::avm2 {
namespace {

// A movie with an empty byte code block: a stage for objects made from C++.
std::shared_ptr<const swf::Movie> emptyAs3Movie() {
    AbcWriter w;
    const auto init = w.method({});
    w.body(init, 1, 1, 0, 1, AbcCode().op(op::ReturnVoid).bytes());
    w.script(init, {});
    testing::SwfWriter movie;
    // 800 by 400 twips is 40 by 20 pixels, the size the tests draw at, so one drawn pixel is one
    // stage pixel.
    movie.version(10).frameSize(0, 800, 0, 400).frameRate(10).tag(tags::DoABC2, w.doAbc2("empty"));
    return swf::readMovie(movie.showFrame().end().fws());
}

// This is a red rectangle 20 pixels tall at the given x. With an undefined parent it is not added
// to any display list.
Value square(Machine& vm, Value parent, double x, double width) {
    const Value shape = make(vm, "flash.display.Shape");
    const Value g = vm.getPublic(shape, "graphics");
    callMethod(vm, g, "beginFill", {Value::integer(0xff0000)});
    callMethod(vm, g, "drawRect", {Value::number(0), Value::number(0), Value::number(width), Value::number(20)});
    vm.setPublic(shape, "x", Value::number(x));
    if (!parent.isUndefined()) callMethod(vm, parent, "addChild", {shape});
    return shape;
}

TEST(Avm2Display, MasksSetByScriptsAreDrawnAndMoveBetweenObjects) {
    render::FrameRenderer renderer(emptyAs3Movie(), Timing::Scripted);
    auto& scripts = const_cast<MovieScripts&>(*renderer.playback().actionScript3());
    Machine& vm = scripts.machine();
    // Samples row 10, within the squares' 20-pixel height.
    const auto red = [&](int x) {
        return renderer.draw(40, 20, swf::Rgba{255, 255, 255, 255}, render::Edges::Crisp).pixels[10 * 40 + x] == 0xffff0000u;
    };
    Value masked, mask, other;
    ASSERT_EQ(vm.run([&] {
        const Value root = scripts.documentObject();
        masked = square(vm, root, 0, 20);
        other = square(vm, root, 30, 5);
        // The mask is never added to a parent, yet it still clips at x 0..10.
        mask = square(vm, Value(), 0, 10);  // off the list: masks where it would be on the stage
        vm.setPublic(masked, "mask", mask);
    }), "");
    EXPECT_TRUE(red(5));
    // Column 15 is inside masked (0..20) but outside the mask (0..10).
    EXPECT_FALSE(red(15));
    ASSERT_EQ(vm.run([&] { vm.setPublic(other, "mask", mask); }), "");  // taken from the first
    EXPECT_TRUE(vm.getPublic(masked, "mask").isNullish());
    // Assigning the mask to other clears masked's mask, so column 15 shows red again.
    EXPECT_TRUE(red(15));
}

// beginBitmapFill: a two-pixel picture (red, blue) scaled ten times by the matrix across a
// 40-pixel rectangle, tiled or clamped at its edge.
TEST(Avm2Display, BitmapFillsArePlacedByTheirMatrixAndRepeatOrClamp) {
    for (const bool repeat : {true, false}) {
        render::FrameRenderer renderer(emptyAs3Movie(), Timing::Scripted);
        auto& scripts = const_cast<MovieScripts&>(*renderer.playback().actionScript3());
        Machine& vm = scripts.machine();
        ASSERT_EQ(vm.run([&] {
            // This is a 2 by 1 opaque bitmap: red at x 0 and blue at x 1.
            const Value data = make(vm, "flash.display.BitmapData", {Value::integer(2), Value::integer(1), Value::boolean(false)});
            callMethod(vm, data, "setPixel", {Value::integer(0), Value::integer(0), Value::integer(0xff0000)});
            callMethod(vm, data, "setPixel", {Value::integer(1), Value::integer(0), Value::integer(0x0000ff)});
            // Scaling by 10 turns the two bitmap pixels into 10-pixel bands: red at 0..10 and blue
            // at 10..20.
            const Value matrix = make(vm, "flash.geom.Matrix", {Value::number(10), Value::number(0), Value::number(0), Value::number(10)});
            const Value shape = make(vm, "flash.display.Shape");
            const Value g = vm.getPublic(shape, "graphics");
            callMethod(vm, g, "beginBitmapFill", {data, matrix, Value::boolean(repeat)});
            callMethod(vm, g, "drawRect", {Value::number(0), Value::number(0), Value::number(40), Value::number(20)});
            callMethod(vm, scripts.documentObject(), "addChild", {shape});
        }), "");
        const auto pixels = renderer.draw(40, 20, swf::Rgba{255, 255, 255, 255}, render::Edges::Crisp).pixels;
        EXPECT_EQ(pixels[5 * 40 + 5], 0xffff0000u);
        EXPECT_EQ(pixels[5 * 40 + 15], 0xff0000ffu);
        // At x 25 a tiled fill starts over with red, while a clamped one repeats its blue edge.
        EXPECT_EQ(pixels[5 * 40 + 25], repeat ? 0xffff0000u : 0xff0000ffu) << repeat;
    }
}

TEST(Avm2Display, CurvesAreBoundedByThemselvesNotTheirControlPoints) {
    Machine vm;
    EXPECT_EQ(vm.run([&] {
        const Value shape = make(vm, "flash.display.Shape");
        const Value g = vm.getPublic(shape, "graphics");
        callMethod(vm, g, "beginFill", {Value::integer(0)});
        // From (0, 0) through control point (50, -100) to (100, 0), the curve peaks at t = 0.5
        // with y = 2 * 0.5 * 0.5 * -100 = -50, not at -100.
        callMethod(vm, g, "curveTo", {Value::number(50), Value::number(-100), Value::number(100), Value::number(0)});
        EXPECT_EQ(vm.toString(callMethod(vm, shape, "getBounds", {shape})), "(x=0, y=-50, w=100, h=50)");
    }), "");
}

}  // namespace
}  // namespace lumigrab::player::avm2

namespace lumigrab::player::avm2 {
namespace {

// Main (document class) listens for addedToStage with trace and sets stage.color to 0x336699
// in its constructor; Blob extends ByteArray and is linked to DefineBinaryData 5.
std::shared_ptr<const swf::Movie> linkedBytesMovie() {
    AbcWriter w;
    const auto trace = w.publicName("trace");
    const auto movieClip = w.qname(w.packageNs("flash.display"), "MovieClip");
    const auto byteArray = w.qname(w.packageNs("flash.utils"), "ByteArray");
    const auto mainName = w.publicName("Main");
    const auto blobName = w.publicName("Blob");
    const auto empty = w.method({});
    w.body(empty, 1, 1, 0, 1, AbcCode().op(op::ReturnVoid).bytes());
    const auto mainCtor = w.method({});
    // The listener is added with trace itself, so the event object is traced. The stage colour is
    // given as the string "0x336699", which is converted to a number.
    w.body(mainCtor, 3, 1, 0, 1,
           AbcCode().op(op::GetLocal0).op(op::ConstructSuper, 0).op(op::GetLocal0).op(op::PushString, w.string("addedToStage"))
               .op(op::GetLex, trace).op(op::CallPropVoid, w.publicName("addEventListener"), 2)
               .op(op::GetLocal0).op(op::GetProperty, w.publicName("stage")).op(op::PushString, w.string("0x336699"))
               .op(op::SetProperty, w.publicName("color")).op(op::ReturnVoid).bytes());
    const auto blobCtor = w.method({});
    // Blob adds nothing of its own; its bytes come from being linked to the binary data.
    w.body(blobCtor, 1, 1, 0, 1, AbcCode().op(op::GetLocal0).op(op::ConstructSuper, 0).op(op::ReturnVoid).bytes());
    const auto mainClass = w.addClass({.name = mainName, .superName = movieClip, .flags = 0x01, .instanceInit = mainCtor, .classInit = empty});
    const auto blobClass = w.addClass({.name = blobName, .superName = byteArray, .flags = 0x01, .instanceInit = blobCtor, .classInit = empty});
    AbcCode code;
    code.op(op::GetLocal0).op(op::PushScope);
    for (const auto [cls, n, base] : {std::tuple{mainClass, mainName, movieClip}, std::tuple{blobClass, blobName, byteArray}}) {
        code.op(op::GetScopeObject).u8(0).op(op::GetLex, base).op(op::PushScope).op(op::GetLex, base).op(op::NewClass, cls);
        code.op(op::PopScope).op(op::InitProperty, n);
    }
    code.op(op::ReturnVoid);
    const auto init = w.method({});
    w.body(init, 3, 1, 0, 2, code.bytes());
    w.script(init, {AbcWriter::classTrait(mainName, mainClass, 1), AbcWriter::classTrait(blobName, blobClass, 2)});

    testing::SwfWriter movie;
    movie.version(10).frameSize(0, 2000, 0, 2000).frameRate(10);
    // This gives character id 5, a 32-bit field of zero, then the four data bytes.
    movie.tag(87, Bytes().u16(5).u32(0).raw({0xca, 0xfe, 0x00, 0x2a}));  // DefineBinaryData
    movie.tag(tags::DoABC2, w.doAbc2("classes"));
    movie.tag(tags::SymbolClass, testing::symbolClassTag({{0, "Main"}, {5, "Blob"}}));
    movie.showFrame();
    return swf::readMovie(movie.end().fws());
}

TEST(Avm2Display, DocumentHearsAddedToStageSetsTheStageColourAndLinkedByteArraysHoldTheirData) {
    const auto movie = linkedBytesMovie();
    ASSERT_EQ(movie->binaryData.at(5), (std::vector<std::uint8_t>{0xca, 0xfe, 0x00, 0x2a}));
    Playback playback(movie, Timing::Scripted);
    auto& scripts = const_cast<MovieScripts&>(*playback.actionScript3());
    ASSERT_TRUE(scripts.errors().empty()) << scripts.errors().front();
    Machine& vm = scripts.machine();
    // Told once, after its constructor added the listener.
    ASSERT_EQ(vm.traces().size(), 1u);
    EXPECT_NE(vm.traces()[0].find("addedToStage"), std::string::npos) << vm.traces()[0];
    EXPECT_EQ(vm.run([&] {
        const Value blob = make(vm, "Blob");
        EXPECT_EQ(vm.toNumber(vm.getPublic(blob, "length")), 4);
        EXPECT_EQ(vm.toNumber(vm.getPublic(blob, "position")), 0);
        // Bytes ca fe 00 2a are read with big-endian order, giving 0xcafe002a.
        EXPECT_EQ(vm.toNumber(callMethod(vm, blob, "readUnsignedInt")), 0xcafe002a);
        // Each instance has bytes of its own.
        callMethod(vm, blob, "writeByte", {Value::integer(1)});
        EXPECT_EQ(vm.toNumber(vm.getPublic(make(vm, "Blob"), "length")), 4);
    }), "");

    // The stage is painted in the colour the script set, over the movie's own (white here).
    const render::FrameRenderer renderer(movie, Timing::Scripted);
    // The 100-pixel stage is drawn at 4 by 4, and index 5 is pixel (1, 1). With no background
    // given, the script's stage colour fills it.
    EXPECT_EQ(renderer.draw(4, 4, std::nullopt, render::Edges::Crisp).pixels[5], 0xff336699u);
    // A background passed to draw takes the place of the script's stage colour.
    EXPECT_EQ(renderer.draw(4, 4, swf::Rgba{0, 0, 0, 255}, render::Edges::Crisp).pixels[5], 0xff000000u);
}

}  // namespace
}  // namespace lumigrab::player::avm2
