// The interpreter: the run loop and one handler per action, found by action code in a table.
// A code without a handler ends its script there.
#include "script_machine.h"
#include "script_operators.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <variant>

namespace lumigrab::player::avm1 {

using ActionHandler = void (*)(Machine&, const swf::Action&);

// Every handler is a static function taking the machine and the current action; table() puts one
// per action code into a 256-slot array, and run() calls through that array after moving pc_ to
// the next action. Handlers read and write the machine's stack, registers, pc_ and state directly.
struct ActionHandlers {
    // Halt leaves run() and every enclosing block; with() catches it only to pop its own entry
    // before passing it on. table() fills every slot with this handler before any other is set.
    static void unknown(Machine&, const swf::Action&) { throw Halt{}; }

    // Arithmetic, comparisons, logic, text and bit operators and conversions.
    template <int Arity>
    static void operate(Machine& m, const swf::Action& a) {
        // The right operand is popped first because it is on top. For a one-operand code, the
        // single popped value goes in right and left stays Undefined.
        const Value right = m.operand(m.pop(), a.code);
        const Value left = Arity == 2 ? m.operand(m.pop(), a.code) : Value(Undefined{});
        Value result = applyOperator(a.code, left, right, m.conv_);
        // A string result longer than kMaxScriptString halts the script, so repeated joining
        // cannot grow a string without bound.
        if (const auto* text = std::get_if<std::string>(&result); text != nullptr && text->size() > kMaxScriptString) {
            throw Halt{};
        }
        m.push(std::move(result));
    }

    // Control flow.
    static void jump(Machine& m, const swf::Action& a) { m.pc_ = a.target; }
    // The condition is popped whether or not the branch is taken; a.target is an index into the
    // same action list that pc_ walks.
    static void branchIf(Machine& m, const swf::Action& a) {
        if (m.toBool(m.pop())) {
            m.pc_ = a.target;
        }
    }
    static void defineFunction(Machine& m, const swf::Action& a) {
        // pc_ already points past this action, so pc_ - 1 is the index of the DefineFunction
        // action itself. The function keeps the constant pool and self_ current at definition. An
        // action with no strings defines it under an empty name.
        m.define(FunctionRef{m.script_, m.pc_ - 1, m.pool_, m.self_, m.captureScope(m.pc_ - 1)},
                 a.strings.empty() ? std::string() : a.strings.front());
        // This skips the body so that it does not run at definition. The max keeps a target lying
        // behind pc_ from jumping backwards.
        m.pc_ = std::max(m.pc_, a.target);
    }
    // Setting returned_ is what ends the loop in run(), which checks it before each action.
    static void returnValue(Machine& m, const swf::Action&) { m.returned_ = m.pop(); }
    // The popped value travels inside Thrown until runTry catches it; outside any try block it
    // leaves run() altogether.
    static void throwValue(Machine& m, const swf::Action&) {
        Thrown thrown;
        thrown.value = m.pop();
        throw thrown;
    }
    // Counts a block being run, so that blocks in blocks cannot exhaust the native stack.
    struct Nested {
        // The check comes before the increment, so at most kMaxBlockNesting blocks are counted at
        // once. The destructor undoes the count on every exit, exceptions included.
        explicit Nested(Machine& machine) : m(machine) {
            if (m.blocks_ >= kMaxBlockNesting) {
                throw Halt{};
            }
            ++m.blocks_;
        }
        ~Nested() { --m.blocks_; }
        Nested(const Nested&) = delete;
        Nested& operator=(const Nested&) = delete;
        Machine& m;
    };
    // runTry calls run() for each block, so a try inside a try recurses on the native stack; the
    // Nested guard counts it.
    static void tryBlocks(Machine& m, const swf::Action& a) {
        const Nested nested(m);
        m.runTry(a);
    }
    // Bare names inside the block are looked for in the object first.
    static void with(Machine& m, const swf::Action& a) {
        // The block starts at the action after With and ends at a.target. A target before pc_
        // gives an empty block.
        const Value object = m.pop();
        const std::size_t begin = m.pc_;
        const std::size_t end = std::max(a.target, begin);
        const Nested nested(m);
        // The object is on with_ only while the block runs; both the normal path and the Halt path
        // pop it again.
        m.with_.push_back(object);
        try {
            m.run(*m.script_, begin, end);
        } catch (const Halt&) {
            m.with_.pop_back();
            throw;
        }
        m.with_.pop_back();
    }
    // The subclass's prototype becomes a new object inheriting the superclass's.
    static void extends(Machine& m, const swf::Action&) {
        // The superclass is on top, the subclass below it. If the subclass is not a function, both
        // are popped and nothing else happens.
        const Value superclass = m.pop();
        const Value subclass = m.pop();
        const auto* sub = std::get_if<FunctionRef>(&subclass);
        if (sub == nullptr) {
            return;
        }
        // A fresh plain object is used rather than the superclass's own prototype, so members
        // later put on the subclass prototype do not reach the superclass. __proto__ is set only
        // for a function superclass, while __constructor__ is stored whatever it is.
        const ObjectRef prototype = m.newObject(ObjectKind::Plain);
        if (const auto* super = std::get_if<FunctionRef>(&superclass)) {
            m.setObjectMember(prototype.index, "__proto__", m.prototypeOf(*super));
        }
        m.setObjectMember(prototype.index, "__constructor__", superclass);
        m.setObjectMember(m.functionObject(*sub), "prototype", prototype);
    }
    // The object when it is an instance of the class, else null.
    static void castOp(Machine& m, const swf::Action&) {
        // Here the object is on top with the constructor below it, the reverse of instanceOf's
        // order.
        const Value object = m.pop();
        const Value constructor = m.pop();
        m.push(m.isInstance(object, constructor) ? object : Value(Null{}));
    }
    // Interfaces leave no trace on what scripts can see here.
    static void implementsOp(Machine& m, const swf::Action&) {
        // The constructor is popped, then the interface list as call arguments are popped, so the
        // stack stays balanced; nothing is kept.
        m.pop();
        const std::vector<Value> interfaces = m.popArguments();
    }

    // The script's own timeline.
    static void stop(Machine& m, const swf::Action&) {
        // control() runs the lambda on the timeline at target_, which setTarget may have moved off
        // the script's own clip.
        m.control(m.target_, [](TimelinePlayer& t) { t.setPlaying(false); });
    }
    static void play(Machine& m, const swf::Action&) {
        m.control(m.target_, [](TimelinePlayer& t) { t.setPlaying(true); });
    }
    static void nextFrame(Machine& m, const swf::Action&) {
        // Steps are relative to the frame the timeline reports now; the false passed to goTo is
        // the same for every playhead action here.
        m.control(m.target_, [&m](TimelinePlayer& t) { m.goTo(t, t.frame() + 1, false); });
    }
    static void prevFrame(Machine& m, const swf::Action&) {
        m.control(m.target_, [&m](TimelinePlayer& t) { m.goTo(t, t.frame() - 1, false); });
    }
    static void gotoFrame(Machine& m, const swf::Action& a) {
        // The frame number comes from the action, not from the stack.
        m.control(m.target_, [&](TimelinePlayer& t) { m.goTo(t, a.number, false); });
    }
    static void goToLabel(Machine& m, const swf::Action& a) {
        // An action with no strings looks up the empty label.
        const std::string label = a.strings.empty() ? std::string() : a.strings.front();
        m.control(m.target_, [&](TimelinePlayer& t) {
            // A label the timeline does not know leaves the playhead where it is.
            if (const auto frame = t.labelledFrame(label)) {
                m.goTo(t, *frame, false);
            }
        });
    }
    // tellTarget: playhead actions go to the named clip until the target is set back to "".
    static void setTarget(Machine& m, const std::string& target) {
        // An empty target restores the script's own clip as the target of playhead actions.
        if (target.empty()) {
            m.target_ = m.self_;
            return;
        }
        // The target is resolved as a variable name. Any result that is not a clip falls back to
        // self_, so a bad target sends playhead actions to the script's own clip.
        const Value clip = m.getVariable(target);
        const auto* ref = std::get_if<ClipRef>(&clip);
        m.target_ = ref != nullptr ? ref->path : m.self_;
    }
    static void setTarget1(Machine& m, const swf::Action& a) {
        setTarget(m, a.strings.empty() ? std::string() : a.strings.front());
    }
    // A clip reference on the stack is used as it is; any other value is turned into a string and
    // resolved by name.
    static void setTarget2(Machine& m, const swf::Action&) {
        const Value target = m.pop();
        if (const auto* ref = std::get_if<ClipRef>(&target)) {
            m.target_ = ref->path;
            return;
        }
        setTarget(m, m.toString(target));
    }
    // Every frame of the movie is there once it is read: the actions the frame guards run.
    static void waitForFrame2(Machine& m, const swf::Action&) { m.pop(); }
    // Only a clip gives its path; any other value pushes undefined.
    static void targetPath(Machine& m, const swf::Action&) {
        const Value v = m.pop();
        const auto* clip = std::get_if<ClipRef>(&v);
        m.push(clip != nullptr ? Value(m.targetPath(clip->path)) : Value(Undefined{}));
    }
    static void cloneSprite(Machine& m, const swf::Action&) {
        // The stack holds source, then target, then depth on top. The depth is lowered by 16384
        // before duplicateMovieClip gets it, so 16385 becomes 1. A source that does not resolve to
        // a clip does nothing.
        const Value depth = m.pop();
        const Value target = m.pop();
        const Value source = m.targetClip(m.toString(m.pop()));
        if (const auto* clip = std::get_if<ClipRef>(&source)) {
            m.callClipMethod(clip->path, "duplicateMovieClip", {target, m.toNumber(depth) - 16384});
        }
    }
    static void removeSprite(Machine& m, const swf::Action&) {
        // A name that does not resolve to a clip is popped and ignored.
        const Value target = m.targetClip(m.toString(m.pop()));
        if (const auto* clip = std::get_if<ClipRef>(&target)) {
            m.callClipMethod(clip->path, "removeMovieClip", {});
        }
    }
    // Dragging needs a mouse, which never moves here.
    static void startDrag(Machine& m, const swf::Action&) {
        // Two values are always popped, then a flag. Only when the flag is true are four more
        // values on the stack, and they are popped too.
        m.pop();
        m.pop();
        if (m.toBool(m.pop())) {
            for (int i = 0; i < 4; ++i) {
                m.pop();
            }
        }
    }
    // Actions that only reach outside the movie (URLs, sound, quality) are refused quietly.
    static void nothing(Machine&, const swf::Action&) {}
    // Pops Count values and pushes nothing; Call is given one.
    template <int Count>
    static void drop(Machine& m, const swf::Action&) {
        for (int i = 0; i < Count; ++i) {
            m.pop();
        }
    }

    // Texts of the first script language: 1-based positions, in bytes or (MB) characters.
    template <bool Characters>
    static void stringExtract(Machine& m, const swf::Action&) {
        // Count is on top, then the 1-based index, then the text. Index 1 with count 3 asks
        // substring for position 0 and length 3.
        const double count = m.toNumber(m.pop());
        const double index = m.toNumber(m.pop());
        const std::string text = m.toString(m.pop());
        m.push(m.substring(text, index - 1, count, Characters));
    }
    template <bool Characters>
    static void stringLength(Machine& m, const swf::Action&) {
        // With Characters false the length is the std::string byte count, so each byte of a
        // multi-byte character counts.
        const std::string text = m.toString(m.pop());
        m.push(static_cast<double>(Characters ? m.textLength(text) : text.size()));
    }
    template <bool Characters>
    static void charToAscii(Machine& m, const swf::Action&) {
        // Characters chooses whether the first character or the first byte gives the code.
        const std::string text = m.toString(m.pop());
        m.push(m.firstCode(text, Characters));
    }
    template <bool Characters>
    static void asciiToChar(Machine& m, const swf::Action&) {
        // The number is turned into text by the same character-or-byte choice as the other
        // first-language text handlers.
        m.push(m.fromCode(m.toNumber(m.pop()), Characters));
    }

    // The popped frame value, the action's number and its play flag all go to goToValue unchanged.
    static void gotoFrame2(Machine& m, const swf::Action& a) {
        const Value frame = m.pop();
        m.control(m.target_, [&](TimelinePlayer& t) { m.goToValue(t, frame, a.number, a.play); });
    }

    // The stack and registers.
    static void constantPool(Machine& m, const swf::Action& a) { m.pool_ = &a.strings; }
    // Values are pushed in the action's order, so the last one ends up on top.
    static void push(Machine& m, const swf::Action& a) {
        for (const swf::PushValue& v : a.values) {
            m.push(m.pushed(v));
        }
    }
    static void pop(Machine& m, const swf::Action&) { m.pop(); }
    // The top is popped once and pushed twice, leaving two equal values where there was one.
    static void pushDuplicate(Machine& m, const swf::Action&) {
        Value top = m.pop();
        m.push(top);
        m.push(std::move(top));
    }
    static void stackSwap(Machine& m, const swf::Action&) {
        Value top = m.pop();
        Value second = m.pop();
        m.push(std::move(top));
        m.push(std::move(second));
    }
    // The top is copied, not popped. An empty stack stores undefined, and a register number
    // outside registers_ stores nothing.
    static void storeRegister(Machine& m, const swf::Action& a) {
        const auto reg = static_cast<std::size_t>(a.number);
        if (reg < m.registers_.size()) {
            m.registers_[reg] = m.stack_.empty() ? Value(Undefined{}) : m.stack_.back();
        }
    }
    // The value is popped and dropped; nothing is output.
    static void trace(Machine& m, const swf::Action&) { m.pop(); }

    // Variables.
    static void getVariable(Machine& m, const swf::Action&) { m.push(m.getVariable(m.toString(m.pop()))); }
    // The value is on top and the name below it.
    static void setVariable(Machine& m, const swf::Action&) {
        Value value = m.pop();
        m.assign(m.toString(m.pop()), std::move(value));
    }
    // Inside a function an existing local is overwritten; outside one this behaves like
    // setVariable.
    static void defineLocal(Machine& m, const swf::Action&) {
        Value value = m.pop();
        const std::string name = m.toString(m.pop());
        if (m.inFunction_) {
            m.locals().insert_or_assign(name, std::move(value));
        } else {
            m.assign(name, std::move(value));
        }
    }
    // try_emplace leaves an existing local's value alone. Outside a function, a variable is
    // created on self_ only when there is no (self_, name) entry yet, so a value already there is
    // kept.
    static void defineLocal2(Machine& m, const swf::Action&) {
        const std::string name = m.toString(m.pop());
        if (m.inFunction_) {
            m.locals().try_emplace(name, Undefined{});
        } else if (!m.s_.variables.contains({m.self_, name})) {
            m.setVariable(m.self_, name, Undefined{});
        }
    }

    // Loads into clips (loadMovie, loadVariables); script_loading.cpp decides what opens.
    static void getUrl(Machine& m, const swf::Action& a) {
        // Only an action with exactly two strings, URL then target, is passed on, always with 0 as
        // the third argument.
        if (a.strings.size() == 2) {
            m.getUrl(a.strings[0], a.strings[1], 0);
        }
    }
    // The target is on top and the URL below it; the action's number is passed through unchanged.
    static void getUrl2(Machine& m, const swf::Action& a) {
        const std::string target = m.toString(m.pop());
        const std::string url = m.toString(m.pop());
        m.getUrl(url, target, a.number);
    }

    // Calls.
    static void callFunction(Machine& m, const swf::Action&) {
        // The name is popped before the arguments. A super reference calls the superclass with an
        // empty method name.
        const std::string name = m.toString(m.pop());
        const std::vector<Value> args = m.popArguments();
        const Value f = m.getVariable(name);
        if (const auto* super = m.superIndex(f)) {
            m.push(m.callSuper(*super, {}, args));
            return;
        }
        const auto* function = std::get_if<FunctionRef>(&f);
        // Any function in the variable is called with this set to the script's clip. Otherwise the
        // name goes to globalFunction, so a variable holding a non-function value does not hide a
        // global function of that name.
        m.push(function != nullptr ? m.call(*function, ClipRef{m.self_}, args) : m.globalFunction(name, args));
    }
    // A method by name; without a name (empty or undefined), the function on the stack itself.
    static std::string methodName(Machine& m) {
        const Value name = m.pop();
        return std::holds_alternative<Undefined>(name) ? std::string() : m.toString(name);
    }
    // The lookups run in a fixed order: super, then a function member, then methods of a function,
    // then object members, then built-in object methods, then string, number and clip methods.
    // Anything else pushes undefined.
    static void callMethod(Machine& m, const swf::Action&) {
        const std::string name = methodName(m);
        const Value owner = m.pop();
        const std::vector<Value> args = m.popArguments();
        if (const auto* super = m.superIndex(owner)) {
            m.push(m.callSuper(*super, name, args));
            return;
        }
        // With no name the owner itself is called, with this left undefined.
        const Value member = name.empty() ? owner : m.getMember(owner, name);
        if (const auto* function = std::get_if<FunctionRef>(&member)) {
            m.push(m.call(*function, name.empty() ? Value(Undefined{}) : owner, args));
            return;
        }
        if (const auto* function = std::get_if<FunctionRef>(&owner)) {
            if (std::optional<Value> result = m.callFunctionMethod(*function, name, args)) {
                m.push(std::move(*result));
                return;
            }
        }
        if (const auto* ref = std::get_if<ObjectRef>(&owner)) {
            // callObjectMethod is tried only for object kinds that takesMembers accepts; any other
            // kind goes straight to the built-in methods.
            if (std::optional<Value> result = takesMembers(m.s_.objects[ref->index].kind)
                                                  ? m.callObjectMethod(*ref, name, args)
                                                  : std::nullopt) {
                m.push(std::move(*result));
                return;
            }
            if (std::optional<Value> result = m.callBuiltinMethod(*ref, name, args)) {
                m.push(std::move(*result));
                return;
            }
        }
        if (const auto* text = std::get_if<std::string>(&owner)) {
            m.push(m.callStringMethod(*text, name, args));
            return;
        }
        if (const auto* n = std::get_if<double>(&owner)) {
            m.push(m.callNumberMethod(*n, name, args));
            return;
        }
        const auto* clip = std::get_if<ClipRef>(&owner);
        m.push(clip != nullptr ? m.callClipMethod(clip->path, name, args) : Value(Undefined{}));
    }

    // Objects and their members.
    static void initObject(Machine& m, const swf::Action&) {
        // The count is capped at half the values left on the stack, so count 5 with 6 values left
        // makes 3 pairs. Zero, negative and NaN counts all make none, because NaN > 0 is false.
        // Each pair has its value on top of its name.
        const double count = m.toNumber(m.pop());
        const std::size_t pairs =
            count > 0 ? static_cast<std::size_t>(std::min(count, static_cast<double>(m.stack_.size() / 2))) : 0;
        const ObjectRef made = m.newObject(ObjectKind::Plain);
        for (std::size_t i = 0; i < pairs; ++i) {
            Value value = m.pop();
            m.setObjectMember(made.index, m.toString(m.pop()), std::move(value));
        }
        m.push(made);
    }
    // The elements follow their count, the first element on top.
    static void initArray(Machine& m, const swf::Action&) {
        // The count is capped at the stack size. With a on top, then b, then c and a count of 3,
        // the array is [a, b, c].
        const double count = m.toNumber(m.pop());
        const std::size_t n =
            count > 0 ? static_cast<std::size_t>(std::min(count, static_cast<double>(m.stack_.size()))) : 0;
        std::vector<Value> elements;
        for (std::size_t i = 0; i < n; ++i) {
            elements.push_back(m.pop());
        }
        m.push(m.newArray(std::move(elements)));
    }
    // A script function is instantiated first. An object held in the variable may be a built-in
    // class. Otherwise construct() gets the bare name.
    static void newObject(Machine& m, const swf::Action&) {
        const std::string name = m.toString(m.pop());
        const std::vector<Value> args = m.popArguments();
        const Value made = m.getVariable(name);
        if (const auto* function = std::get_if<FunctionRef>(&made)) {
            m.push(m.instantiate(*function, args));
        } else if (std::optional<Value> built = constructBuiltIn(m, made, args)) {
            m.push(std::move(*built));  // a built-in class held in a variable
        } else {
            m.push(m.construct(name, args));
        }
    }
    // new of a built-in class object (flash.geom.Rectangle, flash.display.BitmapData ...).
    static std::optional<Value> constructBuiltIn(Machine& m, const Value& made, const std::vector<Value>& args) {
        // A value that is not an object counts as Plain, which falls to the default and gives
        // nullopt.
        const auto* ref = std::get_if<ObjectRef>(&made);
        const ObjectKind kind = ref != nullptr ? m.s_.objects[ref->index].kind : ObjectKind::Plain;
        switch (kind) {
        case ObjectKind::RectangleClass: return m.rectangle(args);
        case ObjectKind::MatrixClass: return m.newMatrix(args);
        case ObjectKind::BitmapDataClass: return m.newBitmapData(args);
        case ObjectKind::StyleSheetClass: return Value(m.newObject(ObjectKind::StyleSheet));
        // For a generic built-in class, the object's target field converted to a string names the
        // class to build.
        case ObjectKind::BuiltInClass: return m.newBuiltIn(m.toString(m.s_.objects[ref->index].target), args);
        default: return std::nullopt;
        }
    }
    // The member is found as callMethod finds it, with an empty name meaning the owner itself. A
    // result that is neither a function nor a built-in class pushes undefined.
    static void newMethod(Machine& m, const swf::Action&) {
        const std::string name = methodName(m);
        const Value owner = m.pop();
        const std::vector<Value> args = m.popArguments();
        const Value made = name.empty() ? owner : m.getMember(owner, name);
        if (const auto* function = std::get_if<FunctionRef>(&made)) {
            m.push(m.instantiate(*function, args));
            return;
        }
        m.push(constructBuiltIn(m, made, args).value_or(Undefined{}));
    }
    // The name is on top and the object below it.
    static void getMember(Machine& m, const swf::Action&) {
        const std::string name = m.toString(m.pop());
        m.push(m.getMember(m.pop(), name));
    }
    // The stack holds the object, then the name, then the value on top.
    static void setMember(Machine& m, const swf::Action&) {
        Value value = m.pop();
        const std::string name = m.toString(m.pop());
        m.setMember(m.pop(), name, std::move(value));
    }
    // Whatever deleteMember returns is pushed, so the script can test the outcome.
    static void deleteMember(Machine& m, const swf::Action&) {
        const std::string name = m.toString(m.pop());
        m.push(m.deleteMember(m.pop(), name));
    }
    static void deleteVariable(Machine& m, const swf::Action&) { m.push(m.deleteVariable(m.toString(m.pop()))); }
    // for-in: null marks the end of the names, pushed below them.
    static void enumerateNames(Machine& m, const Value& owner) {
        // Null goes in first so that it sits below every name. The last name from memberNames ends
        // up on top, and popping until null visits each name once.
        const std::vector<std::string> names = m.memberNames(owner);
        m.push(Null{});
        for (const std::string& name : names) {
            m.push(name);
        }
    }
    // Enumerate finds the object through a variable name, while Enumerate2 takes the object
    // straight from the stack.
    static void enumerate(Machine& m, const swf::Action&) { enumerateNames(m, m.getVariable(m.toString(m.pop()))); }
    static void enumerate2(Machine& m, const swf::Action&) { enumerateNames(m, m.pop()); }
    // The constructor is on top and the object below it.
    static void instanceOf(Machine& m, const swf::Action&) {
        const Value constructor = m.pop();
        const Value object = m.pop();
        m.push(m.isInstance(object, constructor));
    }
    // propertyName turns the popped property value into a member name. The clip path below it is
    // resolved by targetClip, and the read goes through getMember like any member.
    static void getProperty(Machine& m, const swf::Action&) {
        const std::string property = m.propertyName(m.pop());
        m.push(m.getMember(m.targetClip(m.toString(m.pop())), property));
    }
    // The stack holds the path, then the property, then the value on top.
    static void setProperty(Machine& m, const swf::Action&) {
        Value value = m.pop();
        const std::string property = m.propertyName(m.pop());
        m.setMember(m.targetClip(m.toString(m.pop())), property, std::move(value));
    }

    // The clock and chance.
    static void randomNumber(Machine& m, const swf::Action&) {
        // The limit is truncated first. A limit that is zero, negative, NaN or infinite pushes 0.
        // A limit of 10 with a draw of 0.37 pushes floor(3.7) = 3.
        const double most = std::trunc(m.toNumber(m.pop()));
        m.push(most > 0 && std::isfinite(most) ? std::floor(m.s_.nextRandom() * most) : 0.0);
    }
    // Whatever milliseconds() gives is pushed unchanged.
    static void getTime(Machine& m, const swf::Action&) { m.push(m.milliseconds()); }

    // The slots are filled in three layers: unknown everywhere, then the operator handlers for
    // codes that operatorArity knows, then the named list. A code in both the operator set and the
    // named list ends up with the named handler.
    static std::array<ActionHandler, 256> table() {
        namespace op = swf::op;
        std::array<ActionHandler, 256> t{};
        t.fill(&unknown);
        for (std::size_t code = 0; code < t.size(); ++code) {
            if (const std::optional<int> arity = operatorArity(static_cast<std::uint8_t>(code))) {
                t[code] = *arity == 2 ? &operate<2> : &operate<1>;
            }
        }
        // Both function-defining codes share one handler, and each action without an effect here
        // maps to nothing or drop.
        const std::pair<std::uint8_t, ActionHandler> named[] = {
            {op::Jump, &jump},
            {op::If, &branchIf},
            {op::DefineFunction, &defineFunction},
            {op::DefineFunction2, &defineFunction},
            {op::Return, &returnValue},
            {op::Stop, &stop},
            {op::Play, &play},
            {op::NextFrame, &nextFrame},
            {op::PrevFrame, &prevFrame},
            {op::GotoFrame, &gotoFrame},
            {op::GoToLabel, &goToLabel},
            {op::GotoFrame2, &gotoFrame2},
            {op::ConstantPool, &constantPool},
            {op::Push, &push},
            {op::Pop, &pop},
            {op::PushDuplicate, &pushDuplicate},
            {op::StackSwap, &stackSwap},
            {op::StoreRegister, &storeRegister},
            {op::Trace, &trace},
            {op::GetVariable, &getVariable},
            {op::SetVariable, &setVariable},
            {op::DefineLocal, &defineLocal},
            {op::DefineLocal2, &defineLocal2},
            {op::CallFunction, &callFunction},
            {op::CallMethod, &callMethod},
            {op::InitObject, &initObject},
            {op::InitArray, &initArray},
            {op::NewObject, &newObject},
            {op::NewMethod, &newMethod},
            {op::GetMember, &getMember},
            {op::SetMember, &setMember},
            {swf::op::Delete, &deleteMember},
            {swf::op::Delete2, &deleteVariable},
            {swf::op::Enumerate, &enumerate},
            {swf::op::Enumerate2, &enumerate2},
            {swf::op::InstanceOf, &instanceOf},
            {op::GetProperty, &getProperty},
            {op::SetProperty, &setProperty},
            {op::RandomNumber, &randomNumber},
            {op::GetTime, &getTime},
            {op::Throw, &throwValue},
            {op::Try, &tryBlocks},
            {op::With, &with},
            {op::Extends, &extends},
            {op::CastOp, &castOp},
            {op::ImplementsOp, &implementsOp},
            {op::SetTarget, &setTarget1},
            {op::SetTarget2, &setTarget2},
            {op::WaitForFrame, &nothing},
            {op::WaitForFrame2, &waitForFrame2},
            {op::TargetPath, &targetPath},
            {op::CloneSprite, &cloneSprite},
            {op::RemoveSprite, &removeSprite},
            {op::StartDrag, &startDrag},
            {op::EndDrag, &nothing},
            {op::ToggleQuality, &nothing},
            {op::StopSounds, &nothing},
            {op::StrictMode, &nothing},
            {op::Call, &drop<1>},
            {op::StringExtract, &stringExtract<false>},
            {op::MBStringExtract, &stringExtract<true>},
            {op::MBStringLength, &stringLength<true>},
            {op::CharToAscii, &charToAscii<false>},
            {op::MBCharToAscii, &charToAscii<true>},
            {op::AsciiToChar, &asciiToChar<false>},
            {op::MBAsciiToChar, &asciiToChar<true>},
            {op::GetUrl, &getUrl},
            {op::GetUrl2, &getUrl2},
        };
        for (const auto& [code, handler] : named) {
            t[code] = handler;
        }
        return t;
    }
};

namespace {

// The table is built once, when the namespace-scope constant is initialized, before any script
// runs.
const std::array<ActionHandler, 256> kHandlers = ActionHandlers::table();

}  // namespace

// The try block, catch block and finally block lie one after another: [pc_, target), [target,
// catchEnd) and [catchEnd, finallyEnd). Each max keeps a bound from falling before the one before
// it, so a missing block has zero length.
void Machine::runTry(const swf::Action& a) {
    const swf::ActionList& script = *script_;
    const std::size_t tryBegin = pc_;
    const std::size_t tryEnd = std::max(a.target, tryBegin);
    const std::size_t catchEnd = std::max(a.catchEnd, tryEnd);
    const std::size_t finallyEnd = std::max(a.finallyEnd, catchEnd);
    // Where the script goes on: past the blocks, or where a jump out of one (break,
    // continue) took it.
    std::size_t resume = finallyEnd;
    // A block that stopped at a pc other than its end without returning was left by a jump, and
    // that pc becomes where the script resumes.
    const auto runBlock = [&](std::size_t begin, std::size_t end) {
        run(script, begin, end);
        if (pc_ != end && !returned_.has_value()) {
            resume = pc_;
        }
    };
    std::optional<Thrown> pending;
    try {
        runBlock(tryBegin, tryEnd);
    } catch (const Thrown& thrown) {
        // When bit 4 of the flags is clear, the catch block is skipped and the thrown value is
        // only held until after any finally block.
        if ((a.flags & 4) == 0) {
            pending = thrown;
        } else {
            // Bit 1 of the flags stores the value in register a.number, ignored if out of range;
            // otherwise it goes in the variable named by the first string.
            if ((a.flags & 1) != 0) {
                if (const auto reg = static_cast<std::size_t>(a.number); reg < registers_.size()) {
                    registers_[reg] = thrown.value;
                }
            } else {
                const std::string name = a.strings.empty() ? std::string() : a.strings.front();
                // Inside a function the caught value becomes a local; outside one it becomes a
                // variable on self_.
                if (inFunction_) {
                    locals().insert_or_assign(name, thrown.value);
                } else {
                    setVariable(self_, name, thrown.value);
                }
            }
            try {
                // A throw from the catch block replaces the caught one as the pending throw.
                runBlock(tryEnd, catchEnd);
            } catch (const Thrown& again) {
                pending = again;
            }
        }
    }
    // There is a finally block only when its range is non-empty.
    if (catchEnd < finallyEnd) {
        // The finally block runs on every way out but the end of the tick's steps; a return
        // or a jump of its own overrides what the blocks before it did.
        std::optional<Value> returned = std::move(returned_);
        returned_.reset();
        run(script, catchEnd, finallyEnd);
        // A return or jump inside the finally block drops the pending throw and sets the resume
        // point. Otherwise the earlier return, if any, is restored.
        if (returned_.has_value() || pc_ != finallyEnd) {
            pending.reset();
            resume = pc_;
        } else {
            returned_ = std::move(returned);
        }
    }
    if (pending) {
        // The throw leaves only after the finally block has run, and pc_ is not set to resume on
        // this path.
        throw *pending;
    }
    pc_ = resume;
}

// Each call sets the script and the start of its range. The loop ends when pc_ leaves [begin,
// end), whether by reaching the end or by a jump outside, or when returned_ is set.
void Machine::run(const swf::ActionList& script, std::size_t begin, std::size_t end) {
    // An end past the last action is cut to the script's size, so script[pc_] stays in range.
    end = std::min(end, script.size());
    script_ = &script;
    pc_ = begin;
    while (pc_ >= begin && pc_ < end && !returned_.has_value()) {
        // step(1) is called once for each action, before the action runs.
        step(1);
        const swf::Action& a = script[pc_];
        // pc_ moves to the next action before the handler runs, so handlers see the following
        // action's index, which defineFunction relies on with pc_ - 1. A jump simply overwrites
        // pc_.
        ++pc_;
        kHandlers[a.code](*this, a);
    }
}

}  // namespace lumigrab::player::avm1
