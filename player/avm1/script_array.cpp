// The methods of arrays (push, pop, join, slice, splice, sort ...), new Array, and the call
// and apply of functions. An array keeps its elements as members "0", "1" ... and their
// count as "length"; every method reads them out and writes them back whole.
#include "script_machine.h"

#include <algorithm>
#include <cmath>
#include <variant>

namespace lumigrab::player::avm1 {
namespace {

// Array.sort's options, as scripts pass them.
constexpr int kCaseInsensitive = 1;
// Bit flags that can be combined: 18 asks for a numeric, descending sort; other bits are ignored.
constexpr int kDescending = 2;
constexpr int kNumeric = 16;

// A position from the end when negative, within 0..size.
std::size_t position(double at, std::size_t size) {
    const double n = static_cast<double>(size);
    // NaN counts as position 0.
    if (std::isnan(at)) {
        return 0;
    }
    // Fractions truncate toward zero; with size 5, 7 gives 5, -2 gives 3, -1.5 gives 4 and -9
    // gives 0.
    const double p = at < 0 ? std::max(0.0, n + std::trunc(at)) : std::min(n, std::trunc(at));
    return static_cast<std::size_t>(p);
}

}  // namespace

// Rewrites the array from scratch: members from the new count up to the old length are removed
// first, so popping [a, b, c] deletes member "2" and sets length 2; a missing length counts as 0.
void Machine::replaceElements(ObjectRef array, std::vector<Value> elements) {
    const std::size_t before = lengthOf(array).value_or(0);
    // Charged for the old count plus the new, an upper bound on the members the two loops below
    // touch.
    step(before + elements.size());
    for (std::size_t i = elements.size(); i < before; ++i) {
        forget(s_.objects[array.index].members, std::to_string(i), std::to_string(i).size());
    }
    for (std::size_t i = 0; i < elements.size(); ++i) {
        setObjectMember(array.index, std::to_string(i), std::move(elements[i]));
    }
    setObjectMember(array.index, "length", static_cast<double>(elements.size()));
}

Value Machine::newArrayOf(const std::vector<Value>& args) {
    // new Array(n) makes n empty places; any other arguments are the elements.
    if (args.size() == 1 && std::holds_alternative<double>(args[0])) {
        const double n = std::get<double>(args[0]);
        const ObjectRef made = newArray({});
        if (n > 0 && n <= static_cast<double>(kMaxScriptValues)) {
            setObjectMember(made.index, "length", std::trunc(n));
        }
        return made;
    }
    return newArray(args);
}

Value Machine::callArrayMethod(ObjectRef array, const std::string& name, const std::vector<Value>& args) {
    // At most kMaxScriptValues elements are read, and size is taken before any branch changes the
    // copy.
    std::vector<Value> elements = elementsOf(array, kMaxScriptValues);
    const std::size_t size = elements.size();
    // Argument i as a number, or fallback when it is missing or undefined.
    const auto number = [&](std::size_t i, double fallback) {
        return i < args.size() && !std::holds_alternative<Undefined>(args[i]) ? toNumber(args[i]) : fallback;
    };
    if (name == "push") {
        elements.insert(elements.end(), args.begin(), args.end());
        const double length = static_cast<double>(elements.size());
        replaceElements(array, std::move(elements));
        // push and unshift return the new length.
        return length;
    }
    if (name == "unshift") {
        elements.insert(elements.begin(), args.begin(), args.end());
        const double length = static_cast<double>(elements.size());
        replaceElements(array, std::move(elements));
        return length;
    }
    if (name == "pop" || name == "shift") {
        // An empty array is left untouched and gives undefined.
        if (elements.empty()) {
            return Undefined{};
        }
        Value taken = name == "pop" ? elements.back() : elements.front();
        elements.erase(name == "pop" ? elements.end() - 1 : elements.begin());
        replaceElements(array, std::move(elements));
        return taken;
    }
    if (name == "join" || name == "toString") {
        // Only join takes a separator; toString, join() and join(undefined) all use a comma.
        const std::string separator = name == "join" && !args.empty() && !std::holds_alternative<Undefined>(args[0])
                                          ? toString(args[0]) : std::string(",");
        std::string text;
        for (std::size_t i = 0; i < size; ++i) {
            if (i > 0) {
                text += separator;
            }
            // undefined and null print as nothing, so [1, null, 2].join("-") is "1--2".
            if (!std::holds_alternative<Undefined>(elements[i]) && !std::holds_alternative<Null>(elements[i])) {
                text += toString(elements[i]);
            }
            // Checked after each element, so the text stops growing once it passes
            // kMaxScriptString.
            if (text.size() > kMaxScriptString) {
                throw Halt{};
            }
        }
        return text;
    }
    if (name == "reverse") {
        std::reverse(elements.begin(), elements.end());
        replaceElements(array, std::move(elements));
        // reverse, like sort below, changes the array in place and returns the same object.
        return array;
    }
    if (name == "concat") {
        for (const Value& v : args) {
            // An argument with a length has its elements appended, one level deep; anything else
            // is appended as a single element. The result is a new array and this one is
            // unchanged.
            if (lengthOf(v)) {
                const std::vector<Value> more = elementsOf(v, kMaxScriptValues);
                elements.insert(elements.end(), more.begin(), more.end());
            } else {
                elements.push_back(v);
            }
        }
        return newArray(std::move(elements));
    }
    if (name == "slice") {
        // With size 5, slice(-3) takes 2 to 5, and slice(3, 1) is empty because to never falls
        // below from.
        const std::size_t from = position(number(0, 0), size);
        const std::size_t to = std::max(from, position(number(1, static_cast<double>(size)), size));
        return newArray(std::vector<Value>(elements.begin() + static_cast<std::ptrdiff_t>(from),
                                           elements.begin() + static_cast<std::ptrdiff_t>(to)));
    }
    if (name == "splice") {
        const std::size_t from = position(number(0, 0), size);
        // The count defaults to everything after from; NaN or a negative count removes nothing,
        // and the cap at 1e9 keeps the conversion to size_t in range.
        const double count = number(1, static_cast<double>(size - from));
        const std::size_t n = std::isnan(count) || count < 0 ? 0 : std::min(size - from, static_cast<std::size_t>(std::min(count, 1e9)));
        const auto begin = elements.begin() + static_cast<std::ptrdiff_t>(from);
        std::vector<Value> removed(begin, begin + static_cast<std::ptrdiff_t>(n));
        elements.erase(begin, begin + static_cast<std::ptrdiff_t>(n));
        // With size 5, splice(1, 2, "a") removes elements 1 and 2, puts "a" at 1 and leaves length
        // 4.
        if (args.size() > 2) {
            elements.insert(elements.begin() + static_cast<std::ptrdiff_t>(from), args.begin() + 2, args.end());
        }
        replaceElements(array, std::move(elements));
        return newArray(std::move(removed));
    }
    if (name == "sort" || name == "sortOn") {
        const bool byField = name == "sortOn";
        const std::string field = byField && !args.empty() ? toString(args[0]) : std::string();
        const Value* comparator = !byField && !args.empty() && std::holds_alternative<FunctionRef>(args[0]) ? &args[0] : nullptr;
        // sortOn's first argument is the field, and sort's is a comparator only when it is a
        // function, so options sit at index 1 in those cases and at 0 otherwise: sort(16) sorts
        // numerically, sort(f, 2) descends.
        const std::size_t optionsAt = byField || comparator != nullptr ? 1 : 0;
        const int options = static_cast<int>(number(optionsAt, 0));
        step(size * 8);
        std::vector<Value> keys;
        for (const Value& v : elements) {
            // Each key is looked up once, before sorting, rather than on every comparison.
            keys.push_back(byField ? getMember(v, field) : v);
        }
        // Indices are sorted instead of values, so keys and elements stay paired.
        std::vector<std::size_t> order(size);
        for (std::size_t i = 0; i < size; ++i) {
            order[i] = i;
        }
        const auto less = [&](std::size_t a, std::size_t b) {
            if (comparator != nullptr) {
                return toNumber(call(std::get<FunctionRef>(*comparator), Undefined{}, {keys[a], keys[b]})) < 0;
            }
            if ((options & kNumeric) != 0) {
                return toNumber(keys[a]) < toNumber(keys[b]);
            }
            // The default order compares text, so [10, 9] stays [10, 9] because "10" is less than
            // "9".
            std::string x = toString(keys[a]);
            std::string y = toString(keys[b]);
            if ((options & kCaseInsensitive) != 0) {
                std::transform(x.begin(), x.end(), x.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
                std::transform(y.begin(), y.end(), y.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            }
            return x < y;
        };
        // A comparator a script wrote need not be consistent: a stable insertion keeps any
        // answer safe, where std::sort would not be.
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            // Descending swaps the arguments, so equal elements still keep their original order.
            return (options & kDescending) != 0 ? less(b, a) : less(a, b);
        });
        std::vector<Value> sorted;
        for (const std::size_t i : order) {
            sorted.push_back(elements[i]);
        }
        replaceElements(array, std::move(sorted));
        return array;
    }
    // Any other name gives undefined and leaves the array unchanged.
    return Undefined{};
}

// The first argument becomes this, or undefined when absent; call passes the remaining arguments
// as they are, while apply spreads its second argument's elements, at most kMaxScriptStack of
// them. Any other name gives nullopt.
std::optional<Value> Machine::callFunctionMethod(const FunctionRef& f, const std::string& name, const std::vector<Value>& args) {
    const Value self = args.empty() ? Value(Undefined{}) : args[0];
    if (name == "call") {
        return call(f, self, std::vector<Value>(args.size() > 1 ? args.begin() + 1 : args.end(), args.end()));
    }
    if (name == "apply") {
        return call(f, self, args.size() > 1 ? elementsOf(args[1], kMaxScriptStack) : std::vector<Value>{});
    }
    return std::nullopt;
}

}  // namespace lumigrab::player::avm1
