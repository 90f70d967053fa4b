// flash.events: Event and its constants, EventDispatcher with capture, target and bubble
// phases along the display parent chain, IEventDispatcher, and the event classes of mouse and
// keyboard (their constants only: mouse and keyboard never happen here).
#include "events.h"

#include "player/avm2/display/display_link.h"

#include <algorithm>
#include <string>

namespace lumigrab::player::avm2::events {
namespace {

// A missing argument reads as a default-constructed Value, so the optional trailing arguments of
// the methods below need no length checks.
Value arg(std::span<const Value> args, std::size_t i) { return i < args.size() ? args[i] : Value(); }

// Native state kept on every Event instance. phase uses the EventPhase numbers (1 capturing, 2 at
// target, 3 bubbling). stop ends propagation after the current object, while stopNow also skips
// the current object's remaining listeners.
struct EventState {
    Value type;
    bool bubbles = false;
    bool cancelable = false;
    Value target = Value::null();
    Value currentTarget = Value::null();
    int phase = 2;
    bool stop = false;
    bool stopNow = false;
    bool prevented = false;
};

// Gives null unless v is an object with native data that is an instance of the installed Event
// class; the cast relies on eventInit being what sets that native data for Event and its built-in
// subclasses.
EventState* stateOf(Machine& vm, Value v) {
    if (!v.isObject() || !v.o->native || !vm.isInstance(v, display::world(vm).classes.event)) return nullptr;
    return const_cast<EventState*>(static_cast<const EventState*>(v.o->native.get()));
}

// Same as stateOf, but a non-Event throws a TypeError into the script instead of returning null.
EventState& state(Machine& vm, Value v) {
    EventState* s = stateOf(vm, v);
    if (s == nullptr) vm.throwError("TypeError", vm.describe(v) + " is not an Event");
    return *s;
}

// Runs as the constructor of Event and of each built-in subclass: the type is stored as a string,
// and bubbles and cancelable default to false when they are omitted.
Value eventInit(Machine& vm, Value self, std::span<const Value> args) {
    if (!self.isObject()) return Value();
    auto s = std::make_shared<EventState>();
    s->type = vm.str(vm.toString(arg(args, 0)));
    s->bubbles = toBoolean(arg(args, 1));
    s->cancelable = toBoolean(arg(args, 2));
    vm.charge(sizeof(EventState));
    self.o->native = std::move(s);
    return Value();
}

Value eventType(Machine& vm, Value s, std::span<const Value>) { return state(vm, s).type; }
Value eventBubbles(Machine& vm, Value s, std::span<const Value>) { return Value::boolean(state(vm, s).bubbles); }
Value eventCancelable(Machine& vm, Value s, std::span<const Value>) { return Value::boolean(state(vm, s).cancelable); }
Value eventTarget(Machine& vm, Value s, std::span<const Value>) { return state(vm, s).target; }
Value eventCurrentTarget(Machine& vm, Value s, std::span<const Value>) { return state(vm, s).currentTarget; }
Value eventPhase(Machine& vm, Value s, std::span<const Value>) { return Value::integer(state(vm, s).phase); }
// Sets only stop: dispatchEvent checks it between objects, so the other listeners on the current
// object still run.
Value eventStop(Machine& vm, Value s, std::span<const Value>) {
    state(vm, s).stop = true;
    return Value();
}
Value eventStopNow(Machine& vm, Value s, std::span<const Value>) {
    auto& e = state(vm, s);
    e.stop = e.stopNow = true;
    return Value();
}
// A call on an event that cannot be cancelled is ignored, so isDefaultPrevented stays false and
// dispatchEvent still returns true.
Value eventPrevent(Machine& vm, Value s, std::span<const Value>) {
    auto& e = state(vm, s);
    if (e.cancelable) e.prevented = true;
    return Value();
}
Value eventPrevented(Machine& vm, Value s, std::span<const Value>) { return Value::boolean(state(vm, s).prevented); }
// A copy of the same class when it is one of the built-in event classes, else a plain Event:
// a script's own event class overrides clone itself.
Value eventClone(Machine& vm, Value s, std::span<const Value>) {
    // The class walk stops at the first class with a native init, so a script subclass is copied
    // as its nearest built-in ancestor. Only type, bubbles and cancelable are passed on, so the
    // copy starts with a null target.
    const auto& e = state(vm, s);
    Class* cls = s.o->cls;
    while (cls != nullptr && cls->init.native == nullptr) cls = cls->base;
    const Value args[] = {e.type, Value::boolean(e.bubbles), Value::boolean(e.cancelable)};
    return vm.construct(Value::object(cls != nullptr ? cls->object : display::world(vm).classes.event->object), args);
}
Value eventToString(Machine& vm, Value s, std::span<const Value>) {
    const auto& e = state(vm, s);
    // Only the part after the last dot is shown, so flash.events.Event prints as [Event type="x"
    // bubbles=false cancelable=false eventPhase=2].
    std::string name = s.o->cls != nullptr ? s.o->cls->name : "Event";
    if (const auto dot = name.rfind('.'); dot != std::string::npos) name = name.substr(dot + 1);
    return vm.str("[" + name + " type=\"" + vm.toString(e.type) + "\" bubbles=" + (e.bubbles ? "true" : "false") +
                  " cancelable=" + (e.cancelable ? "true" : "false") + " eventPhase=" + std::to_string(e.phase) + "]");
}
// The first argument is the class name and each later one names a property read from the event;
// string values are quoted. For example ("MyEvent", "type") gives [MyEvent type="x"].
Value eventFormatToString(Machine& vm, Value s, std::span<const Value> args) {
    std::string out = "[" + (args.empty() ? std::string() : vm.toString(args[0]));
    for (std::size_t i = 1; i < args.size(); ++i) {
        const Value v = vm.getPublic(s, vm.toString(args[i]));
        out += " " + vm.toString(args[i]) + "=" + (v.isString() ? "\"" + *v.s + "\"" : vm.toString(v));
    }
    return vm.str(out + "]");
}

// ---------------------------------------------------------------- EventDispatcher

bool isBroadcast(std::string_view type) { return type == "enterFrame" || type == "exitFrame" || type == "frameConstructed" || type == "render"; }

// Keeps no per-object state: listeners live in the world's listeners map, keyed by the dispatcher
// object.
Value dispatcherInit(Machine&, Value, std::span<const Value>) { return Value(); }

Value addListener(Machine& vm, Value self, std::span<const Value> args) {
    if (!self.isObject()) return Value();
    const Value fn = arg(args, 1);
    // Class objects count as callable here as well as functions; anything else throws before any
    // listener list is created.
    if (!fn.isObject() || (fn.o->kind != ObjectKind::Function && fn.o->kind != ObjectKind::Class)) {
        vm.throwError("TypeError", "addEventListener needs a function");
    }
    auto& w = display::world(vm);
    // The type is interned so that listeners can be matched by comparing string pointers, both
    // here and in removeListener, listensFor and callListeners.
    const std::string* type = vm.intern(vm.toString(arg(args, 0)));
    const bool capture = toBoolean(arg(args, 2));
    auto& list = w.listeners[self.o];
    // A second add with the same type, phase and function is ignored, so it neither duplicates the
    // call nor changes the existing priority.
    for (const auto& l : list) {
        if (l.type == type && l.capture == capture && Machine::strictEquals(l.function, fn)) return Value();
    }
    vm.charge(sizeof(display::Listener));
    list.push_back({type, fn, capture, vm.toInt32(arg(args, 3)), w.nextListener++});
    // The stable sort orders by descending priority and keeps insertion order among equal
    // priorities; a missing priority becomes 0 through toInt32.
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.priority > b.priority; });
    // Broadcast types also record the object once in broadcastListeners, in addition to its entry
    // in the listeners map.
    if (isBroadcast(*type) && std::find(w.broadcastListeners.begin(), w.broadcastListeners.end(), self.o) == w.broadcastListeners.end()) {
        w.broadcastListeners.push_back(self.o);
    }
    return Value();
}

Value removeListener(Machine& vm, Value self, std::span<const Value> args) {
    if (!self.isObject()) return Value();
    auto& w = display::world(vm);
    const auto found = w.listeners.find(self.o);
    if (found == w.listeners.end()) return Value();
    const std::string* type = vm.intern(vm.toString(arg(args, 0)));
    const bool capture = toBoolean(arg(args, 2));
    // Only the entry matching type, capture flag and the exact function is removed; removing
    // something that was never added does nothing.
    std::erase_if(found->second, [&](const display::Listener& l) {
        return l.type == type && l.capture == capture && Machine::strictEquals(l.function, arg(args, 1));
    });
    return Value();
}

// Matches on type alone, so capture and bubble listeners both count.
bool listensFor(display::World& w, const Object* o, const std::string* type) {
    const auto found = w.listeners.find(o);
    return found != w.listeners.end() &&
           std::any_of(found->second.begin(), found->second.end(), [&](const display::Listener& l) { return l.type == type; });
}

Value hasListener(Machine& vm, Value self, std::span<const Value> args) {
    if (!self.isObject()) return Value::boolean(false);
    return Value::boolean(listensFor(display::world(vm), self.o, vm.intern(vm.toString(arg(args, 0)))));
}

// True if the object or any display ancestor has a listener for the type, whatever its phase; an
// object that is not a display node checks only itself.
Value willTrigger(Machine& vm, Value self, std::span<const Value> args) {
    if (!self.isObject()) return Value::boolean(false);
    auto& w = display::world(vm);
    const std::string* type = vm.intern(vm.toString(arg(args, 0)));
    if (listensFor(w, self.o, type)) return Value::boolean(true);
    if (const display::DisplayNode* n = display::nodeOf(vm, self)) {
        for (const display::DisplayNode* p = n->parent; p != nullptr; p = p->parent) {
            if (listensFor(w, p->script, type)) return Value::boolean(true);
        }
    }
    return Value::boolean(false);
}

// Returns false exactly when a listener prevented a cancelable event.
Value dispatchMethod(Machine& vm, Value self, std::span<const Value> args) {
    return Value::boolean(display::dispatchEvent(vm, self, arg(args, 0)));
}

// Calls the listeners `o` has for the event in this phase; false once propagation stopped.
void callListeners(Machine& vm, Object* o, Value event, EventState& e, bool capture) {
    auto& w = display::world(vm);
    const auto found = w.listeners.find(o);
    if (found == w.listeners.end()) return;
    const std::string* type = vm.intern(vm.toString(e.type));
    std::vector<Value> functions;
    for (const auto& l : found->second) {
        if (l.type == type && l.capture == capture) functions.push_back(l.function);
    }
    for (const Value& f : functions) {
        if (e.stopNow) return;
        e.currentTarget = Value::object(o);
        const Value a[] = {event};
        vm.call(f, Value::null(), a);
    }
}

Value eventConstant(Machine& vm, const char* value) { return vm.str(value); }

// The slot defaults are copied onto the class object only after all the constants are defined,
// which makes them readable as static properties such as Event.COMPLETE.
void defineConstants(Machine& vm, Class* c, std::initializer_list<std::pair<const char*, const char*>> constants) {
    for (const auto& [name, value] : constants) vm.defineSlot(c->classTraits, name, eventConstant(vm, value));
    c->object->slots = c->classTraits.slotDefaults;
}

}  // namespace

Value makeEventOf(Machine& vm, Class* cls, std::string_view type, bool bubbles, bool cancelable) {
    const Value args[] = {vm.str(std::string(type)), Value::boolean(bubbles), Value::boolean(cancelable)};
    return vm.construct(Value::object(cls->object), args);
}

void installEvents(Machine& vm) {
    // Event must be recorded in classes before any event is made, because stateOf tests instances
    // against classes.event.
    auto& classes = display::world(vm).classes;
    Class* iface = vm.defineClass("flash.events.IEventDispatcher", vm.objectClass(), nullptr);
    iface->isInterface = true;

    Class* event = vm.defineClass("flash.events.Event", vm.objectClass(), eventInit);
    classes.event = event;
    auto& et = event->instanceTraits;
    const std::pair<const char*, NativeFn> getters[] = {
        {"type", eventType}, {"bubbles", eventBubbles}, {"cancelable", eventCancelable}, {"target", eventTarget},
        {"currentTarget", eventCurrentTarget}, {"eventPhase", eventPhase}};
    for (const auto& [name, fn] : getters) vm.defineGetter(et, name, fn);
    const std::pair<const char*, NativeFn> methods[] = {
        {"stopPropagation", eventStop}, {"stopImmediatePropagation", eventStopNow}, {"preventDefault", eventPrevent},
        {"isDefaultPrevented", eventPrevented}, {"clone", eventClone}, {"toString", eventToString},
        {"formatToString", eventFormatToString}};
    for (const auto& [name, fn] : methods) vm.defineMethod(et, name, fn);
    defineConstants(vm, event,
                    {{"ACTIVATE", "activate"}, {"ADDED", "added"}, {"ADDED_TO_STAGE", "addedToStage"},
                     {"CANCEL", "cancel"}, {"CHANGE", "change"}, {"CLEAR", "clear"}, {"CLOSE", "close"},
                     {"COMPLETE", "complete"}, {"CONNECT", "connect"}, {"CONTEXT3D_CREATE", "context3DCreate"},
                     {"COPY", "copy"}, {"CUT", "cut"}, {"DEACTIVATE", "deactivate"}, {"ENTER_FRAME", "enterFrame"},
                     {"EXIT_FRAME", "exitFrame"}, {"FRAME_CONSTRUCTED", "frameConstructed"},
                     {"FRAME_LABEL", "frameLabel"}, {"FULLSCREEN", "fullScreen"}, {"ID3", "id3"}, {"INIT", "init"},
                     {"MOUSE_LEAVE", "mouseLeave"}, {"OPEN", "open"}, {"PASTE", "paste"}, {"REMOVED", "removed"},
                     {"REMOVED_FROM_STAGE", "removedFromStage"}, {"RENDER", "render"}, {"RESIZE", "resize"},
                     {"SCROLL", "scroll"}, {"SELECT", "select"}, {"SELECT_ALL", "selectAll"},
                     {"SOUND_COMPLETE", "soundComplete"}, {"TAB_CHILDREN_CHANGE", "tabChildrenChange"},
                     {"TAB_ENABLED_CHANGE", "tabEnabledChange"}, {"TAB_INDEX_CHANGE", "tabIndexChange"},
                     {"UNLOAD", "unload"}});

    // These numbers match the values that dispatchEvent writes into an event's phase.
    Class* phase = vm.defineClass("flash.events.EventPhase", vm.objectClass(), nullptr);
    vm.defineSlot(phase->classTraits, "CAPTURING_PHASE", Value::integer(1));
    vm.defineSlot(phase->classTraits, "AT_TARGET", Value::integer(2));
    vm.defineSlot(phase->classTraits, "BUBBLING_PHASE", Value::integer(3));
    phase->object->slots = phase->classTraits.slotDefaults;

    // Timer's installation looks up classes.eventDispatcher, so this class has to exist before
    // installTimer runs.
    Class* dispatcher = vm.defineClass("flash.events.EventDispatcher", vm.objectClass(), dispatcherInit);
    classes.eventDispatcher = dispatcher;
    dispatcher->interfaces.push_back(iface);
    auto& dt = dispatcher->instanceTraits;
    vm.defineMethod(dt, "addEventListener", addListener);
    vm.defineMethod(dt, "removeEventListener", removeListener);
    vm.defineMethod(dt, "hasEventListener", hasListener);
    vm.defineMethod(dt, "willTrigger", willTrigger);
    vm.defineMethod(dt, "dispatchEvent", dispatchMethod);

    // The built-in subclasses reuse eventInit, so they carry an EventState and keep their own
    // class when cloned.
    Class* mouse = vm.defineClass("flash.events.MouseEvent", event, eventInit);
    defineConstants(vm, mouse,
                    {{"CLICK", "click"}, {"DOUBLE_CLICK", "doubleClick"}, {"MOUSE_DOWN", "mouseDown"},
                     {"MOUSE_MOVE", "mouseMove"}, {"MOUSE_OUT", "mouseOut"}, {"MOUSE_OVER", "mouseOver"},
                     {"MOUSE_UP", "mouseUp"}, {"MOUSE_WHEEL", "mouseWheel"}, {"ROLL_OUT", "rollOut"},
                     {"ROLL_OVER", "rollOver"}, {"MIDDLE_CLICK", "middleClick"}, {"RIGHT_CLICK", "rightClick"},
                     {"RELEASE_OUTSIDE", "releaseOutside"}});
    // updateAfterEvent is accepted and does nothing.
    vm.defineMethod(mouse->instanceTraits, "updateAfterEvent", [](Machine&, Value, std::span<const Value>) { return Value(); });
    Class* keyboard = vm.defineClass("flash.events.KeyboardEvent", event, eventInit);
    defineConstants(vm, keyboard, {{"KEY_DOWN", "keyDown"}, {"KEY_UP", "keyUp"}});
    Class* focus = vm.defineClass("flash.events.FocusEvent", event, eventInit);
    defineConstants(vm, focus, {{"FOCUS_IN", "focusIn"}, {"FOCUS_OUT", "focusOut"}, {"KEY_FOCUS_CHANGE", "keyFocusChange"},
                                {"MOUSE_FOCUS_CHANGE", "mouseFocusChange"}});
    Class* timerEvent = vm.defineClass("flash.events.TimerEvent", event, eventInit);
    defineConstants(vm, timerEvent, {{"TIMER", "timer"}, {"TIMER_COMPLETE", "timerComplete"}});
    vm.defineMethod(timerEvent->instanceTraits, "updateAfterEvent", [](Machine&, Value, std::span<const Value>) { return Value(); });
    // Never sent by this player (no failure it reports reaches a script as one), but scripts
    // name them when they listen.
    Class* textEvent = vm.defineClass("flash.events.TextEvent", event, eventInit);
    defineConstants(vm, textEvent, {{"LINK", "link"}, {"TEXT_INPUT", "textInput"}});
    vm.defineSlot(textEvent->instanceTraits, "text", vm.str(""));
    // ErrorEvent extends TextEvent, so an error event also has the text slot, defaulting to an
    // empty string.
    Class* errorEvent = vm.defineClass("flash.events.ErrorEvent", textEvent, eventInit);
    defineConstants(vm, errorEvent, {{"ERROR", "error"}});
    vm.defineSlot(errorEvent->instanceTraits, "errorID", Value::integer(0));
}

}  // namespace lumigrab::player::avm2::events

namespace lumigrab::player::avm2::display {

// Always a plain flash.events.Event, not one of its subclasses.
Value makeEvent(Machine& vm, std::string_view type, bool bubbles, bool cancelable) {
    return events::makeEventOf(vm, world(vm).classes.event, type, bubbles, cancelable);
}

bool dispatchEvent(Machine& vm, Value target, Value event) {
    using events::EventState;
    EventState* e = events::stateOf(vm, event);
    // A non-Event throws a TypeError; a non-object target then returns true without calling any
    // listener.
    if (e == nullptr) vm.throwError("TypeError", "dispatchEvent needs an Event, not " + vm.describe(event));
    if (!target.isObject()) return true;
    // An event already sent is sent again as a copy, as players do.
    if (!e->target.isNullish()) {
        // The copy is what listeners receive, and e now points at the copy's state, so the
        // original keeps its old target and phase.
        event = vm.call(vm.getPublic(event, "clone"), event, {});
        e = &events::state(vm, event);
    }
    e->target = target;
    // The chain is capped at 1000 ancestors, which bounds the walk up a very deep or looping
    // parent chain.
    std::vector<Object*> ancestors;  // parent first
    if (const DisplayNode* n = nodeOf(vm, target)) {
        for (const DisplayNode* p = n->parent; p != nullptr && ancestors.size() < 1000; p = p->parent) ancestors.push_back(p->script);
    }
    e->phase = 1;
    // Capture runs from the root down toward the target, so the list is read in reverse. It stops
    // before the next object once stop is set.
    for (auto it = ancestors.rbegin(); it != ancestors.rend() && !e->stop; ++it) events::callListeners(vm, *it, event, *e, true);
    // The target phase is skipped when a capture listener stopped propagation.
    if (!e->stop) {
        e->phase = 2;
        events::callListeners(vm, target.o, event, *e, false);
    }
    // Bubbling walks parent first, and only for events that bubble; a stop from an earlier phase
    // skips it entirely.
    if (e->bubbles) {
        e->phase = 3;
        for (auto it = ancestors.begin(); it != ancestors.end() && !e->stop; ++it) events::callListeners(vm, *it, event, *e, false);
    }
    // currentTarget is cleared once dispatch ends, while target stays set; that is what makes a
    // later dispatch of the same event send a clone.
    e->currentTarget = Value::null();
    return !e->prevented;
}

// Builds and dispatches the event only when someone listens for it. The ancestors are checked only
// for a bubbling event, so a non-bubbling event is sent only when the target itself has a listener
// for the type.
void sendEvent(Machine& vm, Object* target, std::string_view type, bool bubbles) {
    auto& w = world(vm);
    const std::string* key = vm.intern(type);
    bool listening = events::listensFor(w, target, key);
    if (!listening && bubbles) {
        if (const DisplayNode* n = nodeOf(vm, Value::object(target))) {
            for (const DisplayNode* p = n->parent; p != nullptr && !listening; p = p->parent) listening = events::listensFor(w, p->script, key);
        }
    }
    if (listening) dispatchEvent(vm, Value::object(target), makeEvent(vm, type, bubbles));
}

}  // namespace lumigrab::player::avm2::display
