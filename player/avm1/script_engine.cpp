#include "script_engine.h"

#include "player/player_error.h"
#include "script_clip.h"
#include "script_drawing.h"
#include "script_operators.h"
#include "script_value.h"
#include "swf/ascii_case.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace lumigrab::player::avm1 {
namespace {


enum class ObjectKind : std::uint8_t { Plain, Namespace, RectangleClass, Math };

struct ScriptObject {
    ObjectKind kind = ObjectKind::Plain;
    std::map<std::string, Value> members;
};

// Ends the running script: an action outside what we run, or a limit reached.
struct Halt {};

// Objects that exist before any script runs.
constexpr std::size_t kFlash = 0;
constexpr std::size_t kFlashGeom = 1;
constexpr std::size_t kRectangleClass = 2;
constexpr std::size_t kMath = 3;

// Properties by the numbers GetProperty and SetProperty use.
constexpr const char* kPropertyNames[] = {"_x",        "_y",          "_xscale", "_yscale", "_currentframe",
                                          "_totalframes", "_alpha",    "_visible", "_width",  "_height",
                                          "_rotation", "_target",     "_framesloaded", "_name"};

}  // namespace

struct ScriptEngine::State {
    State(int movieVersion, double rate) : version(movieVersion), frameRate(rate > 0 ? rate : 12.0) {
        objects.resize(4);
        objects[kMath].kind = ObjectKind::Math;
        for (const auto& [name, value] : {std::pair{"PI", std::numbers::pi}, std::pair{"E", std::numbers::e},
                                          std::pair{"SQRT2", std::numbers::sqrt2}, std::pair{"LN2", std::numbers::ln2},
                                          std::pair{"LN10", std::numbers::ln10}, std::pair{"LOG2E", std::numbers::log2e},
                                          std::pair{"LOG10E", std::numbers::log10e},
                                          std::pair{"SQRT1_2", std::numbers::sqrt2 / 2}}) {
            objects[kMath].members.emplace(name, value);
        }
        objects[kFlash].kind = ObjectKind::Namespace;
        objects[kFlash].members.emplace("geom", ObjectRef{kFlashGeom});
        objects[kFlashGeom].kind = ObjectKind::Namespace;
        objects[kFlashGeom].members.emplace("Rectangle", ObjectRef{kRectangleClass});
        objects[kRectangleClass].kind = ObjectKind::RectangleClass;
    }

    int version;
    std::vector<ScriptObject> objects;
    std::map<std::pair<DisplayPath, std::string>, Value> variables;
    std::size_t values = 0;       // variables plus members held
    std::size_t storedBytes = 0;  // of the texts among them
    std::size_t steps = 0;        // of the tick being run
    double frameRate;
    std::uint64_t ticks = 0;  // run before the one running
    std::optional<bool> boundFields;  // the movie has text fields that show a variable
    std::mt19937 random{0x4c756d69};
    // A number in [0, 1).
    double nextRandom() { return std::uniform_real_distribution<double>(0.0, 1.0)(random); }
};

namespace {

// Runs one script for the timeline at `self`.
class Machine {
public:
    Machine(ScriptEngine::State& state, TimelinePlayer& root, DisplayPath self)
        : s_(state), root_(root), self_(std::move(self)) {}

    // Text fields tied to a variable show its value once it has one. The variable is looked
    // up from the timeline holding the field (the machine's own).
    void showVariables(DisplayList& list) {
        for (auto& [depth, o] : list) {
            const swf::EditText* field = fieldOf(&o);
            if (field != nullptr && !field->variableName.empty()) {
                const Value v = getVariable(field->variableName);
                if (!std::holds_alternative<Undefined>(v)) {
                    o.text = FieldText{toString(v), field->html};
                }
            }
            DisplayList* inner = o.sprite ? &o.sprite->objects() : o.buttonState.get();
            if (inner != nullptr) {
                DisplayPath path = self_;
                path.push_back(depth);
                Machine(s_, root_, std::move(path)).showVariables(*inner);
            }
        }
    }

    void run(const swf::ActionList& script) { run(script, 0, script.size()); }

    // Calls `f` with `self` as this; returns what it returns.
    Value call(const FunctionRef& f, const Value& self, const std::vector<Value>& args) {
        if (depth_ >= kMaxScriptCallDepth || f.script == nullptr || f.at >= f.script->size()) {
            throw Halt{};
        }
        const swf::Action& def = (*f.script)[f.at];
        Machine inner(s_, root_, f.scope);
        inner.depth_ = depth_ + 1;
        inner.inFunction_ = true;
        inner.this_ = self;
        inner.pool_ = f.pool;
        inner.registers_.assign(std::max<std::size_t>(def.registers, 4), Undefined{});
        // DefineFunction2 puts this, arguments, super, _root, _parent and _global, as its flags
        // ask, into the registers from 1 on.
        const std::pair<std::uint16_t, Value> preloads[] = {
            {0x0100, self},
            {0x0400, Undefined{}},
            {0x1000, Undefined{}},
            {0x4000, ClipRef{}},
            {0x8000, f.scope.empty() ? Value(Undefined{}) : Value(ClipRef{DisplayPath(f.scope.begin(), f.scope.end() - 1)})},
            {0x0001, Undefined{}},
        };
        std::size_t reg = 1;
        if (def.code == swf::op::DefineFunction2) {
            for (const auto& [flag, value] : preloads) {
                if ((def.flags & flag) != 0 && reg < inner.registers_.size()) {
                    inner.registers_[reg++] = value;
                }
            }
        }
        for (std::size_t i = 0; i < def.params.size(); ++i) {
            Value arg = i < args.size() ? args[i] : Value(Undefined{});
            const swf::FunctionParam& p = def.params[i];
            if (p.reg != 0 && p.reg < inner.registers_.size()) {
                inner.registers_[p.reg] = std::move(arg);
            } else {
                inner.locals_.insert_or_assign(p.name, std::move(arg));
            }
        }
        inner.run(*f.script, f.at + 1, def.target);
        return std::move(inner.returned_).value_or(Undefined{});
    }

    // Runs the enterFrame event scripts of placed objects (when `clipEvents`), then calls
    // every onEnterFrame handler that a sprite holds, in the order of their paths.
    void enterFrame(bool clipEvents) {
        if (clipEvents) {
            std::vector<std::pair<DisplayPath, const swf::ActionList*>> scripts;
            collectEnterFrame(root_.objects(), {}, scripts);
            for (const auto& [path, script] : scripts) {
                untilOutOfSteps([&] { Machine(s_, root_, path).run(*script); });
            }
        }
        std::vector<std::pair<DisplayPath, FunctionRef>> handlers;
        for (const auto& [key, value] : s_.variables) {
            const auto* f = std::get_if<FunctionRef>(&value);
            if (f != nullptr && key.second == "onEnterFrame" && !key.first.empty()) {
                handlers.emplace_back(key.first, *f);
            }
        }
        for (const auto& [path, f] : handlers) {
            const auto clip = resolve(root_, path);
            if (clip && clip->timeline != nullptr) {
                untilOutOfSteps([&] { call(f, ClipRef{path}, {}); });
            }
        }
    }

private:
    // Runs one handler: one that ends early leaves the others to run, unless the tick is out
    // of steps.
    template <typename F>
    void untilOutOfSteps(F&& handler) {
        try {
            handler();
        } catch (const Halt&) {
            if (s_.steps > kMaxScriptSteps) {
                throw;
            }
        }
    }

    static void collectEnterFrame(const DisplayList& list, const DisplayPath& at,
                                  std::vector<std::pair<DisplayPath, const swf::ActionList*>>& into) {
        for (const auto& [depth, o] : list) {
            DisplayPath path = at;
            path.push_back(depth);
            if (o.clipActions) {
                for (const swf::ClipAction& action : *o.clipActions) {
                    if (action.enterFrame) {
                        into.emplace_back(path, &action.actions);
                    }
                }
            }
            if (const DisplayList* inner = o.sprite ? &o.sprite->objects() : o.buttonState.get()) {
                collectEnterFrame(*inner, path, into);
            }
        }
    }

    // Runs the actions from `begin` up to `end`; a jump outside them ends the run, as does
    // Return.
    void run(const swf::ActionList& script, std::size_t begin, std::size_t end) {
        end = std::min(end, script.size());
        std::size_t pc = begin;
        while (pc >= begin && pc < end && !returned_.has_value()) {
            step(1);
            const swf::Action& a = script[pc];
            ++pc;
            if (a.code == swf::op::Jump) {
                pc = a.target;
            } else if (a.code == swf::op::If) {
                if (toBool(pop())) {
                    pc = a.target;
                }
            } else if (a.code == swf::op::DefineFunction || a.code == swf::op::DefineFunction2) {
                define(FunctionRef{&script, pc - 1, pool_, self_}, a.strings.empty() ? std::string() : a.strings.front());
                pc = std::max(pc, a.target);
            } else if (a.code == swf::op::Return) {
                returned_ = pop();
            } else {
                execute(a);
            }
        }
    }

    // A named function becomes a variable (a local one inside a function); an anonymous one
    // is pushed.
    void define(FunctionRef f, const std::string& name) {
        if (name.empty()) {
            push(std::move(f));
        } else if (inFunction_) {
            locals_.insert_or_assign(name, std::move(f));
        } else {
            setVariable(self_, name, std::move(f));
        }
    }

    void step(std::size_t units) const {
        s_.steps += units;
        if (s_.steps > kMaxScriptSteps) {
            throw Halt{};
        }
    }

    // Copying text costs a step per 64 bytes, so that a script cannot fill memory with copies.
    void push(Value v) {
        if (stack_.size() >= kMaxScriptStack) {
            throw Halt{};
        }
        if (const auto* text = std::get_if<std::string>(&v)) {
            step(text->size() / 64);
        }
        stack_.push_back(std::move(v));
    }

    Value pop() {
        if (stack_.empty()) {
            return Undefined{};
        }
        Value v = std::move(stack_.back());
        stack_.pop_back();
        return v;
    }

    // Arguments of a call: their count first, then each.
    std::vector<Value> popArguments() {
        const double count = toNumber(pop());
        const std::size_t n = count > 0 ? static_cast<std::size_t>(std::min(count, static_cast<double>(stack_.size()))) : 0;
        std::vector<Value> args;
        for (std::size_t i = 0; i < n; ++i) {
            args.push_back(pop());
        }
        return args;
    }

    // Operands that are display objects enter operators as their paths, except where their
    // kind matters.
    Value operand(Value v, std::uint8_t code) const {
        const bool keep = code == swf::op::TypeOf || code == swf::op::Equals2 || code == swf::op::StrictEquals;
        if (const auto* clip = std::get_if<ClipRef>(&v); clip != nullptr && !keep) {
            return targetPath(clip->path);
        }
        return v;
    }

    void execute(const swf::Action& a) {
        namespace op = swf::op;
        if (const std::optional<int> arity = operatorArity(a.code)) {
            const Value right = operand(pop(), a.code);
            const Value left = *arity == 2 ? operand(pop(), a.code) : Value(Undefined{});
            Value result = applyOperator(a.code, left, right, conv_);
            if (const auto* text = std::get_if<std::string>(&result); text != nullptr && text->size() > kMaxScriptString) {
                throw Halt{};
            }
            push(std::move(result));
            return;
        }
        switch (a.code) {
        case op::Stop: control(self_, [](TimelinePlayer& t) { t.setPlaying(false); }); return;
        case op::Play: control(self_, [](TimelinePlayer& t) { t.setPlaying(true); }); return;
        case op::NextFrame: control(self_, [this](TimelinePlayer& t) { goTo(t, t.frame() + 1, false); }); return;
        case op::PrevFrame: control(self_, [this](TimelinePlayer& t) { goTo(t, t.frame() - 1, false); }); return;
        case op::GotoFrame: control(self_, [this, &a](TimelinePlayer& t) { goTo(t, a.number, false); }); return;
        case op::GoToLabel: {
            const std::string label = a.strings.empty() ? std::string() : a.strings.front();
            control(self_, [this, &label](TimelinePlayer& t) {
                if (const auto frame = t.labelledFrame(label)) {
                    goTo(t, *frame, false);
                }
            });
            return;
        }
        case op::GotoFrame2: {
            const Value frame = pop();
            control(self_, [&](TimelinePlayer& t) { goToValue(t, frame, a.number, a.play); });
            return;
        }
        case op::ConstantPool: pool_ = &a.strings; return;
        case op::Push:
            for (const swf::PushValue& v : a.values) {
                push(pushed(v));
            }
            return;
        case op::Pop: pop(); return;
        case op::PushDuplicate: {
            Value top = pop();
            push(top);
            push(std::move(top));
            return;
        }
        case op::StackSwap: {
            Value top = pop();
            Value second = pop();
            push(std::move(top));
            push(std::move(second));
            return;
        }
        case op::Trace: pop(); return;
        case op::GetVariable: push(getVariable(toString(pop()))); return;
        case op::SetVariable: {
            Value value = pop();
            assign(toString(pop()), std::move(value));
            return;
        }
        case op::DefineLocal: {
            Value value = pop();
            const std::string name = toString(pop());
            if (inFunction_) {
                locals_.insert_or_assign(name, std::move(value));
            } else {
                assign(name, std::move(value));
            }
            return;
        }
        case op::DefineLocal2: {
            const std::string name = toString(pop());
            if (inFunction_) {
                locals_.try_emplace(name, Undefined{});
            } else if (!s_.variables.contains({self_, name})) {
                setVariable(self_, name, Undefined{});
            }
            return;
        }
        case op::StoreRegister: {
            const auto reg = static_cast<std::size_t>(a.number);
            if (reg < registers_.size()) {
                registers_[reg] = stack_.empty() ? Value(Undefined{}) : stack_.back();
            }
            return;
        }
        case op::CallFunction: {
            const std::string name = toString(pop());
            const std::vector<Value> args = popArguments();
            const Value f = getVariable(name);
            const auto* function = std::get_if<FunctionRef>(&f);
            push(function != nullptr ? call(*function, ClipRef{self_}, args) : globalFunction(name, args));
            return;
        }
        case op::RandomNumber: {
            const double most = std::trunc(toNumber(pop()));
            push(most > 0 && std::isfinite(most) ? std::floor(s_.nextRandom() * most) : 0.0);
            return;
        }
        case op::GetTime: push(milliseconds()); return;
        case op::InitObject: {
            const double count = toNumber(pop());
            const std::size_t pairs =
                count > 0 ? static_cast<std::size_t>(std::min(count, static_cast<double>(stack_.size() / 2))) : 0;
            const ObjectRef made = newObject(ObjectKind::Plain);
            for (std::size_t i = 0; i < pairs; ++i) {
                Value value = pop();
                setObjectMember(made.index, toString(pop()), std::move(value));
            }
            push(made);
            return;
        }
        case op::GetMember: {
            const std::string name = toString(pop());
            push(getMember(pop(), name));
            return;
        }
        case op::SetMember: {
            Value value = pop();
            const std::string name = toString(pop());
            setMember(pop(), name, std::move(value));
            return;
        }
        case op::GetProperty: {
            const std::string property = propertyName(pop());
            push(getMember(targetClip(toString(pop())), property));
            return;
        }
        case op::SetProperty: {
            Value value = pop();
            const std::string property = propertyName(pop());
            setMember(targetClip(toString(pop())), property, std::move(value));
            return;
        }
        case op::NewObject: {
            const std::string name = toString(pop());
            popArguments();
            push(name == "Object" ? Value(newObject(ObjectKind::Plain)) : Value(Undefined{}));
            return;
        }
        case op::NewMethod: {
            const std::string name = toString(pop());
            const Value owner = pop();
            const std::vector<Value> args = popArguments();
            const Value made = name.empty() ? owner : getMember(owner, name);
            const auto* ref = std::get_if<ObjectRef>(&made);
            push(ref != nullptr && s_.objects[ref->index].kind == ObjectKind::RectangleClass ? rectangle(args)
                                                                                            : Value(Undefined{}));
            return;
        }
        case op::CallMethod: {
            const std::string name = toString(pop());
            const Value owner = pop();
            const std::vector<Value> args = popArguments();
            const Value member = name.empty() ? owner : getMember(owner, name);
            if (const auto* function = std::get_if<FunctionRef>(&member)) {
                push(call(*function, owner, args));
                return;
            }
            if (const auto* ref = std::get_if<ObjectRef>(&owner); ref != nullptr && ref->index == kMath) {
                push(math(name, args));
                return;
            }
            const auto* clip = std::get_if<ClipRef>(&owner);
            push(clip != nullptr ? callClipMethod(clip->path, name, args) : Value(Undefined{}));
            return;
        }
        default: throw Halt{};
        }
    }

    // The scripts' clock: the movie's frame time for each tick run before this one.
    double milliseconds() const { return std::floor(static_cast<double>(s_.ticks) * 1000.0 / s_.frameRate); }

    // Functions every script can call by name.
    Value globalFunction(const std::string& name, const std::vector<Value>& args) {
        const Value first = args.empty() ? Value(Undefined{}) : args.front();
        if (name == "getTimer") {
            return milliseconds();
        }
        if (name == "isNaN") {
            return std::isnan(toNumber(first));
        }
        if (name == "Number" || name == "parseFloat") {
            return toNumber(first);
        }
        if (name == "parseInt" || name == "int") {
            return std::trunc(toNumber(first));
        }
        if (name == "String") {
            return toString(first);
        }
        if (name == "random") {
            const double most = std::trunc(toNumber(first));
            return most > 0 && std::isfinite(most) ? std::floor(s_.nextRandom() * most) : 0.0;
        }
        return Undefined{};
    }

    Value math(const std::string& name, const std::vector<Value>& args) {
        const double x = args.empty() ? std::nan("") : toNumber(args[0]);
        const double y = args.size() < 2 ? std::nan("") : toNumber(args[1]);
        if (name == "random") {
            return s_.nextRandom();
        }
        using Unary = double (*)(double);
        static const std::pair<const char*, Unary> unary[] = {
            {"abs", [](double v) { return std::abs(v); }},     {"floor", [](double v) { return std::floor(v); }},
            {"ceil", [](double v) { return std::ceil(v); }},   {"round", [](double v) { return std::floor(v + 0.5); }},
            {"sqrt", [](double v) { return std::sqrt(v); }},   {"sin", [](double v) { return std::sin(v); }},
            {"cos", [](double v) { return std::cos(v); }},     {"tan", [](double v) { return std::tan(v); }},
            {"asin", [](double v) { return std::asin(v); }},   {"acos", [](double v) { return std::acos(v); }},
            {"atan", [](double v) { return std::atan(v); }},   {"exp", [](double v) { return std::exp(v); }},
            {"log", [](double v) { return std::log(v); }},
        };
        for (const auto& [n, f] : unary) {
            if (name == n) {
                return f(x);
            }
        }
        if (name == "atan2") {
            return std::atan2(x, y);
        }
        if (name == "pow") {
            return std::pow(x, y);
        }
        if (name == "min" || name == "max") {
            if (std::isnan(x) || std::isnan(y)) {
                return std::nan("");
            }
            return name == "min" ? std::min(x, y) : std::max(x, y);
        }
        return Undefined{};
    }

    // Playhead actions move sprites only: the main timeline shows the frame asked for.
    template <typename F>
    void control(const DisplayPath& path, F&& action) {
        if (path.empty()) {
            return;
        }
        if (const auto clip = resolve(root_, path); clip && clip->object != nullptr && clip->timeline != nullptr) {
            action(*clip->timeline);
        }
    }

    void goTo(TimelinePlayer& t, int frame, bool play) {
        step(t.gotoFrame(frame));
        t.setPlaying(play);
    }

    // A frame given by value: a number counts from 1 (plus `bias`), a text is a label or a number.
    void goToValue(TimelinePlayer& t, const Value& frame, int bias, bool play) {
        if (const auto* text = std::get_if<std::string>(&frame)) {
            if (const auto labelled = t.labelledFrame(*text)) {
                goTo(t, *labelled, play);
                return;
            }
        }
        const double n = toNumber(frame);
        if (std::isfinite(n)) {
            goTo(t, static_cast<int>(std::clamp(n, -1e9, 1e9)) - 1 + bias, play);
        }
    }

    // Scripts' depths sit 16384 above the timeline's: depth 0 of attachMovie is 16384 here.
    static std::optional<std::uint16_t> scriptDepth(double depth) {
        const double d = std::trunc(depth) + 16384;
        if (!(d >= 0 && d <= 65535)) {
            return std::nullopt;
        }
        return static_cast<std::uint16_t>(d);
    }

    // attachMovie, createEmptyMovieClip and duplicateMovieClip: a new sprite in `parent`.
    Value attach(const DisplayPath& parent, std::optional<std::uint16_t> characterId, const Value& name,
                 const Value& depth, const DisplayObject* look = nullptr) {
        const auto clip = resolve(root_, parent);
        const std::optional<std::uint16_t> d = scriptDepth(toNumber(depth));
        if (!clip || clip->timeline == nullptr || !d) {
            return Undefined{};
        }
        step(1 + clip->timeline->objects().size() / 64);
        try {
            DisplayObject& made = clip->timeline->attach(characterId, *d, toString(name));
            if (look != nullptr) {
                copyLook(made, *look);
            }
        } catch (const PlayerError&) {
            throw Halt{};  // past the budget of objects or nesting: the script ends, the frame draws
        }
        DisplayPath path = parent;
        path.push_back(*d);
        return ClipRef{std::move(path)};
    }

    // The exported character `name` names (any case before version 7).
    std::optional<std::uint16_t> exported(const std::string& name) const {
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

    Value callClipMethod(const DisplayPath& path, const std::string& name, const std::vector<Value>& args) {
        const Value first = args.empty() ? Value(Undefined{}) : args.front();
        const Value second = args.size() < 2 ? Value(Undefined{}) : args[1];
        const Value third = args.size() < 3 ? Value(Undefined{}) : args[2];
        if (name == "attachMovie") {
            // Only sprites attach; exported sounds, fonts and the like do not.
            const std::optional<std::uint16_t> id = exported(toString(first));
            const swf::Character* c = id ? root_.movie().find(*id) : nullptr;
            return c != nullptr && std::holds_alternative<swf::Sprite>(*c) ? attach(path, id, second, third)
                                                                          : Value(Undefined{});
        }
        if (name == "createEmptyMovieClip") {
            return attach(path, std::nullopt, first, second);
        }
        if (name == "duplicateMovieClip" && !path.empty()) {
            const auto clip = resolve(root_, path);
            if (!clip || clip->object == nullptr || clip->object->character == nullptr) {
                return Undefined{};
            }
            // Copied first: the duplicate may take the original's own depth.
            DisplayObject look;
            copyLook(look, *clip->object);
            return attach(DisplayPath(path.begin(), path.end() - 1), clip->object->characterId, first, second, &look);
        }
        if (name == "removeMovieClip" && !path.empty()) {
            if (const auto parent = resolve(root_, DisplayPath(path.begin(), path.end() - 1)); parent && parent->list) {
                const auto found = parent->list->find(path.back());
                if (found != parent->list->end() && found->second.madeByScript) {
                    parent->list->erase(found);
                }
            }
            return Undefined{};
        }
        if (const auto clip = resolve(root_, path); clip && clip->object != nullptr && clip->object->sprite) {
            std::vector<double> numbers;
            for (const Value& v : args) {
                numbers.push_back(toNumber(v));
            }
            switch (draw(*clip->object, name, numbers)) {
            case DrawResult::NotDrawing: break;
            case DrawResult::Done: return Undefined{};
            case DrawResult::Full: throw Halt{};
            }
        }
        if (name == "swapDepths" && !path.empty()) {
            swapDepths(path, first);
            return Undefined{};
        }
        if (name == "getDepth" && !path.empty()) {
            return static_cast<double>(path.back()) - 16384;
        }
        if (name == "stop") {
            control(path, [](TimelinePlayer& t) { t.setPlaying(false); });
        } else if (name == "play") {
            control(path, [](TimelinePlayer& t) { t.setPlaying(true); });
        } else if (name == "gotoAndStop" || name == "gotoAndPlay") {
            control(path, [&](TimelinePlayer& t) { goToValue(t, first, 0, name == "gotoAndPlay"); });
        } else if (name == "nextFrame") {
            control(path, [this](TimelinePlayer& t) { goTo(t, t.frame() + 1, false); });
        } else if (name == "prevFrame") {
            control(path, [this](TimelinePlayer& t) { goTo(t, t.frame() - 1, false); });
        }
        return Undefined{};
    }

    // Moves the object at `path` to another depth of its parent, given as a number or as a
    // sibling, whose object takes the old depth. Both leave the timeline's control.
    void swapDepths(const DisplayPath& path, const Value& target) {
        const DisplayPath parentPath(path.begin(), path.end() - 1);
        const auto parent = resolve(root_, parentPath);
        if (!parent || parent->list == nullptr) {
            return;
        }
        std::optional<std::uint16_t> to;
        if (const auto* sibling = std::get_if<ClipRef>(&target)) {
            if (sibling->path.size() == path.size() &&
                std::equal(parentPath.begin(), parentPath.end(), sibling->path.begin())) {
                to = sibling->path.back();
            }
        } else {
            to = scriptDepth(toNumber(target));
        }
        DisplayList& list = *parent->list;
        const std::uint16_t from = path.back();
        if (!to || *to == from || !list.contains(from)) {
            return;
        }
        auto moving = list.extract(from);
        auto other = list.extract(*to);
        moving.key() = *to;
        const auto placed = list.insert(std::move(moving)).position;
        placed->second.madeByScript = true;
        DisplayPath at = parentPath;
        at.push_back(*to);
        std::size_t work = rebase(placed->second, at);
        if (!other.empty()) {
            other.key() = from;
            const auto back = list.insert(std::move(other)).position;
            back->second.madeByScript = true;
            at.back() = from;
            work += rebase(back->second, at);
        }
        step(work);
    }

    // What a duplicate takes over from its original: the whole placement but the name it is
    // given, and whether scripts moved it; not its playhead.
    static void copyLook(DisplayObject& to, const DisplayObject& from) {
        std::string name = std::move(to.name);
        to.placement() = from.placement();
        to.name = std::move(name);
        to.transformedByScript = from.transformedByScript;
    }

    Value pushed(const swf::PushValue& v) const {
        using Kind = swf::PushValue::Kind;
        switch (v.kind) {
        case Kind::String: return v.text;
        case Kind::Number: return v.number;
        case Kind::Null: return Null{};
        case Kind::Boolean: return v.number != 0;
        case Kind::Constant: {
            const auto index = static_cast<std::size_t>(v.number);
            if (pool_ != nullptr && index < pool_->size()) {
                return (*pool_)[index];
            }
            return Undefined{};
        }
        case Kind::Register: {
            const auto reg = static_cast<std::size_t>(v.number);
            return reg < registers_.size() ? registers_[reg] : Value(Undefined{});
        }
        case Kind::Undefined: break;
        }
        return Undefined{};
    }

    double toNumber(const Value& v) const { return conv_.toNumber(v); }
    bool toBool(const Value& v) const { return conv_.toBool(v); }
    std::string toString(const Value& v) const {
        if (const auto* clip = std::get_if<ClipRef>(&v)) {
            return targetPath(clip->path);
        }
        return conv_.toText(v);
    }

    static std::string propertyNameOf(double index) {
        const auto count = static_cast<double>(std::size(kPropertyNames));
        if (index >= 0 && index < count) {
            return kPropertyNames[static_cast<std::size_t>(index)];
        }
        return {};
    }

    std::string propertyName(const Value& v) const { return propertyNameOf(toNumber(v)); }

    // The display path as players print it: "/" then instance names.
    std::string targetPath(const DisplayPath& path) const {
        std::string text;
        DisplayPath prefix;
        for (const std::uint16_t depth : path) {
            prefix.push_back(depth);
            const auto clip = resolve(root_, prefix);
            text += "/" + (clip && clip->object != nullptr ? clip->object->name : std::string());
        }
        return text.empty() ? "/" : text;
    }

    // The child of the object at `path` with instance name `name`, lowest depth first.
    std::optional<ClipRef> child(const DisplayPath& path, const std::string& name) const {
        const auto clip = resolve(root_, path);
        if (!clip || clip->list == nullptr || name.empty()) {
            return std::nullopt;
        }
        const bool anyCase = s_.version < 7;
        std::size_t scanned = 0;
        for (const auto& [depth, o] : *clip->list) {
            if (++scanned % 64 == 0) {
                step(1);  // a long list costs its length
            }
            const bool same = anyCase ? swf::equalsIgnoringCase(o.name, name) : o.name == name;
            if (same) {
                DisplayPath found = path;
                found.push_back(depth);
                return ClipRef{std::move(found)};
            }
        }
        return std::nullopt;
    }

    // A target of GetProperty and SetProperty: "" is the script's own timeline; otherwise a
    // path in slash or dot form.
    Value targetClip(const std::string& target) {
        if (target.empty()) {
            return ClipRef{self_};
        }
        return getVariable(target);
    }

    Value getVariable(const std::string& name) {
        if (name.find_first_of("/:") != std::string::npos) {
            return slashPath(name);
        }
        const std::size_t dot = name.find('.');
        if (dot != std::string::npos) {
            Value v = lookUp(name.substr(0, dot));
            std::size_t from = dot + 1;
            while (true) {
                const std::size_t next = name.find('.', from);
                v = getMember(v, name.substr(from, next == std::string::npos ? std::string::npos : next - from));
                if (next == std::string::npos) {
                    return v;
                }
                from = next + 1;
            }
        }
        return lookUp(name);
    }

    // "/a/b", "../a", "a/b:variable".
    Value slashPath(const std::string& text) {
        const std::size_t colon = text.rfind(':');
        const std::string clipPart = colon == std::string::npos ? text : text.substr(0, colon);
        DisplayPath path = clipPart.starts_with('/') ? DisplayPath{} : self_;
        std::size_t from = clipPart.starts_with('/') ? 1 : 0;
        while (from <= clipPart.size()) {
            const std::size_t next = std::min(clipPart.find('/', from), clipPart.size());
            const std::string segment = clipPart.substr(from, next - from);
            if (segment == "..") {
                if (path.empty()) {
                    return Undefined{};
                }
                path.pop_back();
            } else if (segment == "_root" || segment == "_level0") {
                path.clear();
            } else if (!segment.empty() && segment != ".") {
                const auto found = child(path, segment);
                if (!found) {
                    return Undefined{};
                }
                path = found->path;
            }
            from = next + 1;
        }
        if (colon == std::string::npos) {
            return ClipRef{std::move(path)};
        }
        return getMember(ClipRef{std::move(path)}, text.substr(colon + 1));
    }

    Value lookUp(const std::string& name) {
        if (auto local = locals_.find(name); local != locals_.end()) {
            return local->second;
        }
        if (name == "this") {
            return inFunction_ ? this_ : Value(ClipRef{self_});
        }
        if (name == "_root" || name == "_level0") {
            return ClipRef{};
        }
        if (name == "_parent") {
            if (self_.empty()) {
                return Undefined{};
            }
            return ClipRef{DisplayPath(self_.begin(), self_.end() - 1)};
        }
        if (name == "flash") {
            return ObjectRef{kFlash};
        }
        if (name == "Math") {
            return ObjectRef{kMath};
        }
        return getMember(ClipRef{self_}, name);
    }

    static std::size_t textBytes(const Value& v) {
        const auto* text = std::get_if<std::string>(&v);
        return text != nullptr ? text->size() : 0;
    }

    // Stores `value` under `key` in `into`, within the limits of what scripts may hold; a new
    // name's `nameBytes` count as held text too.
    template <typename Map, typename Key>
    void store(Map& into, const Key& key, std::size_t nameBytes, Value value) {
        const auto found = into.find(key);
        const bool added = found == into.end();
        const std::size_t now = s_.storedBytes + textBytes(value) + (added ? nameBytes : 0) -
                                (added ? 0 : textBytes(found->second));
        if (now > kMaxScriptStoredBytes || (added && s_.values >= kMaxScriptValues)) {
            throw Halt{};
        }
        s_.storedBytes = now;
        if (!added) {
            found->second = std::move(value);
            return;
        }
        ++s_.values;
        into.emplace(key, std::move(value));
    }

    // SetVariable: a local, a member at the end of a path ("a.b.x", "/a:x"), or a property or
    // variable of the script's own timeline.
    void assign(const std::string& name, Value value) {
        if (auto local = locals_.find(name); local != locals_.end()) {
            local->second = std::move(value);
            return;
        }
        const std::size_t split = name.find_last_of(".:");
        if (split != std::string::npos && split > 0) {
            setMember(getVariable(name.substr(0, split)), name.substr(split + 1), std::move(value));
            return;
        }
        setMember(ClipRef{self_}, name, std::move(value));
    }

    void setVariable(const DisplayPath& path, const std::string& name, Value value) {
        store(s_.variables, std::make_pair(path, name), name.size(), std::move(value));
    }

    ObjectRef newObject(ObjectKind kind) {
        if (s_.objects.size() >= kMaxScriptObjects) {
            throw Halt{};
        }
        s_.objects.push_back({kind, {}});
        return ObjectRef{s_.objects.size() - 1};
    }

    void setObjectMember(std::size_t index, const std::string& name, Value value) {
        store(s_.objects[index].members, name, name.size(), std::move(value));
    }

    // new flash.geom.Rectangle(x, y, width, height), in pixels.
    Value rectangle(const std::vector<Value>& args) {
        const ObjectRef made = newObject(ObjectKind::Plain);
        const char* names[] = {"x", "y", "width", "height"};
        for (std::size_t i = 0; i < 4; ++i) {
            setObjectMember(made.index, names[i], i < args.size() ? Value(toNumber(args[i])) : Value(0.0));
        }
        return made;
    }

    Value getMember(const Value& owner, const std::string& name) {
        if (const auto* ref = std::get_if<ObjectRef>(&owner)) {
            const auto& members = s_.objects[ref->index].members;
            const auto found = members.find(name);
            return found == members.end() ? Value(Undefined{}) : found->second;
        }
        if (const auto* text = std::get_if<std::string>(&owner)) {
            return name == "length" ? Value(static_cast<double>(text->size())) : Value(Undefined{});
        }
        const auto* ref = std::get_if<ClipRef>(&owner);
        if (ref == nullptr) {
            return Undefined{};
        }
        const auto clip = resolve(root_, ref->path);
        if (!clip) {
            return Undefined{};
        }
        if (std::optional<Value> property = clipProperty(*clip, ref->path, name)) {
            return std::move(*property);
        }
        if (const auto found = s_.variables.find({ref->path, name}); found != s_.variables.end()) {
            return found->second;
        }
        if (auto found = child(ref->path, name)) {
            return std::move(*found);
        }
        return Undefined{};
    }

    std::optional<Value> clipProperty(const Clip& clip, const DisplayPath& path, const std::string& name) {
        const DisplayObject* o = clip.object;
        if (const swf::EditText* field = fieldOf(o); field != nullptr && (name == "text" || name == "htmlText")) {
            return o->text ? o->text->value : field->initialText;
        }
        std::size_t visited = 0;
        const std::optional<double> number = numericProperty(clip, name, root_, visited);
        step(visited);
        if (number) {
            return *number;
        }
        if (name == "_visible") {
            return o == nullptr || o->visible;
        }
        if (name == "_name") {
            return o != nullptr ? o->name : std::string();
        }
        if (name == "_target") {
            return targetPath(path);
        }
        if (name == "scrollRect") {
            if (o == nullptr || !o->scrollRect) {
                return Undefined{};
            }
            const swf::Rect& r = *o->scrollRect;
            return rectangle({r.xMin / kTwipsPerPixel, r.yMin / kTwipsPerPixel, (r.xMax - r.xMin) / kTwipsPerPixel,
                              (r.yMax - r.yMin) / kTwipsPerPixel});
        }
        return std::nullopt;
    }

    void setMember(const Value& owner, const std::string& name, Value value) {
        if (const auto* ref = std::get_if<ObjectRef>(&owner)) {
            if (s_.objects[ref->index].kind == ObjectKind::Plain) {
                setObjectMember(ref->index, name, std::move(value));
            }
            return;
        }
        const auto* ref = std::get_if<ClipRef>(&owner);
        if (ref == nullptr) {
            return;
        }
        const auto clip = resolve(root_, ref->path);
        if (!clip) {
            return;
        }
        if (const swf::EditText* field = fieldOf(clip->object); field != nullptr && (name == "text" || name == "htmlText")) {
            std::string text = toString(value);
            if (text.size() > kMaxScriptString) {
                throw Halt{};
            }
            clip->object->text = FieldText{std::move(text), name == "htmlText" && field->html};
            return;
        }
        if (!setClipProperty(*clip, name, value)) {
            setVariable(ref->path, name, std::move(value));
        }
    }

    // Sets a display property; false when `name` is none. The main timeline's own
    // placement is fixed: setting it changes nothing.
    bool setClipProperty(const Clip& clip, const std::string& name, const Value& value) {
        std::size_t visited = 0;
        const bool numeric = name != "_visible" && name != "_name" && name != "scrollRect" &&
                             setNumericProperty(clip, name, toNumber(value), root_, visited);
        step(visited);
        if (numeric) {
            return true;
        }
        DisplayObject* o = clip.object;
        if (name == "_visible") {
            if (o != nullptr) {
                o->visible = toBool(value);
            }
            return true;
        }
        if (name == "_name") {
            if (o != nullptr) {
                o->name = toString(value);
            }
            return true;
        }
        if (name == "scrollRect") {
            if (o != nullptr) {
                o->scrollRect = scrollRectOf(value);
            }
            return true;
        }
        return false;
    }

    // A rectangle object's box in twips; anything else clears the scroll rectangle.
    std::optional<swf::Rect> scrollRectOf(const Value& value) {
        const auto* ref = std::get_if<ObjectRef>(&value);
        if (ref == nullptr) {
            return std::nullopt;
        }
        double v[4] = {};
        const char* names[] = {"x", "y", "width", "height"};
        for (std::size_t i = 0; i < 4; ++i) {
            v[i] = toNumber(getMember(value, names[i]));
            if (!std::isfinite(v[i])) {
                return std::nullopt;
            }
        }
        const std::int32_t x = toTwips(v[0]);
        const std::int32_t y = toTwips(v[1]);
        const std::int32_t w = std::max(0, toTwips(v[2]));
        const std::int32_t h = std::max(0, toTwips(v[3]));
        return swf::Rect{x, x + w, y, y + h};
    }

    ScriptEngine::State& s_;
    Conversions conv_{s_.version};
    TimelinePlayer& root_;
    DisplayPath self_;  // the timeline the script belongs to, or the function was defined in
    std::vector<Value> stack_;
    const std::vector<std::string>* pool_ = nullptr;
    std::vector<Value> registers_ = std::vector<Value>(4);
    // Inside a function: its locals, this, depth of calls, and what it returned.
    bool inFunction_ = false;
    std::map<std::string, Value> locals_;
    Value this_;
    int depth_ = 0;
    std::optional<Value> returned_;
};

}  // namespace

ScriptEngine::ScriptEngine(int movieVersion, double frameRate)
    : state_(std::make_unique<State>(movieVersion, frameRate)) {}
ScriptEngine::~ScriptEngine() = default;

void ScriptEngine::run(TimelinePlayer& root) {
    state_->steps = 0;
    try {
        Machine(*state_, root, {}).enterFrame(queue_.clipEvents);
    } catch (const Halt&) {
        // out of steps: this tick's frame scripts are dropped below
    }
    while (!queue_.pending.empty()) {
        const ScriptQueue::Entry entry = std::move(queue_.pending.front());
        queue_.pending.pop_front();
        if (!resolve(root, entry.timeline)) {
            continue;  // removed before its turn
        }
        try {
            Machine machine(*state_, root, entry.timeline);
            ++state_->steps;
            machine.run(*entry.script);
        } catch (const Halt&) {
            // the script ends here; the tick goes on
        }
        if (state_->steps > kMaxScriptSteps) {
            queue_.pending.clear();
        }
    }
    if (!state_->boundFields) {
        const auto& characters = root.movie().characters;
        state_->boundFields = std::any_of(characters.begin(), characters.end(), [](const auto& entry) {
            const auto* field = std::get_if<swf::EditText>(&entry.second);
            return field != nullptr && !field->variableName.empty();
        });
    }
    if (*state_->boundFields && !state_->variables.empty()) {
        try {
            Machine(*state_, root, {}).showVariables(root.objects());
        } catch (const Halt&) {
            // out of steps: fields keep what they showed
        }
    }
    ++state_->ticks;
}

}  // namespace lumigrab::player::avm1
