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

struct ActionHandlers {
    static void unknown(Machine&, const swf::Action&) { throw Halt{}; }

    // Arithmetic, comparisons, logic, text and bit operators and conversions.
    template <int Arity>
    static void operate(Machine& m, const swf::Action& a) {
        const Value right = m.operand(m.pop(), a.code);
        const Value left = Arity == 2 ? m.operand(m.pop(), a.code) : Value(Undefined{});
        Value result = applyOperator(a.code, left, right, m.conv_);
        if (const auto* text = std::get_if<std::string>(&result); text != nullptr && text->size() > kMaxScriptString) {
            throw Halt{};
        }
        m.push(std::move(result));
    }

    // Control flow.
    static void jump(Machine& m, const swf::Action& a) { m.pc_ = a.target; }
    static void branchIf(Machine& m, const swf::Action& a) {
        if (m.toBool(m.pop())) {
            m.pc_ = a.target;
        }
    }
    static void defineFunction(Machine& m, const swf::Action& a) {
        m.define(FunctionRef{m.script_, m.pc_ - 1, m.pool_, m.self_},
                 a.strings.empty() ? std::string() : a.strings.front());
        m.pc_ = std::max(m.pc_, a.target);
    }
    static void returnValue(Machine& m, const swf::Action&) { m.returned_ = m.pop(); }

    // The script's own timeline.
    static void stop(Machine& m, const swf::Action&) {
        m.control(m.target_, [](TimelinePlayer& t) { t.setPlaying(false); });
    }
    static void play(Machine& m, const swf::Action&) {
        m.control(m.target_, [](TimelinePlayer& t) { t.setPlaying(true); });
    }
    static void nextFrame(Machine& m, const swf::Action&) {
        m.control(m.target_, [&m](TimelinePlayer& t) { m.goTo(t, t.frame() + 1, false); });
    }
    static void prevFrame(Machine& m, const swf::Action&) {
        m.control(m.target_, [&m](TimelinePlayer& t) { m.goTo(t, t.frame() - 1, false); });
    }
    static void gotoFrame(Machine& m, const swf::Action& a) {
        m.control(m.target_, [&](TimelinePlayer& t) { m.goTo(t, a.number, false); });
    }
    static void goToLabel(Machine& m, const swf::Action& a) {
        const std::string label = a.strings.empty() ? std::string() : a.strings.front();
        m.control(m.target_, [&](TimelinePlayer& t) {
            if (const auto frame = t.labelledFrame(label)) {
                m.goTo(t, *frame, false);
            }
        });
    }
    static void gotoFrame2(Machine& m, const swf::Action& a) {
        const Value frame = m.pop();
        m.control(m.target_, [&](TimelinePlayer& t) { m.goToValue(t, frame, a.number, a.play); });
    }

    // The stack and registers.
    static void constantPool(Machine& m, const swf::Action& a) { m.pool_ = &a.strings; }
    static void push(Machine& m, const swf::Action& a) {
        for (const swf::PushValue& v : a.values) {
            m.push(m.pushed(v));
        }
    }
    static void pop(Machine& m, const swf::Action&) { m.pop(); }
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
    static void storeRegister(Machine& m, const swf::Action& a) {
        const auto reg = static_cast<std::size_t>(a.number);
        if (reg < m.registers_.size()) {
            m.registers_[reg] = m.stack_.empty() ? Value(Undefined{}) : m.stack_.back();
        }
    }
    static void trace(Machine& m, const swf::Action&) { m.pop(); }

    // Variables.
    static void getVariable(Machine& m, const swf::Action&) { m.push(m.getVariable(m.toString(m.pop()))); }
    static void setVariable(Machine& m, const swf::Action&) {
        Value value = m.pop();
        m.assign(m.toString(m.pop()), std::move(value));
    }
    static void defineLocal(Machine& m, const swf::Action&) {
        Value value = m.pop();
        const std::string name = m.toString(m.pop());
        if (m.inFunction_) {
            m.locals_.insert_or_assign(name, std::move(value));
        } else {
            m.assign(name, std::move(value));
        }
    }
    static void defineLocal2(Machine& m, const swf::Action&) {
        const std::string name = m.toString(m.pop());
        if (m.inFunction_) {
            m.locals_.try_emplace(name, Undefined{});
        } else if (!m.s_.variables.contains({m.self_, name})) {
            m.setVariable(m.self_, name, Undefined{});
        }
    }

    // Loads into clips (loadMovie, loadVariables); script_loading.cpp decides what opens.
    static void getUrl(Machine& m, const swf::Action& a) {
        if (a.strings.size() == 2) {
            m.getUrl(a.strings[0], a.strings[1], 0);
        }
    }
    static void getUrl2(Machine& m, const swf::Action& a) {
        const std::string target = m.toString(m.pop());
        const std::string url = m.toString(m.pop());
        m.getUrl(url, target, a.number);
    }

    // Calls.
    static void callFunction(Machine& m, const swf::Action&) {
        const std::string name = m.toString(m.pop());
        const std::vector<Value> args = m.popArguments();
        const Value f = m.getVariable(name);
        const auto* function = std::get_if<FunctionRef>(&f);
        m.push(function != nullptr ? m.call(*function, ClipRef{m.self_}, args) : m.globalFunction(name, args));
    }
    // A method by name; without a name (empty or undefined), the function on the stack itself.
    static std::string methodName(Machine& m) {
        const Value name = m.pop();
        return std::holds_alternative<Undefined>(name) ? std::string() : m.toString(name);
    }
    static void callMethod(Machine& m, const swf::Action&) {
        const std::string name = methodName(m);
        const Value owner = m.pop();
        const std::vector<Value> args = m.popArguments();
        const Value member = name.empty() ? owner : m.getMember(owner, name);
        if (const auto* function = std::get_if<FunctionRef>(&member)) {
            m.push(m.call(*function, name.empty() ? Value(Undefined{}) : owner, args));
            return;
        }
        if (const auto* ref = std::get_if<ObjectRef>(&owner)) {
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
        const double count = m.toNumber(m.pop());
        const std::size_t n =
            count > 0 ? static_cast<std::size_t>(std::min(count, static_cast<double>(m.stack_.size()))) : 0;
        std::vector<Value> elements;
        for (std::size_t i = 0; i < n; ++i) {
            elements.push_back(m.pop());
        }
        m.push(m.newArray(std::move(elements)));
    }
    static void newObject(Machine& m, const swf::Action&) {
        const std::string name = m.toString(m.pop());
        const std::vector<Value> args = m.popArguments();
        const Value made = m.getVariable(name);
        const auto* function = std::get_if<FunctionRef>(&made);
        m.push(function != nullptr ? m.instantiate(*function, args) : m.construct(name, args));
    }
    static void newMethod(Machine& m, const swf::Action&) {
        const std::string name = methodName(m);
        const Value owner = m.pop();
        const std::vector<Value> args = m.popArguments();
        const Value made = name.empty() ? owner : m.getMember(owner, name);
        if (const auto* function = std::get_if<FunctionRef>(&made)) {
            m.push(m.instantiate(*function, args));
            return;
        }
        const auto* ref = std::get_if<ObjectRef>(&made);
        const ObjectKind kind = ref != nullptr ? m.s_.objects[ref->index].kind : ObjectKind::Plain;
        m.push(kind == ObjectKind::RectangleClass ? m.rectangle(args)
               : kind == ObjectKind::MatrixClass  ? m.newMatrix(args)
                                                  : Value(Undefined{}));
    }
    static void getMember(Machine& m, const swf::Action&) {
        const std::string name = m.toString(m.pop());
        m.push(m.getMember(m.pop(), name));
    }
    static void setMember(Machine& m, const swf::Action&) {
        Value value = m.pop();
        const std::string name = m.toString(m.pop());
        m.setMember(m.pop(), name, std::move(value));
    }
    static void deleteMember(Machine& m, const swf::Action&) {
        const std::string name = m.toString(m.pop());
        m.push(m.deleteMember(m.pop(), name));
    }
    static void deleteVariable(Machine& m, const swf::Action&) { m.push(m.deleteVariable(m.toString(m.pop()))); }
    // for-in: null marks the end of the names, pushed below them.
    static void enumerateNames(Machine& m, const Value& owner) {
        const std::vector<std::string> names = m.memberNames(owner);
        m.push(Null{});
        for (const std::string& name : names) {
            m.push(name);
        }
    }
    static void enumerate(Machine& m, const swf::Action&) { enumerateNames(m, m.getVariable(m.toString(m.pop()))); }
    static void enumerate2(Machine& m, const swf::Action&) { enumerateNames(m, m.pop()); }
    static void instanceOf(Machine& m, const swf::Action&) {
        const Value constructor = m.pop();
        const Value object = m.pop();
        m.push(m.isInstance(object, constructor));
    }
    static void getProperty(Machine& m, const swf::Action&) {
        const std::string property = m.propertyName(m.pop());
        m.push(m.getMember(m.targetClip(m.toString(m.pop())), property));
    }
    static void setProperty(Machine& m, const swf::Action&) {
        Value value = m.pop();
        const std::string property = m.propertyName(m.pop());
        m.setMember(m.targetClip(m.toString(m.pop())), property, std::move(value));
    }

    // The clock and chance.
    static void randomNumber(Machine& m, const swf::Action&) {
        const double most = std::trunc(m.toNumber(m.pop()));
        m.push(most > 0 && std::isfinite(most) ? std::floor(m.s_.nextRandom() * most) : 0.0);
    }
    static void getTime(Machine& m, const swf::Action&) { m.push(m.milliseconds()); }

    static std::array<ActionHandler, 256> table() {
        namespace op = swf::op;
        std::array<ActionHandler, 256> t{};
        t.fill(&unknown);
        for (std::size_t code = 0; code < t.size(); ++code) {
            if (const std::optional<int> arity = operatorArity(static_cast<std::uint8_t>(code))) {
                t[code] = *arity == 2 ? &operate<2> : &operate<1>;
            }
        }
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

const std::array<ActionHandler, 256> kHandlers = ActionHandlers::table();

}  // namespace

void Machine::run(const swf::ActionList& script, std::size_t begin, std::size_t end) {
    end = std::min(end, script.size());
    script_ = &script;
    pc_ = begin;
    while (pc_ >= begin && pc_ < end && !returned_.has_value()) {
        step(1);
        const swf::Action& a = script[pc_];
        ++pc_;
        kHandlers[a.code](*this, a);
    }
}

}  // namespace lumigrab::player::avm1
