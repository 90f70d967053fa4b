// The language of ActionScript 1 and 2 as compilers write it: closures over the locals of the
// calls that made them, super in classes, getters and setters of addProperty; and the XML
// classes.
#include "player/tests/scripted_stage.h"

#include "swf/action.h"

#include "testsupport/swf_actions.h"
#include "testsupport/swf_shapes.h"
#include "testsupport/swf_writer.h"

#include <gtest/gtest.h>

#include <string_view>

namespace lumigrab::player::avm1 {
namespace {

using testing::Actions;
using testing::Bytes;
using testing::SwfWriter;
namespace tags = testing::tags;
namespace op = swf::op;

// Frame 0 places sprite "s" at depth 1 and runs `script`; the tests read what the script left
// in s._x.
SwfWriter movieWith(const Actions& script) {
    // The fill byte 0x00 gives a solid red fill, and the triangle lies inside the 0..100 bounds
    // that DefineShape gives shape 1 below.
    testing::ShapeBody shape;
    shape.moveTo(0, 0).fill1(shape.fill(Bytes().u8(0x00).rgb(255, 0, 0))).lineTo(100, 0).lineTo(100, 100).lineTo(0, 0);
    SwfWriter inner;
    // Sprite 5 has one frame: flags 0x06 (character and matrix) place shape 1 at depth 1 of the
    // sprite.
    inner.tag(tags::PlaceObject2, Bytes().u8(0x06).u16(1).u16(1).matrix(0, 0)).showFrame().end();
    SwfWriter w;
    // Sizes are in twips, 20 to a pixel, so 0..2000 is a 100 px stage.
    w.frameSize(0, 2000, 0, 2000).tag(tags::DefineShape, shape.body(1, 0, 100, 0, 100));
    w.tag(tags::DefineSprite, testing::spriteBody(5, inner));
    // Flag 0x20 adds the name to 0x06, so the instance of sprite 5 at depth 1 is the "s" that
    // every script reaches by name.
    w.tag(tags::PlaceObject2, Bytes().u8(0x26).u16(1).u16(5).matrix(0, 0).str("s"));
    w.tag(tags::DoAction, script.body()).showFrame();
    // Frames 1 to 7 are empty, giving eight frames in all.
    for (int frame = 1; frame < 8; ++frame) {
        w.showFrame();  // the script runs once over the ticks the tests play
    }
    w.end();
    return w;
}

// The matrix keeps tx in twips, so s._x = 3 is stored as tx 60 and read back as 60 / 20 = 3.
double xAfter(const Actions& script, int ticks = 0) {
    ScriptedStage stage(movieWith(script));
    stage.play(ticks);
    return stage.at(1).matrix.tx / 20.0;
}

// Each helper emits its operands before its opcode, so they nest as expressions: add(get("n"),
// number(1)) emits push "n", GetVariable, push 1, Add2.
Actions get(std::string_view name) { return Actions().push({name}).op(op::GetVariable); }
// SetVariable pops the value and then the name, so the name goes down first; local does the same
// for DefineLocal.
Actions set(std::string_view name, const Actions& value) { return Actions().push({name}).raw(value).op(op::SetVariable); }
Actions local(std::string_view name, const Actions& value) { return Actions().push({name}).raw(value).op(op::DefineLocal); }
Actions number(std::int32_t n) { return Actions().push({n}); }
Actions add(const Actions& a, const Actions& b) { return Actions().raw(a).raw(b).op(op::Add2); }
Actions times(const Actions& a, const Actions& b) { return Actions().raw(a).raw(b).op(op::Multiply); }
Actions returns(const Actions& value) { return Actions().raw(value).op(op::Return); }
// f() by name, its result on the stack.
Actions callNamed(std::string_view f, const Actions& arg = {}) {
    // CallFunction finds the name on top, then the argument count, then the arguments. Because arg
    // is a single expression, the count is 0 or 1 depending on whether it emitted anything. For
    // example, callNamed("make", number(5)) emits push 5, push 1 and "make", then CallFunction.
    return Actions().raw(arg).push({arg.size() == 0 ? 0 : 1, f}).op(op::CallFunction);
}
Actions member(const Actions& owner, std::string_view name) { return Actions().raw(owner).push({name}).op(op::GetMember); }
Actions setMember(const Actions& owner, std::string_view name, const Actions& value) {
    return Actions().raw(owner).push({name}).raw(value).op(op::SetMember);
}
Actions method(const Actions& owner, std::string_view name, const Actions& arg = {}) {
    // CallMethod expects the arguments, their count, the object and finally the method's name on
    // top.
    return Actions().raw(arg).push({arg.size() == 0 ? 0 : 1}).raw(owner).push({name}).op(op::CallMethod);
}
Actions anonymous(std::initializer_list<std::string_view> params, const Actions& body) {
    // The name is empty, so the function value is left on the stack to be stored or passed instead
    // of being defined under a name.
    return Actions().function("", params, body);
}
Actions setX(const Actions& value) { return setMember(get("s"), "_x", value); }

// Case 1 calls c three times, so the third call returns 3. In case 2, c reaches 3 and d reaches 2,
// giving 3 * 10 + 2 = 32. make2 starts n at its argument 5, so its second call returns 7.
// outer(4)(2)() returns 4 * 10 + 2 = 42. Case 6 returns 5 because n is read when f runs, not when
// f is made. In case 7 the timeline's n = 50 plus c's second call (2) gives 52.
TEST(Closures, FunctionsKeepTheLocalsOfTheCallThatMadeThem) {
    // function make() { var n = 0; return function () { n = n + 1; return n; }; }
    const Actions make = Actions().function(
        "make", {}, Actions().raw(local("n", number(0))).raw(returns(anonymous({}, Actions()
            .raw(set("n", add(get("n"), number(1)))).raw(returns(get("n")))))));
    // The same with DefineFunction2: its parameter in a register, the local in a variable.
    const Actions make2 = Actions().function2(
        "make", 3, 0x0200 | 0x0800 | 0x2000, {{1, "start"}},
        Actions().push({"n"}).pushRegister(1).op(op::DefineLocal).raw(returns(anonymous({}, Actions()
            .raw(set("n", add(get("n"), number(1)))).raw(returns(get("n")))))));
    // function outer(x) { return function (y) { return function () { return x * 10 + y; }; }; }
    const Actions outer = Actions().function(
        "outer", {"x"}, returns(anonymous({"y"}, returns(anonymous({}, returns(add(times(get("x"), number(10)), get("y"))))))));
    // Each case pairs a label, a whole script and the s._x that script should leave.
    const struct {
        const char* what;
        Actions script;
        double x;
    } cases[] = {
        {"a counter counts", Actions().raw(make).raw(set("c", callNamed("make"))).raw(callNamed("c")).op(op::Pop)
                                 .raw(callNamed("c")).op(op::Pop).raw(setX(callNamed("c"))), 3},
        {"each call has its own locals",
         Actions().raw(make).raw(set("c", callNamed("make"))).raw(set("d", callNamed("make"))).raw(callNamed("c")).op(op::Pop)
             .raw(callNamed("c")).op(op::Pop).raw(callNamed("d")).op(op::Pop)
             .raw(setX(add(times(callNamed("c"), number(10)), callNamed("d")))), 32},
        {"DefineFunction2's locals", Actions().raw(make2).raw(set("c", callNamed("make", number(5)))).raw(callNamed("c")).op(op::Pop)
                                         .raw(setX(callNamed("c"))), 7},
        {"two levels up", Actions().raw(outer).raw(set("g", callNamed("outer", number(4)))).raw(set("h", callNamed("g", number(2))))
                              .raw(setX(callNamed("h"))), 42},
        // o = {v: 7}; with (o) { f = function () { return v; }; } s._x = f();
        {"with blocks are scopes too", Actions().push({"o", "v", 7, 1}).op(op::InitObject).op(op::SetVariable)
                                           .raw(get("o")).with(set("f", anonymous({}, returns(get("v"))))).raw(setX(callNamed("f"))), 7},
        // function late() { var f = function () { return n; }; var n = 5; return f; }
        {"a local declared after the function", Actions().function("late", {}, Actions().raw(local("f", anonymous({}, returns(get("n")))))
                                                                       .raw(local("n", number(5))).raw(returns(get("f"))))
                                                    .raw(set("c", callNamed("late"))).raw(setX(callNamed("c"))), 5},
        // A local of the function hides the variable of the timeline; the timeline's stays.
        {"the timeline's variable stays", Actions().raw(set("n", number(50))).raw(make).raw(set("c", callNamed("make")))
                                              .raw(callNamed("c")).op(op::Pop).raw(setX(add(get("n"), callNamed("c")))), 52},
    };
    // xAfter builds a fresh stage for each case, so no variable carries over from one case to the
    // next.
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(xAfter(c.script), c.x) << c.what;
    }
}

// Every call of the handler adds 10 to the same k kept in start's locals.
TEST(Closures, AnOnEnterFrameHandlerCountsInItsMakersLocals) {
    // function start() { var k = 0; s.onEnterFrame = function () { k = k + 10; s._x = k; }; } start();
    const Actions script = Actions().function(
        "start", {}, Actions().raw(local("k", number(0))).raw(setMember(get("s"), "onEnterFrame", anonymous({}, Actions()
            .raw(set("k", add(get("k"), number(10)))).raw(setX(get("k")))))))
        .raw(callNamed("start")).op(op::Pop);
    // The test does not fix how many enter-frame events have run by the first tick; it only asks
    // that at least one has.
    const double one = xAfter(script, 1);
    EXPECT_GT(one, 0);
    // A separate stage played for 3 ticks must be exactly two handler runs, 2 * 10, ahead of the
    // stage played for 1 tick.
    EXPECT_DOUBLE_EQ(xAfter(script, 3), one + 20);
}

// class A { function A(v) { this.a = v; } function get() { return this.a; } }
// class B extends A { function B(v) { super(v * 2); } function get() { return super.get() + 1; } }
// class C extends B { function C(v) { super(v); } function get() { return super.get() * 10; } }
// as compilers write them; B's constructor is a DefineFunction2 with super and this in
// registers, the others find super by name.
Actions classes() {
    // c.prototype, read as a member of the function stored under the name c.
    const auto prototypeOf = [](std::string_view c) { return member(get(c), "prototype"); };
    const auto extends = [](std::string_view sub, std::string_view super) {
        // Extends takes the subclass below and the superclass on top, then links the subclass's
        // prototype to the superclass.
        return Actions().raw(get(sub)).raw(get(super)).op(op::Extends);
    };
    Actions a;
    // A's constructor stores its argument in this.a, and A.prototype.get reads it back.
    a.raw(set("A", anonymous({"v"}, setMember(get("this"), "a", get("v")))));
    a.raw(setMember(prototypeOf("A"), "get", anonymous({}, returns(member(get("this"), "a")))));
    // super(v * 2) through the register: the method's name is empty.
    a.raw(set("B", Actions().function2("", 3, 0x0100 | 0x1000, {{0, "v"}}, Actions()
                                            .raw(times(get("v"), number(2))).push({1}).pushRegister(2).push({""}).op(op::CallMethod)
                                            .op(op::Pop))));
    // B's constructor above takes v in register 0, which means it is read by name. Register 2
    // holds super, and calling it with an empty method name runs the superclass constructor on the
    // same this.
    a.raw(extends("B", "A"));
    // B.get returns A.get plus 1, so new B(5) gives a = 10 and get() = 11.
    a.raw(setMember(prototypeOf("B"), "get", anonymous({}, returns(add(method(get("super"), "get"), number(1))))));
    // C's constructor passes v on unchanged: new C(5) runs B(5) and then A(10), so a = 10 and
    // C.get gives (10 + 1) * 10 = 110.
    a.raw(set("C", anonymous({"v"}, Actions().raw(callNamed("super", get("v"))).op(op::Pop))));
    a.raw(extends("C", "B"));
    a.raw(setMember(prototypeOf("C"), "get", anonymous({}, returns(times(method(get("super"), "get"), number(10))))));
    return a;
}

// new c(arg): argument, count 1, class name, then NewObject.
Actions newOf(std::string_view c, std::int32_t arg) { return Actions().push({arg, 1, c}).op(op::NewObject); }

TEST(Classes, SuperRunsTheSuperclassOnTheSameThis) {
    const struct {
        const char* what;
        Actions expression;
        double x;
    } cases[] = {
        {"super() in the constructor", member(newOf("B", 5), "a"), 10},
        {"super.method()", method(newOf("B", 5), "get"), 11},
        // A lookup from this.__proto__.__proto__ on each call would run B.get on itself until
        // the calls ran out.
        {"super through three classes", method(newOf("C", 5), "get"), 110},
        {"instanceof the superclass", Actions().raw(newOf("C", 1)).raw(get("A")).op(0x54), 1},
    };
    for (const auto& c : cases) {
        // Each expression runs after classes() has defined A, B and C in the same script. A true
        // result from the last case reads back as 1.
        EXPECT_DOUBLE_EQ(xAfter(Actions().raw(classes()).raw(setX(c.expression))), c.x) << c.what;
    }
}

TEST(Classes, AddPropertyGettersAndSettersWorkThroughPrototypes) {
    // P = function () {}; P.prototype.addProperty("p", function () { return this._p * 2; },
    //                                              function (v) { this._p = v; });
    const Actions getter = anonymous({}, returns(times(member(get("this"), "_p"), number(2))));
    const Actions setter = anonymous({"v"}, setMember(get("this"), "_p", get("v")));
    // The arguments are pushed last first (setter, getter, "p"), followed by the count 3, the
    // owner and the method's name.
    const auto addProperty = [&](const Actions& owner, const Actions& setterOrNot) {
        return Actions().raw(setterOrNot).raw(getter).push({"p", 3}).raw(owner).push({"addProperty"}).op(op::CallMethod).op(op::Pop);
    };
    // P has the property only on its prototype, so instances inherit p.
    const Actions klass = Actions().raw(set("P", anonymous({}, Actions()))).raw(addProperty(member(get("P"), "prototype"), setter));
    const struct {
        const char* what;
        Actions script;
        double x;
    } cases[] = {
        {"own property", Actions().push({"o", 0}).op(op::InitObject).op(op::SetVariable).raw(addProperty(get("o"), setter))
                             .raw(setMember(get("o"), "p", number(4))).raw(setX(member(get("o"), "p"))), 8},
        {"inherited, on the instance's own members",
         Actions().raw(klass).raw(set("i", newOf("P", 0))).raw(setMember(get("i"), "p", number(3)))
             .raw(setX(add(member(get("i"), "p"), Actions().raw(method(get("i"), "hasOwnProperty", Actions().push({"_p"})))))), 7},
        {"without a setter it is read-only",
         Actions().push({"o", "_p", 1, 1}).op(op::InitObject).op(op::SetVariable).raw(addProperty(get("o"), Actions().push({"x"})))
             .raw(setMember(get("o"), "p", number(4))).raw(setX(member(get("o"), "p"))), 2},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(xAfter(c.script), c.x) << c.what;
    }
}

// owner.a.b.c...
Actions path(std::string_view owner, std::initializer_list<std::string_view> members) {
    Actions a = get(owner);
    for (const std::string_view m : members) {
        a.push({m}).op(op::GetMember);
    }
    return a;
}

TEST(XmlClasses, ParseWalkBuildAndWriteBack) {
    // Equivalent to x = new XML(text), which parses text at construction.
    const auto parsed = [](std::string_view text) { return Actions().push({"x", text, 1, "XML"}).op(op::NewObject).op(op::SetVariable); };
    std::string deepText;
    // 5000 unclosed start tags nest deeper than the parser allows, and the test expects status -6.
    for (int i = 0; i < 5000; ++i) {
        deepText += "<a>";
    }
    const std::string_view deep = deepText;
    const Actions tree = parsed("<a b=\"1\"><c>hi &amp; bye</c><d/></a>");
    const auto withWhite = [&](bool ignore) {
        // Two Nots turn the pushed 0 or 1 into false or true before it is stored in ignoreWhite.
        // In "<a> <b/> </a>" the first child has three children (text, b, text) while white space
        // is kept, and only b once it is ignored.
        return Actions().push({"x", 0, "XML"}).op(op::NewObject).op(op::SetVariable)
            .raw(setMember(get("x"), "ignoreWhite", Actions().push({ignore ? 1 : 0}).op(op::Not).op(op::Not)))
            .raw(method(get("x"), "parseXML", Actions().push({"<a> <b/> </a>"})));
    };
    // e = x.createElement("p"); e.appendChild(x.createTextNode("a<b")); x.appendChild(e);
    const Actions built = Actions().push({"x", 0, "XML"}).op(op::NewObject).op(op::SetVariable)
                              .raw(set("e", method(get("x"), "createElement", Actions().push({"p"}))))
                              .raw(method(get("e"), "appendChild", method(get("x"), "createTextNode", Actions().push({"a<b"})))).op(op::Pop)
                              .raw(method(get("x"), "appendChild", get("e"))).op(op::Pop);
    const struct {
        const char* what;
        Actions script;
        Actions expression;
        std::string_view text;
    } cases[] = {
        {"element name", tree, path("x", {"firstChild", "nodeName"}), "a"},
        {"attribute", tree, path("x", {"firstChild", "attributes", "b"}), "1"},
        {"text, entities read", tree, path("x", {"firstChild", "firstChild", "firstChild", "nodeValue"}), "hi & bye"},
        {"sibling", tree, path("x", {"firstChild", "firstChild", "nextSibling", "nodeName"}), "d"},
        {"parent", tree, path("x", {"firstChild", "lastChild", "parentNode", "nodeName"}), "a"},
        {"types", tree, add(path("x", {"firstChild", "nodeType"}), path("x", {"firstChild", "firstChild", "firstChild", "nodeType"})), "4"},
        {"childNodes", tree, path("x", {"firstChild", "childNodes", "length"}), "2"},
        {"toString", tree, method(get("x"), "toString"), "<a b=\"1\"><c>hi &amp; bye</c><d /></a>"},
        {"declaration and several top-level nodes", parsed("<?xml version=\"1.0\"?><a/>t"), method(get("x"), "toString"),
         "<?xml version=\"1.0\"?><a />t"},
        {"white space kept", withWhite(false), path("x", {"firstChild", "childNodes", "length"}), "3"},
        {"ignoreWhite", withWhite(true), path("x", {"firstChild", "childNodes", "length"}), "1"},
        {"built and escaped", built, method(get("x"), "toString"), "<p>a&lt;b</p>"},
        {"status: well formed", tree, path("x", {"status"}), "0"},
        {"status: an element left open", parsed("<a><b/>"), path("x", {"status"}), "-9"},
        {"status: an end tag without start", parsed("</a>"), path("x", {"status"}), "-10"},
        {"status: CDATA left open", parsed("<a><![CDATA[x</a>"), path("x", {"status"}), "-2"},
        {"nesting past the limit is malformed", parsed(deep), path("x", {"status"}), "-6"},
    };
    for (const auto& c : cases) {
        // The expression's result is stored in s._name and compared as a string, so a number such
        // as 4 is expected as "4". The frame-0 script has already run when the name is read.
        ScriptedStage stage(movieWith(Actions().raw(c.script).raw(setMember(get("s"), "_name", c.expression))));
        EXPECT_EQ(stage.at(1).name, c.text) << c.what;
    }
}

}  // namespace
}  // namespace lumigrab::player::avm1
