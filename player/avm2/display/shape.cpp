// flash.display.Shape (and MorphShape, what a timeline's morph is) and SimpleButton, which
// shows its button character's up state.
#include "display_classes.h"

#include <variant>

namespace lumigrab::player::avm2::display {

void installGraphics(Machine& vm);

namespace {

// Returns an undefined Value when the index is past the end, so natives can be called with fewer
// arguments than they read.
Value arg(std::span<const Value> args, std::size_t i) { return i < args.size() ? args[i] : Value(); }

// Shared constructor of Shape and MorphShape: it only makes sure the script object has a
// DisplayNode attached.
Value shapeInit(Machine& vm, Value self, std::span<const Value>) {
    ensureNode<DisplayNode>(vm, self);
    return Value();
}

// Getter for graphics. It throws a TypeError when the object has no display node; otherwise it
// hands back the node's Graphics through graphicsOf.
Value shapeGraphics(Machine& vm, Value self, std::span<const Value>) {
    DisplayNode* n = nodeOf(vm, self);
    if (n == nullptr) vm.throwError("TypeError", "graphics of " + vm.describe(self));
    return graphicsOf(vm, *n);
}

// SimpleButton(upState, overState, downState, hitTestState): the up state is what shows.
Value buttonInit(Machine& vm, Value self, std::span<const Value> a) {
    // Only the first argument is read. overState, downState and hitTestState are ignored, so the
    // button's single child is its up state.
    DisplayNode& n = ensureNode<DisplayNode>(vm, self);
    // When the first argument is null, undefined or not a display object, the button is left with
    // no children.
    if (DisplayNode* up = nodeOf(vm, arg(a, 0))) addChildAt(vm, n, *up, 0);
    return Value();
}

Value upState(Machine& vm, Value self, std::span<const Value>) {
    DisplayNode* n = nodeOf(vm, self);
    // Child 0 is taken as the up state, because buttonInit and setUpState never leave any other
    // child. With no node or no child the result is null.
    if (n == nullptr || n->childCount() == 0) return Value::null();
    return Value::object(n->child(0)->script);
}

Value setUpState(Machine& vm, Value self, std::span<const Value> a) {
    DisplayNode* n = nodeOf(vm, self);
    if (n == nullptr) return Value();
    while (n->childCount() > 0) removeChild(vm, *n->child(0));
    if (DisplayNode* up = nodeOf(vm, arg(a, 0))) addChildAt(vm, *n, *up, 0);
    return Value();
}

// Stands in for the other three state getters, which always read null. The setters below return
// undefined and store nothing.
Value none(Machine&, Value, std::span<const Value>) { return Value::null(); }
Value nothing(Machine&, Value, std::span<const Value>) { return Value(); }

}  // namespace

// Builds a timeline button's up state from its character's records. If the character is not an
// swf::Button, it returns with the node untouched.
void buildButton(Machine& vm, DisplayNode& button) {
    const auto* b = std::get_if<swf::Button>(button.character);
    if (b == nullptr) return;
    auto& w = world(vm);
    // The up state is a Sprite of the records, as players make it.
    Object* up = vm.newObject(w.classes.sprite);
    auto upNode = std::make_shared<DisplayNode>();
    DisplayNode& state = *upNode;
    link(vm, up, std::move(upNode));
    // Records are appended in their listed order rather than sorted by depth. Each child is linked
    // to its parent before construct runs.
    for (const swf::ButtonRecord& r : b->upState) {
        Object* o = instantiate(vm, r.characterId, nullptr, button.movie);
        DisplayNode& child = *nodeOf(vm, Value::object(o));
        // Assigns through the Placement base, so only the placement part of the node is
        // overwritten by the record's placement.
        static_cast<swf::Placement&>(child) = r.placement;
        child.depth = r.depth;
        child.parent = &state;
        state.children.push_back(&child);
        construct(vm, o);
    }
    // The Sprite is attached by hand, in the same way as its records, rather than through
    // addChildAt.
    state.parent = &button;
    button.children.push_back(&state);
}

void installShape(Machine& vm) {
    installGraphics(vm);
    auto& c = world(vm).classes;
    Class* shape = vm.defineClass("flash.display.Shape", c.displayObject, shapeInit);
    c.shape = shape;
    vm.defineGetter(shape->instanceTraits, "graphics", shapeGraphics);
    // MorphShape derives from Shape and uses the same initializer, so it inherits the graphics
    // getter.
    vm.defineClass("flash.display.MorphShape", shape, shapeInit);

    Class* button = vm.defineClass("flash.display.SimpleButton", c.interactiveObject, buttonInit);
    c.simpleButton = button;
    auto& t = button->instanceTraits;
    vm.defineGetter(t, "upState", upState);
    vm.defineSetter(t, "upState", setUpState);
    // overState, downState and hitTestState always read null, and writes to them are dropped.
    for (const char* name : {"overState", "downState", "hitTestState"}) {
        vm.defineGetter(t, name, none);
        vm.defineSetter(t, name, nothing);
    }
    keepProperties(vm, t, {"enabled", "useHandCursor", "trackAsMenu", "soundTransform"});
}

}  // namespace lumigrab::player::avm2::display
