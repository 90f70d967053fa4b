// flash.utils.Timer on the movie's clock: a running timer fires once per tick at most, when
// its delay has passed since it last fired (or started).
#include "events.h"

#include "player/avm2/display/display_link.h"

#include <algorithm>
#include <cmath>

namespace lumigrab::player::avm2::events {
namespace {

// A missing argument reads as a default-constructed Value.
Value arg(std::span<const Value> args, std::size_t i) { return i < args.size() ? args[i] : Value(); }

// due is the clock time in ms at which the timer next fires; a repeatCount of 0 or less means it
// never stops by itself.
struct TimerState {
    double delay = 0;
    int repeatCount = 0;
    int currentCount = 0;
    bool running = false;
    double due = 0;
};

Class* timerClass(Machine& vm) { return vm.builtin("flash.utils.Timer"); }

TimerState& state(Machine& vm, Value v) {
    // Anything that is not a Timer carrying native state throws a TypeError into the script.
    if (!v.isObject() || !v.o->native || !vm.isInstance(v, timerClass(vm))) vm.throwError("TypeError", vm.describe(v) + " is not a Timer");
    return *const_cast<TimerState*>(static_cast<const TimerState*>(v.o->native.get()));
}

void checkDelay(Machine& vm, double delay) {
    // The negated comparison also rejects NaN, and isfinite rejects infinity, so a delay must be a
    // finite number of at least 0.
    if (!(delay >= 0) || !std::isfinite(delay)) vm.throwError("RangeError", "the timer's delay is out of range");
}

Value timerInit(Machine& vm, Value self, std::span<const Value> args) {
    if (!self.isObject()) return Value();
    auto s = std::make_shared<TimerState>();
    s->delay = vm.toNumber(arg(args, 0));
    // The delay is checked before the state is attached, so a failed construction leaves no timer
    // state behind.
    checkDelay(vm, s->delay);
    s->repeatCount = args.size() > 1 ? vm.toInt32(args[1]) : 0;
    vm.charge(sizeof(TimerState));
    self.o->native = std::move(s);
    return Value();
}

// The world's list of started timers, which runTimers walks on every tick.
std::vector<Object*>& running(Machine& vm) { return display::world(vm).runningTimers; }

Value timerStart(Machine& vm, Value self, std::span<const Value>) {
    auto& s = state(vm, self);
    // Starting a timer that is already running keeps its old due time and does not add it to the
    // list a second time.
    if (s.running) return Value();
    s.running = true;
    s.due = vm.clockMs + s.delay;
    running(vm).push_back(self.o);
    return Value();
}

// currentCount is kept, so a later start continues counting toward repeatCount; reset is what
// zeroes it.
Value timerStop(Machine& vm, Value self, std::span<const Value>) {
    auto& s = state(vm, self);
    s.running = false;
    std::erase(running(vm), self.o);
    return Value();
}

Value timerReset(Machine& vm, Value self, std::span<const Value> args) {
    timerStop(vm, self, args);
    state(vm, self).currentCount = 0;
    return Value();
}

Value getDelay(Machine& vm, Value s, std::span<const Value>) { return Value::number(state(vm, s).delay); }
Value setDelay(Machine& vm, Value s, std::span<const Value> args) {
    const double d = vm.toNumber(arg(args, 0));
    checkDelay(vm, d);
    auto& t = state(vm, s);
    t.delay = d;
    // A running timer waits the new delay from now, not from when it last fired.
    if (t.running) t.due = vm.clockMs + d;
    return Value();
}
Value getRepeat(Machine& vm, Value s, std::span<const Value>) { return Value::integer(state(vm, s).repeatCount); }
Value setRepeat(Machine& vm, Value s, std::span<const Value> args) {
    auto& t = state(vm, s);
    t.repeatCount = vm.toInt32(arg(args, 0));
    // Lowering the count to or below what has already fired stops the timer at once; for example,
    // a count of 3 that is then set to 2 stops it.
    if (t.repeatCount > 0 && t.currentCount >= t.repeatCount) timerStop(vm, s, {});
    return Value();
}
Value getCount(Machine& vm, Value s, std::span<const Value>) { return Value::integer(state(vm, s).currentCount); }
Value getRunning(Machine& vm, Value s, std::span<const Value>) { return Value::boolean(state(vm, s).running); }

}  // namespace

std::vector<std::string> runTimers(Machine& vm) {
    std::vector<std::string> errors;
    Class* timerEvent = vm.builtin("flash.events.TimerEvent");
    // The list is copied because listeners may start or stop timers while it is walked; a timer
    // stopped earlier in this loop is skipped by the running check below.
    const std::vector<Object*> timers = running(vm);
    for (Object* o : timers) {
        const Value self = Value::object(o);
        auto& s = state(vm, self);
        // The 1e-6 margin lets a due time that equals the clock up to rounding fire on this tick.
        if (!s.running || s.due > vm.clockMs + 1e-6) continue;
        ++s.currentCount;
        // The next due time moves on by one delay but never falls behind the clock, so a late
        // timer fires at most once per tick. For example, with delay 10, due 100 and clock 135,
        // the next due time is 135.
        s.due = std::max(s.due + s.delay, vm.clockMs);
        const bool done = s.repeatCount > 0 && s.currentCount >= s.repeatCount;
        // The count is raised and the timer stopped before the event is sent, so listeners already
        // see the new currentCount and, on the last firing, running is false.
        if (done) timerStop(vm, self, {});
        // Each event is dispatched as its own run, so one listener's error is recorded and the
        // remaining timers still fire.
        std::string error = vm.run([&] { display::dispatchEvent(vm, self, makeEventOf(vm, timerEvent, "timer", false, false)); });
        if (!error.empty()) errors.push_back(std::move(error));
        if (done) {
            // timerComplete follows the final timer event for the same timer, in the same tick.
            error = vm.run([&] { display::dispatchEvent(vm, self, makeEventOf(vm, timerEvent, "timerComplete", false, false)); });
            if (!error.empty()) errors.push_back(std::move(error));
        }
    }
    return errors;
}

void installTimer(Machine& vm) {
    // Timer extends the EventDispatcher recorded by installEvents, which therefore has to run
    // first.
    Class* timer = vm.defineClass("flash.utils.Timer", display::world(vm).classes.eventDispatcher, timerInit);
    auto& t = timer->instanceTraits;
    vm.defineMethod(t, "start", timerStart);
    vm.defineMethod(t, "stop", timerStop);
    vm.defineMethod(t, "reset", timerReset);
    vm.defineGetter(t, "delay", getDelay);
    vm.defineSetter(t, "delay", setDelay);
    vm.defineGetter(t, "repeatCount", getRepeat);
    vm.defineSetter(t, "repeatCount", setRepeat);
    vm.defineGetter(t, "currentCount", getCount);
    vm.defineGetter(t, "running", getRunning);
}

}  // namespace lumigrab::player::avm2::events
