/*
 * Runs a script's core machinery: the operand stack, function calls, enter-frame handlers and text
 * fields bound to variables. Every Machine shares one ScriptEngine::State (`s_`), which holds the
 * objects, variables, step count and caches, while the stack, registers and locals belong to the
 * Machine itself. Calling a function builds a fresh inner Machine that shares `s_` and gets its
 * own registers and locals. Steps are charged through `step`, which throws Halt once the tick's
 * budget is spent; `untilOutOfSteps` lets one failing handler end without stopping the next unless
 * the budget is gone. `captureScope` and `namesUsed` decide when a call's locals must become a
 * scope object that outlives the call.
 */
#include "script_machine.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <variant>

namespace lumigrab::player::avm1 {
namespace {

void collectEnterFrame(const DisplayList& list, const DisplayPath& at,
                       std::vector<std::pair<DisplayPath, const swf::ActionList*>>& into) {
    // Walks depth-first in the list's order, so a clip's enterFrame scripts come before those of
    // the objects inside it.
    for (const auto& [depth, o] : list) {
        DisplayPath path = at;
        path.push_back(depth);
        if (o.clipActions && o.sprite) {  // only sprites have clip events
            for (const swf::ClipAction& action : *o.clipActions) {
                if (action.enterFrame) {
                    into.emplace_back(path, &action.actions);
                }
            }
        }
        // Recurses into a sprite's children or into a button's current state list.
        if (const DisplayList* inner = o.sprite ? &o.sprite->objects() : o.buttonState.get()) {
            collectEnterFrame(*inner, path, into);
        }
    }
}

}  // namespace

void Machine::showVariables(DisplayList& list) {
    for (auto& [depth, o] : list) {
        const swf::EditText* field = fieldOf(&o);
        if (field != nullptr && !field->variableName.empty()) {
            // Looked up from this machine's timeline, so a field inside a sprite reads that
            // sprite's variables.
            const Value v = getVariable(field->variableName);
            if (std::holds_alternative<Undefined>(v)) {
                // A variable that does not exist takes the text of the field bound to it.
                assign(field->variableName, Value(o.text ? o.text->value : field->initialText));
            } else {
                // An existing variable replaces the field's text, converted to a string and
                // keeping the field's HTML flag.
                o.text = FieldText{toString(v), field->html};
            }
        }
        DisplayList* inner = o.sprite ? &o.sprite->objects() : o.buttonState.get();
        if (inner != nullptr) {
            DisplayPath path = self_;
            path.push_back(depth);
            // A machine for the child timeline, whose `self_` is this path plus the child's depth,
            // so fields nested in it resolve their variables there.
            Machine(s_, root_, std::move(path)).showVariables(*inner);
        }
    }
}

Value Machine::call(const FunctionRef& f, const Value& self, const std::vector<Value>& args, std::size_t home) {
    // Too deep a call chain, a missing script or a definition index past the script's end ends the
    // running script.
    if (depth_ >= kMaxScriptCallDepth || f.script == nullptr || f.at >= f.script->size()) {
        throw Halt{};
    }
    const swf::Action& def = (*f.script)[f.at];
    // The body runs with the scope the function was defined in as its own timeline.
    Machine inner(s_, root_, f.scope);
    inner.depth_ = depth_ + 1;
    inner.inFunction_ = true;
    inner.this_ = self;
    inner.closure_ = f.closure;
    inner.functionScript_ = f.script;
    inner.functionAt_ = f.at;
    inner.functionPool_ = f.pool;
    inner.home_ = home;
    // From version 6, calling a function as a clip's method makes that clip the target of its
    // playhead actions.
    if (const auto* clip = std::get_if<ClipRef>(&self); clip != nullptr && s_.version >= 6) {
        inner.target_ = clip->path;
    }
    inner.pool_ = f.pool;
    // At least 4 registers: a definition that asks for 2 still gets 4.
    inner.registers_.assign(std::max<std::size_t>(def.registers, 4), Undefined{});
    // DefineFunction2 puts this, arguments, super, _root, _parent and _global, as its flags
    // ask, into the registers from 1 on.
    const std::pair<std::uint16_t, Value> preloads[] = {
        {0x0100, self},
        {0x0400, Undefined{}},
        {0x1000, (def.flags & 0x1000) != 0 ? inner.superObject() : Value(Undefined{})},
        {0x4000, ClipRef{}},
        {0x8000, f.scope.empty() ? Value(Undefined{}) : Value(ClipRef{DisplayPath(f.scope.begin(), f.scope.end() - 1)})},
        {0x0001, Undefined{}},
    };
    // Preloads fill registers from 1 in the table's order, skipping flags not set. Flags 0x0100 |
    // 0x4000 put this in r1 and _root in r2. `arguments` and `_global` load as undefined, and
    // _parent is the scope's path minus its last step (undefined for the main timeline).
    std::size_t reg = 1;
    if (def.code == swf::op::DefineFunction2) {
        for (const auto& [flag, value] : preloads) {
            // Preloads that do not fit in the registers are dropped.
            if ((def.flags & flag) != 0 && reg < inner.registers_.size()) {
                inner.registers_[reg++] = value;
            }
        }
    }
    // Missing arguments become undefined; extra arguments are not bound. A parameter with a
    // register overwrites any preload in that register, and a parameter without one becomes a
    // local.
    for (std::size_t i = 0; i < def.params.size(); ++i) {
        Value arg = i < args.size() ? args[i] : Value(Undefined{});
        const swf::FunctionParam& p = def.params[i];
        if (p.reg != 0 && p.reg < inner.registers_.size()) {
            inner.registers_[p.reg] = std::move(arg);
        } else {
            inner.locals_.insert_or_assign(p.name, std::move(arg));
        }
    }
    // The body runs from the action after the definition up to its end, `def.target`.
    inner.run(*f.script, f.at + 1, def.target);
    // A body that never returns gives undefined.
    return std::move(inner.returned_).value_or(Undefined{});
}

void Machine::enterFrame(bool clipEvents) {
    if (clipEvents) {
        std::vector<std::pair<DisplayPath, const swf::ActionList*>> scripts;
        // Collecting first keeps scripts that change the display list from disturbing the walk.
        collectEnterFrame(root_.objects(), {}, scripts);
        // Plain loop variables: clang 14, which builds the fuzz targets, cannot capture
        // structured bindings in a lambda.
        for (const auto& entry : scripts) {
            untilOutOfSteps([&] { Machine(s_, root_, entry.first).run(*entry.second); });
        }
    }
    std::vector<std::pair<DisplayPath, FunctionRef>> handlers;
    // Only functions named onEnterFrame on a non-empty path count, so a handler set on the main
    // timeline is never called here. They are collected before any runs because handlers can
    // change the variables.
    for (const auto& [key, value] : s_.variables) {
        const auto* f = std::get_if<FunctionRef>(&value);
        if (f != nullptr && key.second == "onEnterFrame" && !key.first.empty()) {
            handlers.emplace_back(key.first, *f);
        }
    }
    for (const auto& handler : handlers) {
        const auto clip = resolve(root_, handler.first);
        // A handler whose clip was removed by an earlier handler in this loop is skipped.
        if (clip && clip->timeline != nullptr) {
            untilOutOfSteps([&] { call(handler.second, ClipRef{handler.first}, {}); });
        }
    }
    // Intervals run after every enter-frame handler. Sounds are checked only while any are held.
    runIntervals();
    if (!s_.sounds.empty()) {
        finishSounds();
    }
}

// A named function becomes a variable (a local one inside a function); an anonymous one is
// pushed.
void Machine::define(FunctionRef f, const std::string& name) {
    if (name.empty()) {
        push(std::move(f));
    } else if (inFunction_) {
        locals().insert_or_assign(name, std::move(f));
    } else {
        setVariable(self_, name, std::move(f));
    }
}

const std::vector<std::string>& Machine::namesUsed(const swf::ActionList& script, std::size_t at,
                                                   const std::vector<std::string>* pool) {
    // Cached per definition in `s_.functionNames`, so each body is scanned once per run of the
    // movie.
    const auto key = std::make_pair(&script, at);
    if (const auto found = s_.functionNames.find(key); found != s_.functionNames.end()) {
        return found->second;
    }
    std::vector<std::string> names;
    const swf::Action& def = script[at];
    for (const swf::FunctionParam& p : def.params) {
        names.push_back(p.name);
    }
    const std::size_t end = std::min(def.target, script.size());
    // The first scan costs a step per 16 actions of the body: a 100-action body costs 6.
    step((end - std::min(end, at)) / 16);
    for (std::size_t i = at + 1; i < end; ++i) {
        for (const swf::PushValue& v : script[i].values) {
            if (v.kind == swf::PushValue::Kind::String) {
                names.push_back(v.text);
            } else if (const auto index = static_cast<std::size_t>(v.number);
                       v.kind == swf::PushValue::Kind::Constant && pool != nullptr && index < pool->size()) {
                names.push_back((*pool)[index]);
            }
        }
    }
    // Sorting and removing duplicates lets captureScope compare two lists in a single merge walk.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    // emplace returns a reference into the map; map nodes do not move, so the reference stays
    // valid after later insertions.
    return s_.functionNames.emplace(key, std::move(names)).first->second;
}

// Inside a function, its locals become a scope object that outlives the call, when the new
// function may name one of them (a name both bodies use): a comparison function handed to
// sort on every call costs no object. The objects of the with blocks around the definition
// are scopes too, innermost last.
std::size_t Machine::captureScope(std::size_t at) {
    // Top-level code outside any with block captures nothing: scope 0.
    if (!inFunction_ && with_.empty()) {
        return 0;
    }
    // By default, the new function shares the running function's closure.
    std::size_t scope = closure_;
    const auto sharesNames = [&] {
        if (functionScript_ == nullptr) {
            // With no definition to compare against, the names are assumed to overlap.
            return true;
        }
        // Map nodes stay put: the first reference outlives the second look-up.
        const std::vector<std::string>& inner = namesUsed(*script_, at, pool_);
        const std::vector<std::string>& outer = namesUsed(*functionScript_, functionAt_, functionPool_);
        std::size_t i = 0;
        std::size_t j = 0;
        // Merge walk over both sorted lists. Inner {a, x} and outer {b, x}: a < b advances i, then
        // b < x advances j, then x == x finds a shared name.
        while (i < inner.size() && j < outer.size()) {
            if (inner[i] == outer[j]) {
                return true;
            }
            inner[i] < outer[j] ? ++i : ++j;
        }
        return false;
    };
    // Once a call has made its scope object, every later definition in that call reuses it without
    // comparing names again.
    if (inFunction_ && (activation_ != 0 || sharesNames())) {
        if (activation_ == 0) {
            const ObjectRef made = newObject(ObjectKind::Scope);
            // The locals move into the Scope object, and locals() reads them from there from now
            // on. Storing the index plus one keeps 0 meaning "none".
            s_.objects[made.index].members = std::move(locals_);
            locals_.clear();
            s_.objects[made.index].link = closure_;
            activation_ = made.index + 1;
        }
        scope = activation_;
    }
    // Each with object gets a new WithScope linked to the previous scope. The outermost is wrapped
    // first, so the innermost ends up at the head of the chain.
    for (const Value& object : with_) {
        const ObjectRef made = newObject(ObjectKind::WithScope);
        s_.objects[made.index].target = object;
        s_.objects[made.index].link = scope;
        scope = made.index + 1;
    }
    return scope;
}

// Copying text costs a step per 64 bytes, so that a script cannot fill memory with copies.
void Machine::push(Value v) {
    if (stack_.size() >= kMaxScriptStack) {
        // A full stack ends the script.
        throw Halt{};
    }
    if (const auto* text = std::get_if<std::string>(&v)) {
        // A 200-byte text costs 3 steps; texts under 64 bytes cost none.
        step(text->size() / 64);
    }
    stack_.push_back(std::move(v));
}

Value Machine::pop() {
    if (stack_.empty()) {
        // Popping an empty stack gives undefined rather than failing.
        return Undefined{};
    }
    Value v = std::move(stack_.back());
    stack_.pop_back();
    return v;
}

// Arguments of a call: their count first, then each.
std::vector<Value> Machine::popArguments() {
    const double count = toNumber(pop());
    // The count is clamped to what the stack holds: a count of 5 over 3 values gives 3 arguments.
    // Zero, negative and NaN counts give none.
    const std::size_t n = count > 0 ? static_cast<std::size_t>(std::min(count, static_cast<double>(stack_.size()))) : 0;
    std::vector<Value> args;
    for (std::size_t i = 0; i < n; ++i) {
        // The first value popped is the first argument.
        args.push_back(pop());
    }
    return args;
}

// Operands that are display objects enter operators as their paths, except where their kind
// matters.
Value Machine::operand(Value v, std::uint8_t code) const {
    // TypeOf and the equality operators keep clip values as they are, so a clip's type and
    // identity count there.
    const bool keep = code == swf::op::TypeOf || code == swf::op::Equals2 || code == swf::op::StrictEquals;
    if (const auto* clip = std::get_if<ClipRef>(&v); clip != nullptr && !keep) {
        return targetPath(clip->path);
    }
    return v;
}

Value Machine::pushed(const swf::PushValue& v) const {
    using Kind = swf::PushValue::Kind;
    switch (v.kind) {
    case Kind::String: return v.text;
    case Kind::Number: return v.number;
    case Kind::Null: return Null{};
    // A Boolean's value is carried in the number field: any non-zero value is true.
    case Kind::Boolean: return v.number != 0;
    case Kind::Constant: {
        const auto index = static_cast<std::size_t>(v.number);
        // A constant outside the pool gives undefined.
        if (pool_ != nullptr && index < pool_->size()) {
            return (*pool_)[index];
        }
        return Undefined{};
    }
    case Kind::Register: {
        const auto reg = static_cast<std::size_t>(v.number);
        // A register outside the machine's registers reads as undefined.
        return reg < registers_.size() ? registers_[reg] : Value(Undefined{});
    }
    case Kind::Undefined: break;
    }
    return Undefined{};
}

double Machine::milliseconds() const {
    // After 25 ticks at 12 frames per second: floor(25 * 1000 / 12) = 2083.
    return std::floor(static_cast<double>(s_.ticks) * 1000.0 / s_.frameRate);
}

std::string Machine::toString(const Value& v) const {
    // A clip converts to its target path text rather than through the usual conversions.
    if (const auto* clip = std::get_if<ClipRef>(&v)) {
        return targetPath(clip->path);
    }
    return conv_.toText(v);
}

}  // namespace lumigrab::player::avm1
