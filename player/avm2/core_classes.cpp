// The core classes scripts find without importing anything: Object, Class, Function, Array,
// String, Number, int, uint, Boolean, Math, the Error family, Namespace and the global
// functions, plus the frame clock's getTimer of flash.utils.
#include "bitmap_classes.h"
#include "loaded_abc.h"
#include "machine.h"
#include "natives.h"

#include "swf/utf8.h"


#include <algorithm>
#include <cstdio>
#include <functional>
#include <cmath>
#include <limits>

namespace lumigrab::player::avm2 {

namespace natives {

// Strings are kept as UTF-8; the language counts and indexes them in UTF-16 units.
std::u16string toUtf16(const std::string& s) {
    std::u16string out;
    for (char32_t cp : swf::decodeUtf8(s, swf::MalformedByte::Replacement)) {
        // Code points above U+FFFF become a surrogate pair: for U+1F600, cp - 0x10000 = 0xF600,
        // the high unit is 0xD800 + (0xF600 >> 10) = 0xD83D and the low unit is 0xDC00 + (0xF600 &
        // 0x3FF) = 0xDE00. Malformed UTF-8 bytes have already been replaced by the decoder, so
        // every code point here is valid to split.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xd800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xdc00 + (cp & 0x3ff)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

// The inverse of toUtf16, used to turn UTF-16 results of the string methods back into the
// machine's UTF-8 strings.
std::string toUtf8(std::u16string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        std::uint32_t cp = s[i];
        // A pair is joined only when a high unit (D800–DBFF) is directly followed by a low unit
        // (DC00–DFFF). For D83D DE00 this gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and i
        // skips the low unit.
        if (cp >= 0xd800 && cp < 0xdc00 && i + 1 < s.size() && s[i + 1] >= 0xdc00 && s[i + 1] < 0xe000) {
            cp = 0x10000 + ((cp - 0xd800) << 10) + (s[i + 1] - 0xdc00);
            ++i;
        }
        // A lone surrogate has no UTF-8 form.
        out += swf::encodeUtf8(cp >= 0xd800 && cp < 0xe000 ? char32_t{0xfffd} : static_cast<char32_t>(cp));
    }
    return out;
}

}  // namespace natives

namespace {

using natives::toUtf16;
using natives::toUtf8;

// Reading past the end yields a default-constructed Value, which the callers treat as undefined.
// This lets natives read optional parameters without checking the count first.
Value arg(std::span<const Value> args, std::size_t i) { return i < args.size() ? args[i] : Value(); }

Object* selfObject(Machine& vm, Value self, const char* what) {
    // Any non-object receiver raises a TypeError. The message names the method and the receiver's
    // description.
    if (!self.isObject()) vm.throwError("TypeError", std::string(what) + " called on " + vm.describe(self));
    return self.o;
}

bool isAscii(const std::string& s) {
    // Each byte below 0x80 is one character and one UTF-16 unit. stringLength uses this to skip
    // the UTF-16 conversion for plain ASCII text.
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// A position argument as the string methods clamp it: negative counts from the end when
// `fromEnd`, else from 0.
std::size_t clampIndex(double v, std::size_t size, bool fromEnd) {
    // The result always lies in [0, size]. NaN gives 0. With size 5: v = -2 gives 3 when fromEnd
    // and 0 otherwise; v = 9 gives 5; v = 2.7 truncates to 2 in the cast.
    if (std::isnan(v)) return 0;
    if (v < 0) v = fromEnd ? std::max(0.0, static_cast<double>(size) + v) : 0.0;
    return static_cast<std::size_t>(std::min(v, static_cast<double>(size)));
}

// The receiver is converted to text and then to UTF-16, so the string methods index and count in
// UTF-16 units rather than UTF-8 bytes.
std::u16string thisString(Machine& vm, Value self) { return toUtf16(vm.toString(self)); }

// Wraps a UTF-16 result as a machine string, with lone surrogates turned into U+FFFD by toUtf8.
Value ustr(Machine& vm, std::u16string_view s) { return vm.str(toUtf8(s)); }

// ---------------------------------------------------------------- Object

Value objectToString(Machine& vm, Value self, std::span<const Value>) {
    // A class object prints its full class name, as in "[class Array]". Any other value prints its
    // description, cut to the part after the last dot. A description a.b.C gives "[object C]".
    if (self.isObject() && self.o->kind == ObjectKind::Class) return vm.str("[class " + self.o->classData->name + "]");
    std::string name = vm.describe(self);
    if (const auto colon = name.rfind('.'); colon != std::string::npos) name = name.substr(colon + 1);
    return vm.str("[object " + name + "]");
}

// valueOf on a plain object hands back the receiver itself.
Value objectValueOf(Machine&, Value self, std::span<const Value>) { return self; }

// Primitives never own properties. This same function also serves propertyIsEnumerable, so both
// share one answer.
Value objectHasOwnProperty(Machine& vm, Value self, std::span<const Value> args) {
    if (!self.isObject()) return Value::boolean(false);
    Object* o = self.o;
    const Value key = arg(args, 0);
    // For arrays, a numeric key is answered by a range test against the element vector alone. An
    // element that holds undefined still counts.
    if (o->kind == ObjectKind::Array && key.isNumeric()) {
        const double i = key.asNumber();
        return Value::boolean(i >= 0 && i < static_cast<double>(o->elements.size()));
    }
    // The key is interned so that it can be looked up by pointer. It is first checked among the
    // object's dynamic properties, then among the public bindings of its traits.
    const std::string* name = vm.intern(vm.toString(key));
    if (o->propIndex.contains(name)) return Value::boolean(true);
    return Value::boolean(o->traits != nullptr && o->traits->bindings.contains(PropertyKey{vm.publicNs(), name}));
}

Value classPrototype(Machine&, Value self, std::span<const Value>) {
    // Used as the getter of Class instances' prototype. Any receiver that is not a class object
    // gets undefined.
    if (self.isObject() && self.o->kind == ObjectKind::Class) return Value::object(self.o->classData->prototype);
    return Value();
}

// ---------------------------------------------------------------- Function

Value functionCall(Machine& vm, Value self, std::span<const Value> args) {
    // The first argument becomes this and the rest are passed on. With no arguments, this is
    // undefined and the empty span is passed as is.
    return vm.call(self, arg(args, 0), args.empty() ? args : args.subspan(1));
}

Value functionApply(Machine& vm, Value self, std::span<const Value> args) {
    const Value list = arg(args, 1);
    std::vector<Value> values;
    // Only an object's element vector is read, so a non-object second argument calls with no
    // arguments. The elements are copied before the call, so a callee that grows or shrinks that
    // array cannot invalidate what it was given.
    if (list.isObject()) values = list.o->elements;
    return vm.call(self, arg(args, 0), values);
}

// ---------------------------------------------------------------- Array

Object* thisArray(Machine& vm, Value self) {
    Object* o = selfObject(vm, self, "an Array method");
    // Both the non-object case and an object of another kind throw a TypeError. Each Array native
    // can therefore use the element vector freely.
    if (o->kind != ObjectKind::Array) vm.throwError("TypeError", "an Array method called on " + vm.describe(self));
    return o;
}

Value arrayInit(Machine& vm, Value self, std::span<const Value> args) {
    Object* o = thisArray(vm, self);
    // Only a single numeric argument sets the length. new Array(3) gives three undefined elements
    // and new Array(3.5) throws a RangeError. new Array("3") and new Array(1, 2) take their
    // arguments as elements.
    if (args.size() == 1 && args[0].isNumeric()) {
        const double n = args[0].asNumber();
        if (n < 0 || n != std::trunc(n) || n > 4294967295.0) vm.throwError("RangeError", "array index is not a positive integer");
        // The full new size is charged to the machine before the vector grows.
        vm.charge(static_cast<std::size_t>(n) * sizeof(Value));
        o->elements.resize(static_cast<std::size_t>(n));
    } else {
        o->elements.assign(args.begin(), args.end());
    }
    return Value();
}

Value arrayCall(Machine& vm, Value, std::span<const Value> args) {
    // Calling Array(...) without new builds a fresh array and runs the same initialisation as the
    // constructor.
    Object* o = vm.newArray();
    arrayInit(vm, Value::object(o), args);
    return Value::object(o);
}

Value arrayLength(Machine& vm, Value self, std::span<const Value>) {
    return Value::number(static_cast<double>(thisArray(vm, self)->elements.size()));
}

Value arraySetLength(Machine& vm, Value self, std::span<const Value> args) {
    Object* o = thisArray(vm, self);
    // The new length goes through toUint32. Growing charges only the added slots: going from
    // length 2 to 5 charges 3 * sizeof(Value). Shrinking drops the tail elements.
    const std::uint32_t n = vm.toUint32(arg(args, 0));
    if (n > o->elements.size()) vm.charge((n - o->elements.size()) * sizeof(Value));
    o->elements.resize(n);
    return Value();
}

Value arrayPush(Machine& vm, Value self, std::span<const Value> args) {
    Object* o = thisArray(vm, self);
    // Returns the new length. Arguments are appended in order, so [a].push(b, c) gives [a, b, c].
    vm.charge(args.size() * sizeof(Value));
    o->elements.insert(o->elements.end(), args.begin(), args.end());
    return Value::number(static_cast<double>(o->elements.size()));
}

Value arrayPop(Machine& vm, Value self, std::span<const Value>) {
    Object* o = thisArray(vm, self);
    // An empty array yields undefined and stays empty.
    if (o->elements.empty()) return Value();
    const Value v = o->elements.back();
    o->elements.pop_back();
    return v;
}

Value arrayShift(Machine& vm, Value self, std::span<const Value>) {
    Object* o = thisArray(vm, self);
    if (o->elements.empty()) return Value();
    const Value v = o->elements.front();
    // Erasing the front moves every remaining element down by one.
    o->elements.erase(o->elements.begin());
    return v;
}

Value arrayUnshift(Machine& vm, Value self, std::span<const Value> args) {
    Object* o = thisArray(vm, self);
    vm.charge(args.size() * sizeof(Value));
    // The arguments keep their order at the front: [c].unshift(a, b) gives [a, b, c], and 3 is
    // returned.
    o->elements.insert(o->elements.begin(), args.begin(), args.end());
    return Value::number(static_cast<double>(o->elements.size()));
}

Value arrayJoin(Machine& vm, Value self, std::span<const Value> args) {
    Object* o = thisArray(vm, self);
    // An omitted or undefined separator means ",". Any other value is converted to text.
    const std::string sep = arg(args, 0).isUndefined() ? "," : vm.toString(args[0]);
    std::string out;
    for (std::size_t i = 0; i < o->elements.size(); ++i) {
        if (i != 0) out += sep;
        // Null and undefined elements contribute empty text, so [1, null, 2].join() gives "1,,2".
        if (!o->elements[i].isNullish()) out += vm.toString(o->elements[i]);
    }
    return vm.str(std::move(out));
}

Value arrayToString(Machine& vm, Value self, std::span<const Value>) { return arrayJoin(vm, self, {}); }

Value arraySlice(Machine& vm, Value self, std::span<const Value> args) {
    Object* o = thisArray(vm, self);
    const std::size_t size = o->elements.size();
    // Both ends count from the end when negative and are clamped to [0, size]. With 5 elements,
    // slice(-2) takes indices 3 and 4. A start at or past the end, such as slice(3, 1), gives an
    // empty array.
    const std::size_t from = clampIndex(arg(args, 0).isUndefined() ? 0 : vm.toNumber(args[0]), size, true);
    const std::size_t to = clampIndex(arg(args, 1).isUndefined() ? static_cast<double>(size) : vm.toNumber(args[1]), size, true);
    std::vector<Value> out;
    if (from < to) out.assign(o->elements.begin() + static_cast<std::ptrdiff_t>(from), o->elements.begin() + static_cast<std::ptrdiff_t>(to));
    return Value::object(vm.newArray(std::move(out)));
}

Value arraySplice(Machine& vm, Value self, std::span<const Value> args) {
    Object* o = thisArray(vm, self);
    const std::size_t size = o->elements.size();
    const std::size_t from = clampIndex(vm.toNumber(arg(args, 0)), size, true);
    // Without a count, everything from the start position to the end is removed. A negative count
    // clamps to 0, and the count is capped at size - from. from is at most size, so that
    // subtraction cannot wrap.
    const std::size_t count = args.size() < 2 ? size - from : std::min(size - from, clampIndex(vm.toNumber(args[1]), size, false));
    const auto first = o->elements.begin() + static_cast<std::ptrdiff_t>(from);
    std::vector<Value> removed(first, first + static_cast<std::ptrdiff_t>(count));
    o->elements.erase(first, first + static_cast<std::ptrdiff_t>(count));
    // Inserted values go where the removed run began. [a, b, c, d].splice(1, 2, x) leaves [a, x,
    // d] and returns [b, c].
    if (args.size() > 2) o->elements.insert(o->elements.begin() + static_cast<std::ptrdiff_t>(from), args.begin() + 2, args.end());
    return Value::object(vm.newArray(std::move(removed)));
}

// removeAt(index) and insertAt(index, element): an index below 0 counts from the end.
Value arrayRemoveAt(Machine& vm, Value self, std::span<const Value> args) {
    Object* o = thisArray(vm, self);
    // A position at or past the end returns undefined and changes nothing. With 3 elements,
    // removeAt(-1) removes index 2.
    const std::size_t at = clampIndex(vm.toNumber(arg(args, 0)), o->elements.size(), true);
    if (at >= o->elements.size()) return Value();
    const Value removed = o->elements[at];
    o->elements.erase(o->elements.begin() + static_cast<std::ptrdiff_t>(at));
    return removed;
}

Value arrayInsertAt(Machine& vm, Value self, std::span<const Value> args) {
    Object* o = thisArray(vm, self);
    // The clamped position may equal the size, which appends. With 3 elements, insertAt(-1, x)
    // puts x before the last element.
    const std::size_t at = clampIndex(vm.toNumber(arg(args, 0)), o->elements.size(), true);
    o->elements.insert(o->elements.begin() + static_cast<std::ptrdiff_t>(at), arg(args, 1));
    return Value();
}

Value arrayConcat(Machine& vm, Value self, std::span<const Value> args) {
    // Works on a copy, so the receiver is left unchanged. Array arguments are flattened one level
    // and any other value is appended as a single element.
    std::vector<Value> out = thisArray(vm, self)->elements;
    for (const Value& v : args) {
        if (v.isObject() && v.o->kind == ObjectKind::Array) out.insert(out.end(), v.o->elements.begin(), v.o->elements.end());
        else out.push_back(v);
    }
    return Value::object(vm.newArray(std::move(out)));
}

Value arrayReverse(Machine& vm, Value self, std::span<const Value>) {
    Object* o = thisArray(vm, self);
    // Reverses in place and returns the same array, not a copy.
    std::reverse(o->elements.begin(), o->elements.end());
    return self;
}

Value arrayIndexOf(Machine& vm, Value self, std::span<const Value> args) {
    Object* o = thisArray(vm, self);
    // The optional start index counts from the end when negative. Matching uses strict equality,
    // so 1 does not match "1".
    const std::size_t from = clampIndex(args.size() > 1 ? vm.toNumber(args[1]) : 0, o->elements.size(), true);
    for (std::size_t i = from; i < o->elements.size(); ++i) {
        if (Machine::strictEquals(o->elements[i], arg(args, 0))) return Value::integer(static_cast<std::int32_t>(i));
    }
    return Value::integer(-1);
}

Value arrayLastIndexOf(Machine& vm, Value self, std::span<const Value> args) {
    Object* o = thisArray(vm, self);
    // Any second argument is ignored and the whole array is scanned backwards. i runs one above
    // the index examined so the unsigned counter stops at zero instead of wrapping.
    for (std::size_t i = o->elements.size(); i > 0; --i) {
        if (Machine::strictEquals(o->elements[i - 1], arg(args, 0))) return Value::integer(static_cast<std::int32_t>(i - 1));
    }
    return Value::integer(-1);
}

// Options of sort and sortOn.
constexpr std::uint32_t kCaseInsensitive = 1, kDescending = 2, kUniqueSort = 4, kReturnIndexedArray = 8, kNumeric = 16;

// Sorts a permutation of indices rather than the elements. This lets RETURNINDEXEDARRAY report
// original positions and leaves the array untouched when the unique check fails. std::stable_sort
// keeps elements that compare equal in their original order.
Value sortElements(Machine& vm, Value self, Object* o, const std::function<int(const Value&, const Value&)>& compare,
                   std::uint32_t options) {
    std::vector<std::size_t> order(o->elements.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const int c = compare(o->elements[a], o->elements[b]);
        // DESCENDING turns the test around for the whole comparison. Elements with c == 0 still
        // keep their order.
        return (options & kDescending) != 0 ? c > 0 : c < 0;
    });
    if ((options & kUniqueSort) != 0) {
        for (std::size_t i = 1; i < order.size(); ++i) {
            // With UNIQUESORT, any two neighbours that compare equal after sorting end the call
            // with 0. Because only the index vector was sorted, the array keeps its previous
            // order.
            if (compare(o->elements[order[i - 1]], o->elements[order[i]]) == 0) return Value::integer(0);
        }
    }
    if ((options & kReturnIndexedArray) != 0) {
        std::vector<Value> indexes;
        // For ["b", "a", "c"] this returns [1, 0, 2] and does not reorder the receiver.
        for (const auto i : order) indexes.push_back(Value::integer(static_cast<std::int32_t>(i)));
        return Value::object(vm.newArray(std::move(indexes)));
    }
    std::vector<Value> sorted;
    for (const auto i : order) sorted.push_back(o->elements[i]);
    // The reordered copy replaces the element vector only on this path. Sorting returns the
    // receiver itself.
    o->elements = std::move(sorted);
    return self;
}

int compareValues(Machine& vm, const Value& a, const Value& b, std::uint32_t options) {
    // undefined counts as greater than every other value, so an ascending sort puts undefined
    // elements last.
    if (a.isUndefined() || b.isUndefined()) return a.isUndefined() == b.isUndefined() ? 0 : (a.isUndefined() ? 1 : -1);
    if ((options & kNumeric) != 0) {
        const double x = vm.toNumber(a);
        const double y = vm.toNumber(b);
        // NUMERIC compares converted numbers, which puts 9 before 10. A NaN is neither less nor
        // greater than anything, so it compares equal to every value.
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    std::string x = vm.toString(a);
    std::string y = vm.toString(b);
    if ((options & kCaseInsensitive) != 0) {
        // std::tolower is applied to each byte. In the default C locale only ASCII letters change.
        for (auto& c : x) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (auto& c : y) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // Without NUMERIC, comparison is by UTF-8 bytes, so "10" sorts before "9" and "B" before "a"
    // unless CASEINSENSITIVE is set.
    return x.compare(y) < 0 ? -1 : (x == y ? 0 : 1);
}

Value arraySort(Machine& vm, Value self, std::span<const Value> args) {
    Object* o = thisArray(vm, self);
    const Value first = arg(args, 0);
    // A function argument is the comparator, and only the sign of its result counts. It is called
    // with this set to null. The options then come from the second argument.
    if (first.isObject() && first.o->kind == ObjectKind::Function) {
        const std::uint32_t options = vm.toUint32(arg(args, 1));
        return sortElements(vm, self, o, [&](const Value& a, const Value& b) {
            const Value pair[2] = {a, b};
            const double r = vm.toNumber(vm.call(first, Value::null(), pair));
            return r < 0 ? -1 : (r > 0 ? 1 : 0);
        }, options);
    }
    // Otherwise the first argument is the option bits. sort(Array.NUMERIC | Array.DESCENDING)
    // passes 18.
    const std::uint32_t options = first.isUndefined() ? 0 : vm.toUint32(first);
    return sortElements(vm, self, o, [&](const Value& a, const Value& b) { return compareValues(vm, a, b, options); }, options);
}

Value arraySortOn(Machine& vm, Value self, std::span<const Value> args) {
    Object* o = thisArray(vm, self);
    std::vector<const std::string*> fields;
    std::vector<std::uint32_t> fieldOptions;
    const Value names = arg(args, 0);
    const Value options = arg(args, 1);
    // An array of names may come with a parallel array of options. Otherwise a single numeric
    // options value applies to every field. Fields without an entry get 0.
    if (names.isObject() && names.o->kind == ObjectKind::Array) {
        for (std::size_t i = 0; i < names.o->elements.size(); ++i) {
            fields.push_back(vm.intern(vm.toString(names.o->elements[i])));
            fieldOptions.push_back(options.isObject() && options.o->kind == ObjectKind::Array && i < options.o->elements.size()
                                       ? vm.toUint32(options.o->elements[i])
                                       : (options.isNumeric() ? vm.toUint32(options) : 0));
        }
    } else {
        fields.push_back(vm.intern(vm.toString(names)));
        fieldOptions.push_back(options.isNumeric() ? vm.toUint32(options) : 0);
    }
    // The first field's options also decide DESCENDING, UNIQUESORT and RETURNINDEXEDARRAY for the
    // whole sort. An empty name array leaves the order unchanged, because every pair then compares
    // equal.
    const std::uint32_t overall = fieldOptions.empty() ? 0 : fieldOptions[0];
    return sortElements(vm, self, o, [&](const Value& a, const Value& b) {
        for (std::size_t i = 0; i < fields.size(); ++i) {
            // Non-object elements read as undefined for every field, so they sort after objects.
            const Value x = a.isObject() ? vm.getProperty(a, vm.publicNs(), fields[i]) : Value();
            const Value y = b.isObject() ? vm.getProperty(b, vm.publicNs(), fields[i]) : Value();
            int c = compareValues(vm, x, y, fieldOptions[i]);
            // sortElements flips the whole comparison only by the first field's DESCENDING bit. A
            // later field with DESCENDING set negates its own result here, so sortOn(["a", "b"],
            // [0, DESCENDING]) orders b downward within equal a.
            if (i > 0 && (fieldOptions[i] & kDescending) != 0) c = -c;
            if (c != 0) return c;
        }
        return 0;
    }, overall);
}

// forEach, map, filter, some and every share their walk.
template <int Mode>
Value arrayIterate(Machine& vm, Value self, std::span<const Value> args) {
    // Mode 0 is forEach, 1 map, 2 filter, 3 some and 4 every, as installCoreClasses binds them.
    Object* o = thisArray(vm, self);
    const Value callback = arg(args, 0);
    const Value thisArg = arg(args, 1);
    std::vector<Value> out;
    // The size is read again on each pass. A callback that pushes or removes elements therefore
    // changes how far the walk goes.
    for (std::size_t i = 0; i < o->elements.size(); ++i) {
        const Value item = o->elements[i];
        // Each callback receives the element, its index and the array, with the given thisArg as
        // this.
        const Value params[3] = {item, Value::integer(static_cast<std::int32_t>(i)), self};
        const Value r = vm.call(callback, thisArg, params);
        if constexpr (Mode == 1) out.push_back(r);
        if constexpr (Mode == 2) {
            if (toBoolean(r)) out.push_back(item);
        }
        if constexpr (Mode == 3) {
            if (toBoolean(r)) return Value::boolean(true);
        }
        if constexpr (Mode == 4) {
            if (!toBoolean(r)) return Value::boolean(false);
        }
    }
    // On an empty array, map and filter return a new empty array, some returns false, every
    // returns true and forEach returns undefined.
    if constexpr (Mode == 1 || Mode == 2) return Value::object(vm.newArray(std::move(out)));
    if constexpr (Mode == 3) return Value::boolean(false);
    if constexpr (Mode == 4) return Value::boolean(true);
    return Value();
}

// ---------------------------------------------------------------- String

Value stringConvert(Machine& vm, Value, std::span<const Value> args) {
    // Serves both String(x) and new String(x), so construction also yields a primitive string.
    // String() gives "", and a string argument is returned without conversion.
    return args.empty() ? vm.str("") : (args[0].isString() ? args[0] : vm.str(vm.toString(args[0])));
}

Value stringLength(Machine& vm, Value self, std::span<const Value>) {
    const std::string s = vm.toString(self);
    // Counts UTF-16 units, so a character above U+FFFF has length 2.
    return Value::integer(static_cast<std::int32_t>(isAscii(s) ? s.size() : toUtf16(s).size()));
}

Value stringCharAt(Machine& vm, Value self, std::span<const Value> args) {
    const auto s = thisString(vm, self);
    const double i = args.empty() ? 0 : vm.toNumber(args[0]);
    // The negated test also rejects NaN. An index of 2.9 is truncated to 2. A lone half of a
    // surrogate pair becomes U+FFFD in the returned string.
    if (!(i >= 0 && i < static_cast<double>(s.size()))) return vm.str("");
    return ustr(vm, s.substr(static_cast<std::size_t>(i), 1));
}

Value stringCharCodeAt(Machine& vm, Value self, std::span<const Value> args) {
    const auto s = thisString(vm, self);
    const double i = args.empty() ? 0 : vm.toNumber(args[0]);
    // Out-of-range and NaN positions give NaN. Otherwise the result is the UTF-16 unit, from 0 to
    // 65535.
    if (!(i >= 0 && i < static_cast<double>(s.size()))) return Value::number(std::numeric_limits<double>::quiet_NaN());
    return Value::integer(s[static_cast<std::size_t>(i)]);
}

Value stringIndexOf(Machine& vm, Value self, std::span<const Value> args) {
    const auto s = thisString(vm, self);
    const auto needle = toUtf16(vm.toString(arg(args, 0)));
    // A negative start clamps to 0 instead of counting from the end. An empty needle is found at
    // the start position.
    const std::size_t from = clampIndex(args.size() > 1 ? vm.toNumber(args[1]) : 0, s.size(), false);
    const auto at = s.find(needle, from);
    return Value::integer(at == std::u16string::npos ? -1 : static_cast<std::int32_t>(at));
}

Value stringLastIndexOf(Machine& vm, Value self, std::span<const Value> args) {
    const auto s = thisString(vm, self);
    const auto needle = toUtf16(vm.toString(arg(args, 0)));
    // The position is the last start considered. Without it, the whole string is searched.
    const std::size_t from = args.size() > 1 ? clampIndex(vm.toNumber(args[1]), s.size(), false) : s.size();
    const auto at = s.rfind(needle, from);
    return Value::integer(at == std::u16string::npos ? -1 : static_cast<std::int32_t>(at));
}

Value stringSubstr(Machine& vm, Value self, std::span<const Value> args) {
    const auto s = thisString(vm, self);
    const std::size_t from = clampIndex(args.empty() ? 0 : vm.toNumber(args[0]), s.size(), true);
    // An omitted or undefined length means the rest of the string. The count is then clamped to
    // what remains after the start, and a negative length gives an empty string.
    // "hello".substr(-3, 2) starts at 2 and gives "ll".
    const double length = args.size() > 1 && !args[1].isUndefined() ? vm.toNumber(args[1]) : static_cast<double>(s.size());
    const std::size_t count = clampIndex(length, s.size() - from, false);
    return ustr(vm, std::u16string_view(s).substr(from, count));
}

Value stringSubstring(Machine& vm, Value self, std::span<const Value> args) {
    const auto s = thisString(vm, self);
    std::size_t a = clampIndex(args.empty() ? 0 : vm.toNumber(args[0]), s.size(), false);
    std::size_t b = args.size() > 1 && !args[1].isUndefined() ? clampIndex(vm.toNumber(args[1]), s.size(), false) : s.size();
    // Negative values clamp to 0 and the bounds are put in order, so substring(4, 1) equals
    // substring(1, 4).
    if (a > b) std::swap(a, b);
    return ustr(vm, std::u16string_view(s).substr(a, b - a));
}

Value stringSlice(Machine& vm, Value self, std::span<const Value> args) {
    const auto s = thisString(vm, self);
    const std::size_t a = clampIndex(args.empty() ? 0 : vm.toNumber(args[0]), s.size(), true);
    const std::size_t b = args.size() > 1 && !args[1].isUndefined() ? clampIndex(vm.toNumber(args[1]), s.size(), true) : s.size();
    // Negative bounds count from the end and are never swapped. "hello".slice(-3, -1) takes 2 to
    // 4, giving "ll", while slice(3, 1) gives "".
    return ustr(vm, a < b ? std::u16string_view(s).substr(a, b - a) : std::u16string_view());
}

Value splitByString(Machine& vm, Value self, std::span<const Value> args) {
    const auto s = thisString(vm, self);
    std::vector<Value> parts;
    const Value sepValue = arg(args, 0);
    // An undefined separator yields a one-element array holding the whole string.
    if (sepValue.isUndefined()) {
        parts.push_back(ustr(vm, s));
    } else {
        const auto sep = toUtf16(vm.toString(sepValue));
        if (sep.empty()) {
            // An empty separator splits into single UTF-16 units, so a character above U+FFFF
            // becomes two elements.
            for (std::size_t i = 0; i < s.size(); ++i) parts.push_back(ustr(vm, s.substr(i, 1)));
        } else {
            std::size_t from = 0;
            while (true) {
                const auto at = s.find(sep, from);
                // The loop pushes one piece per separator plus the final remainder. Leading,
                // trailing and adjacent separators give empty pieces: "a,,b," splits on "," into
                // ["a", "", "b", ""].
                parts.push_back(ustr(vm, s.substr(from, at == std::u16string::npos ? std::u16string::npos : at - from)));
                if (at == std::u16string::npos) break;
                from = at + sep.size();
            }
        }
    }
    // The limit is applied after the full split by cutting the array down to that many pieces.
    if (args.size() > 1 && !args[1].isUndefined()) parts.resize(std::min<std::size_t>(parts.size(), vm.toUint32(args[1])));
    return Value::object(vm.newArray(std::move(parts)));
}

Value stringToUpper(Machine& vm, Value self, std::span<const Value>) {
    std::string s = vm.toString(self);
    // std::toupper is applied byte by byte. In the default C locale only ASCII letters change and
    // multi-byte UTF-8 sequences pass through.
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return vm.str(std::move(s));
}

Value stringToLower(Machine& vm, Value self, std::span<const Value>) {
    std::string s = vm.toString(self);
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return vm.str(std::move(s));
}

Value stringConcat(Machine& vm, Value self, std::span<const Value> args) {
    std::string s = vm.toString(self);
    // The receiver's text is followed by each argument's text in order.
    for (const Value& v : args) s += vm.toString(v);
    return vm.str(std::move(s));
}

Value replaceString(Machine& vm, Value self, std::span<const Value> args) {
    std::string s = vm.toString(self);
    const std::string pattern = vm.toString(arg(args, 0));
    // Only the first occurrence is replaced, and the pattern is matched as literal text. An empty
    // pattern matches at 0, which inserts the replacement at the front. "aXbX".replace("X", "-")
    // gives "a-bX".
    const auto at = s.find(pattern);
    if (at == std::string::npos) return vm.str(std::move(s));
    const Value with = arg(args, 1);
    std::string replacement;
    if (with.isObject() && with.o->kind == ObjectKind::Function) {
        // A function replacement is called with this set to null. It receives the matched text,
        // the match position counted in UTF-8 bytes, and the original string.
        const Value params[3] = {vm.str(pattern), Value::integer(static_cast<std::int32_t>(at)), self};
        replacement = vm.toString(vm.call(with, Value::null(), params));
    } else {
        replacement = vm.toString(with);
    }
    s.replace(at, pattern.size(), replacement);
    return vm.str(std::move(s));
}

Value stringFromCharCode(Machine& vm, Value, std::span<const Value> args) {
    std::u16string s;
    // Only the low 16 bits of each code are kept, so 65601 gives 65, "A". A high and a low
    // surrogate passed one after the other join into a single character in toUtf8.
    for (const Value& v : args) s.push_back(static_cast<char16_t>(vm.toUint32(v) & 0xffff));
    return ustr(vm, s);
}

Value stringToString(Machine& vm, Value self, std::span<const Value>) {
    // Serves toString and valueOf on String. A string receiver is returned as is; anything else is
    // converted.
    return self.isString() ? self : vm.str(vm.toString(self));
}

// ---------------------------------------------------------------- Number, int, uint, Boolean

Value numberConvert(Machine& vm, Value, std::span<const Value> args) {
    // Number() with no argument gives 0.
    return Value::number(args.empty() ? 0 : vm.toNumber(args[0]));
}
Value intConvert(Machine& vm, Value, std::span<const Value> args) {
    return Value::integer(args.empty() ? 0 : vm.toInt32(args[0]));
}
Value uintConvert(Machine& vm, Value, std::span<const Value> args) {
    // uint results are stored as numbers, because values up to 4294967295 do not fit an int32
    // integer.
    return Value::number(args.empty() ? 0 : vm.toUint32(args[0]));
}
Value booleanConvert(Machine&, Value, std::span<const Value> args) {
    // Boolean() with no argument is false.
    return Value::boolean(!args.empty() && toBoolean(args[0]));
}

Value numberToStringMethod(Machine& vm, Value self, std::span<const Value> args) {
    // An omitted or undefined radix means 10. Any radix outside 2 to 36 throws a RangeError.
    const int radix = args.empty() || args[0].isUndefined() ? 10 : vm.toInt32(args[0]);
    if (radix < 2 || radix > 36) vm.throwError("RangeError", "radix " + std::to_string(radix) + " out of range");
    return vm.str(numberToString(vm.toNumber(self), radix));
}

Value numberToFixed(Machine& vm, Value self, std::span<const Value> args) {
    const int digits = args.empty() ? 0 : vm.toInt32(args[0]);
    if (digits < 0 || digits > 20) vm.throwError("RangeError", "precision out of range");
    const double v = vm.toNumber(self);
    // Infinity, NaN and magnitudes of 1e21 or more fall back to the plain conversion. Below that
    // bound, 22 integer digits, a sign, a point and 20 decimals fit the 64-byte buffer.
    // (3.14159).toFixed(2) gives "3.14".
    if (!std::isfinite(v) || std::abs(v) >= 1e21) return vm.str(numberToString(v));
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", digits, v);
    return vm.str(buf);
}

Value numberToExponential(Machine& vm, Value self, std::span<const Value> args) {
    // An omitted or undefined argument means 6 digits after the point. The accepted range is 0 to
    // 20.
    const int digits = args.empty() || args[0].isUndefined() ? 6 : vm.toInt32(args[0]);
    if (digits < 0 || digits > 20) vm.throwError("RangeError", "precision out of range");
    const double v = vm.toNumber(self);
    if (!std::isfinite(v)) return vm.str(numberToString(v));
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*e", digits, v);
    // "1.5e+02" is written "1.5e+2".
    std::string out = buf;
    const auto e = out.find('e');
    // The exponent's digits start two places after 'e', past the sign. Zeros are removed while
    // another digit follows, so "1e+00" becomes "1e+0".
    std::size_t zeros = e + 2;
    while (zeros + 1 < out.size() && out[zeros] == '0') out.erase(zeros, 1);
    return vm.str(out);
}

Value numberToPrecision(Machine& vm, Value self, std::span<const Value> args) {
    // Without an argument this is the ordinary number-to-text conversion.
    if (args.empty() || args[0].isUndefined()) return vm.str(vm.toString(self));
    const int digits = vm.toInt32(args[0]);
    if (digits < 1 || digits > 21) vm.throwError("RangeError", "precision out of range");
    const double v = vm.toNumber(self);
    if (!std::isfinite(v)) return vm.str(numberToString(v));
    // exponent is the decimal order of magnitude: 0 for zero, 2 for 123.456, -3 for 0.001.
    const int exponent = v == 0 ? 0 : static_cast<int>(std::floor(std::log10(std::abs(v))));
    // Exponential form is used when the exponent is below -6 or not smaller than the digit count.
    // 12345 with 2 digits has exponent 4, so it becomes toExponential(1), which is "1.2e+4".
    if (exponent < -6 || exponent >= digits) {
        const Value d = Value::integer(digits - 1);
        return numberToExponential(vm, self, std::span(&d, 1));
    }
    char buf[64];
    // Fixed form keeps digits - 1 - exponent decimals. 123.456 with 4 digits has exponent 2, so it
    // gets one decimal: "123.5".
    std::snprintf(buf, sizeof buf, "%.*f", std::max(0, digits - 1 - exponent), v);
    return vm.str(buf);
}

Value primitiveValueOf(Machine&, Value self, std::span<const Value>) {
    // A wrapper object hands back the primitive it stores, and a primitive receiver is returned
    // itself.
    if (self.isObject()) return self.o->primitive;
    return self;
}


// ---------------------------------------------------------------- Math

template <double (*F)(double)>
Value mathUnary(Machine& vm, Value, std::span<const Value> args) {
    // A missing argument is converted as undefined.
    return Value::number(F(vm.toNumber(arg(args, 0))));
}

// Halves always round up toward +Infinity: 2.5 gives 3 and -2.5 gives -2.
double roundHalfUp(double v) { return std::floor(v + 0.5); }

Value mathAtan2(Machine& vm, Value, std::span<const Value> args) {
    return Value::number(std::atan2(vm.toNumber(arg(args, 0)), vm.toNumber(arg(args, 1))));
}

Value mathPow(Machine& vm, Value, std::span<const Value> args) {
    return Value::number(std::pow(vm.toNumber(arg(args, 0)), vm.toNumber(arg(args, 1))));
}

Value mathMax(Machine& vm, Value, std::span<const Value> args) {
    // With no arguments the result is -Infinity. The first NaN ends the scan, so later arguments
    // are not converted.
    double r = -std::numeric_limits<double>::infinity();
    for (const Value& v : args) {
        const double x = vm.toNumber(v);
        if (std::isnan(x)) return Value::number(x);
        r = std::max(r, x);
    }
    return Value::number(r);
}

Value mathMin(Machine& vm, Value, std::span<const Value> args) {
    // Mirrors mathMax: no arguments gives +Infinity and any NaN gives NaN at once.
    double r = std::numeric_limits<double>::infinity();
    for (const Value& v : args) {
        const double x = vm.toNumber(v);
        if (std::isnan(x)) return Value::number(x);
        r = std::min(r, x);
    }
    return Value::number(r);
}

Value mathRandom(Machine& vm, Value, std::span<const Value>) {
    std::uint32_t x = vm.randomState;
    // A xorshift step with shifts 13, 17 and 5 on the 32-bit state kept in the machine. Each call
    // advances the shared state.
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    vm.randomState = x;
    // Dividing by 2^32 maps the state into [0, 1). The largest state, 4294967295, stays below 1.
    return Value::number(static_cast<double>(x) / 4294967296.0);
}

// ---------------------------------------------------------------- Error

Value errorInit(Machine& vm, Value self, std::span<const Value> args) {
    // A call with a non-object receiver does nothing.
    if (!self.isObject()) return Value();
    // The message is stored only when a first argument is given and is not undefined. Otherwise
    // the default empty message of the slot stays.
    if (!args.empty() && !args[0].isUndefined()) vm.setPublic(self, "message", vm.str(vm.toString(args[0])));
    // The second argument is stored as an integer primitive, which the errorID getter returns.
    if (args.size() > 1) self.o->primitive = Value::integer(vm.toInt32(args[1]));
    // The trace text is kept in native only when the machine supplies one. errorStackTrace reads
    // it back from there.
    if (auto trace = vm.stackTrace()) self.o->native = std::make_shared<const std::string>(std::move(*trace));
    return Value();
}

// The error's text and the methods that were running when it was made; null when the movie
// carries no debug information, as release players answer.
Value errorStackTrace(Machine& vm, Value self, std::span<const Value>) {
    // The result is toString's "Name: message" followed by the stored trace text.
    if (!self.isObject() || !self.o->native) return Value::null();
    return vm.str(vm.toString(self) + *static_cast<const std::string*>(self.o->native.get()));
}

Value errorToString(Machine& vm, Value self, std::span<const Value>) {
    const std::string name = vm.toString(vm.getPublic(self, "name"));
    const std::string message = vm.toString(vm.getPublic(self, "message"));
    // An empty message prints the name alone. Otherwise the result looks like "RangeError: bad
    // index".
    return vm.str(message.empty() ? name : name + ": " + message);
}

Value errorId(Machine&, Value self, std::span<const Value>) {
    // Errors created without an ID argument report 0.
    return self.isObject() && self.o->primitive.type == Type::Int ? self.o->primitive : Value::integer(0);
}

// ---------------------------------------------------------------- global functions

Value globalTrace(Machine& vm, Value, std::span<const Value> args) {
    std::string line;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // Arguments are converted one by one and joined by single spaces: trace(1, "a") prints "1
        // a".
        if (i != 0) line += ' ';
        line += vm.toString(args[i]);
    }
    vm.trace(std::move(line));
    return Value();
}

Value globalIsNaN(Machine& vm, Value, std::span<const Value> args) {
    return Value::boolean(std::isnan(vm.toNumber(arg(args, 0))));
}

Value globalIsFinite(Machine& vm, Value, std::span<const Value> args) {
    return Value::boolean(std::isfinite(vm.toNumber(arg(args, 0))));
}

Value globalParseInt(Machine& vm, Value, std::span<const Value> args) {
    std::string s = vm.toString(arg(args, 0));
    // Leading whitespace is skipped. A string of only whitespace, or an empty one, gives NaN.
    std::size_t i = s.find_first_not_of(" \t\n\r\f\v");
    if (i == std::string::npos) return Value::number(std::numeric_limits<double>::quiet_NaN());
    bool negative = false;
    if (s[i] == '+' || s[i] == '-') negative = s[i++] == '-';
    int radix = args.size() > 1 ? vm.toInt32(args[1]) : 0;
    // A 0x or 0X prefix is accepted only when the radix is omitted, 0 or 16. "  -0x1F" parses as
    // -31.
    if ((radix == 0 || radix == 16) && s.compare(i, 2, "0x") == 0 ) { radix = 16; i += 2; }
    else if ((radix == 0 || radix == 16) && s.compare(i, 2, "0X") == 0) { radix = 16; i += 2; }
    // Without a prefix, radix 0 means decimal, so a leading 0 does not select octal.
    if (radix == 0) radix = 10;
    if (radix < 2 || radix > 36) return Value::number(std::numeric_limits<double>::quiet_NaN());
    double v = 0;
    bool any = false;
    for (; i < s.size(); ++i) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(s[i])));
        // 99 is larger than any allowed radix. It ends the scan on any character that is not a
        // letter or a digit.
        const int d = c >= '0' && c <= '9' ? c - '0' : (c >= 'a' && c <= 'z' ? c - 'a' + 10 : 99);
        // Parsing stops at the first character that is not a digit in the radix: "12px" gives 12
        // and parseInt("z", 36) gives 35.
        if (d >= radix) break;
        v = v * radix + d;
        any = true;
    }
    // No digit at all, as in "px" or a bare "0x", gives NaN. The digits accumulate in a double, so
    // exactness is lost beyond 2^53.
    if (!any) return Value::number(std::numeric_limits<double>::quiet_NaN());
    return Value::number(negative ? -v : v);
}

Value globalParseFloat(Machine& vm, Value, std::span<const Value> args) {
    const std::string s = vm.toString(arg(args, 0));
    std::size_t i = s.find_first_not_of(" \t\n\r\f\v");
    if (i == std::string::npos) return Value::number(std::numeric_limits<double>::quiet_NaN());
    // The longest prefix that reads as a number.
    std::size_t end = i;
    if (end < s.size() && (s[end] == '+' || s[end] == '-')) ++end;
    // An optional sign followed by "Infinity" is converted, sign included, by stringToNumber.
    if (s.compare(end, 8, "Infinity") == 0) return Value::number(stringToNumber(s.substr(i, end + 8 - i)));
    bool dot = false, digits = false;
    // Digits are read with at most one point. "-.5abc" stops before "abc" and "." alone has no
    // digit, which gives NaN.
    while (end < s.size() && (std::isdigit(static_cast<unsigned char>(s[end])) || (s[end] == '.' && !dot))) {
        dot = dot || s[end] == '.';
        digits = digits || s[end] != '.';
        ++end;
    }
    if (!digits) return Value::number(std::numeric_limits<double>::quiet_NaN());
    // An exponent is included only when at least one digit follows the e and its optional sign.
    // "3.5e+x" parses as 3.5.
    if (end < s.size() && (s[end] == 'e' || s[end] == 'E')) {
        std::size_t e = end + 1;
        if (e < s.size() && (s[e] == '+' || s[e] == '-')) ++e;
        if (e < s.size() && std::isdigit(static_cast<unsigned char>(s[e]))) {
            while (e < s.size() && std::isdigit(static_cast<unsigned char>(s[e]))) ++e;
            end = e;
        }
    }
    return Value::number(stringToNumber(s.substr(i, end - i)));
}

Value globalGetTimer(Machine& vm, Value, std::span<const Value>) {
    // Returns the frame clock in whole milliseconds, rounded down.
    return Value::number(std::floor(vm.clockMs));
}

Value globalQualifiedClassName(Machine& vm, Value, std::span<const Value> args) {
    const Value v = arg(args, 0);
    // A class object reports its class name. Any other value reports its description.
    std::string name = v.isObject() && v.o->kind == ObjectKind::Class ? v.o->classData->name : vm.describe(v);
    // The last dot becomes "::": "flash.errors.IOError" gives "flash.errors::IOError", and an
    // undotted name is unchanged.
    if (const auto dot = name.rfind('.'); dot != std::string::npos) name = name.substr(0, dot) + "::" + name.substr(dot + 1);
    return vm.str(name);
}

Value globalDefinitionByName(Machine& vm, Value, std::span<const Value> args) {
    const std::string name = vm.toString(arg(args, 0));
    const Value v = vm.definition(name);
    // A name that resolves to undefined throws a ReferenceError rather than returning undefined.
    if (v.isUndefined()) vm.throwError("ReferenceError", "variable " + name + " is not defined");
    return v;
}

}  // namespace

namespace natives {

// Named entry points outside the unnamed namespace for String's replace and split.
// installCoreClasses binds String's methods through them.
Value stringReplaceByString(Machine& vm, Value self, std::span<const Value> args) { return replaceString(vm, self, args); }
Value stringSplitByString(Machine& vm, Value self, std::span<const Value> args) { return splitByString(vm, self, args); }

}  // namespace natives

// Each class gets its record in classes_, a class object and a prototype. The name is registered
// in builtinClasses_ and as a global.
Class* Machine::defineClass(std::string name, Class* base, NativeFn init) {
    Class& c = classes_.emplace_back();
    c.name = std::move(name);
    c.base = base;
    c.sealed = false;
    if (base != nullptr) {
        // A subclass starts from a copy of its base's instance traits and instance kind. Error
        // subclasses thereby inherit Error's message and name slots.
        c.instanceTraits = base->instanceTraits;
        c.instanceKind = base->instanceKind;
    }
    c.init.native = init;
    c.scope = std::make_shared<std::vector<ScopeEntry>>();
    Object* co = newObject(&c.classTraits);
    co->kind = ObjectKind::Class;
    co->classData = &c;
    co->cls = classClass_;
    // classClass_ is still null while Object and Class themselves are being defined.
    // installCoreClasses sets cls and proto on those first three afterwards.
    co->proto = classClass_ != nullptr ? classClass_->prototype : nullptr;
    // Class objects take new properties (Date.now = ..., as some compilers' start-up code does).
    co->dynamic = true;
    c.object = co;
    c.prototype = newObject(static_cast<const Traits*>(nullptr));
    // The prototype chain follows the class chain. Classes without a base end their chain with a
    // null proto.
    c.prototype->proto = base != nullptr ? base->prototype : nullptr;
    builtinClasses_[c.name] = &c;
    const auto dot = c.name.rfind('.');
    // The name is split at its last dot: "flash.errors.IOError" is defined as IOError in package
    // "flash.errors". An undotted name goes into the unnamed package.
    defineGlobal(dot == std::string::npos ? "" : std::string_view(c.name).substr(0, dot),
                 dot == std::string::npos ? std::string_view(c.name) : std::string_view(c.name).substr(dot + 1),
                 Value::object(co));
    return &c;
}

void Machine::defineMethod(Traits& traits, std::string_view name, NativeFn fn) {
    Binding b;
    b.kind = Binding::Kind::Method;
    b.method.native = fn;
    // Assigns a fresh binding, which replaces any getter, setter or slot already defined under the
    // same public name.
    traits.bindings[PropertyKey{publicNs_, intern(name)}] = b;
}

void Machine::defineGetter(Traits& traits, std::string_view name, NativeFn fn) {
    // Updates the binding in place through operator[], creating it if absent. This way a getter
    // and a setter of the same name, such as Array's length, share one accessor binding.
    Binding& b = traits.bindings[PropertyKey{publicNs_, intern(name)}];
    b.kind = Binding::Kind::Accessor;
    b.getter.native = fn;
}

void Machine::defineSetter(Traits& traits, std::string_view name, NativeFn fn) {
    Binding& b = traits.bindings[PropertyKey{publicNs_, intern(name)}];
    b.kind = Binding::Kind::Accessor;
    b.setter.native = fn;
}

void Machine::defineSlot(Traits& traits, std::string_view name, Value initial) {
    Binding b;
    // The new slot's index is the count of defaults defined before it. The first slot of a traits
    // object gets 0.
    b.slot = static_cast<std::uint32_t>(traits.slotDefaults.size());
    traits.bindings[PropertyKey{publicNs_, intern(name)}] = b;
    // Only the traits record the default. Objects that already exist, like class objects, need
    // their slots copied from slotDefaults afterwards, which installCoreClasses does for Array,
    // Number, int, uint and Math.
    traits.slotDefaults.push_back(initial);
    traits.slotTypes.push_back(SlotType::Any);
}

void Machine::installCoreClasses() {
    // Object, Class and Function come first, so that every later class object can take classClass_
    // as its class.
    objectClass_ = defineClass("Object", nullptr, nullptr);
    classClass_ = defineClass("Class", objectClass_, nullptr);
    functionClass_ = defineClass("Function", objectClass_, nullptr);
    // Patches cls and proto on the three class objects created before classClass_ was set.
    for (Class* c : {objectClass_, classClass_, functionClass_}) c->object->cls = classClass_;
    objectClass_->sealed = false;
    for (Class* c : {objectClass_, classClass_, functionClass_}) c->object->proto = classClass_->prototype;
    // Object's methods live on its prototype, where scripts may replace them.
    for (const auto& [name, fn] : {std::pair<const char*, NativeFn>{"toString", objectToString}, {"toLocaleString", objectToString},
                                   {"valueOf", objectValueOf}, {"hasOwnProperty", objectHasOwnProperty},
                                   {"propertyIsEnumerable", objectHasOwnProperty},
                                   {"setPropertyIsEnumerable", [](Machine&, Value, std::span<const Value>) { return Value(); }}}) {
        setPublic(Value::object(objectClass_->prototype), name, Value::object(newFunction(fn)));
    }
    // Exposes each class's prototype object through a getter on Class instances.
    defineGetter(classClass_->instanceTraits, "prototype", classPrototype);
    defineMethod(functionClass_->instanceTraits, "call", functionCall);
    defineMethod(functionClass_->instanceTraits, "apply", functionApply);

    // arrayInit runs for new Array(...) and arrayCall for Array(...). instanceKind makes instances
    // Array objects with an element vector.
    Class* array = defineClass("Array", objectClass_, arrayInit);
    arrayClass_ = array;
    array->instanceKind = ObjectKind::Array;
    array->call = arrayCall;
    auto& at = array->instanceTraits;
    defineGetter(at, "length", arrayLength);
    defineSetter(at, "length", arraySetLength);
    defineMethod(at, "push", arrayPush);
    defineMethod(at, "pop", arrayPop);
    defineMethod(at, "shift", arrayShift);
    defineMethod(at, "unshift", arrayUnshift);
    defineMethod(at, "join", arrayJoin);
    defineMethod(at, "toString", arrayToString);
    defineMethod(at, "slice", arraySlice);
    defineMethod(at, "splice", arraySplice);
    defineMethod(at, "removeAt", arrayRemoveAt);
    defineMethod(at, "insertAt", arrayInsertAt);
    defineMethod(at, "concat", arrayConcat);
    defineMethod(at, "reverse", arrayReverse);
    defineMethod(at, "indexOf", arrayIndexOf);
    defineMethod(at, "lastIndexOf", arrayLastIndexOf);
    defineMethod(at, "sort", arraySort);
    defineMethod(at, "sortOn", arraySortOn);
    defineMethod(at, "forEach", arrayIterate<0>);
    defineMethod(at, "map", arrayIterate<1>);
    defineMethod(at, "filter", arrayIterate<2>);
    defineMethod(at, "some", arrayIterate<3>);
    defineMethod(at, "every", arrayIterate<4>);
    // These values are the same bits that sortElements and compareValues test for CASEINSENSITIVE,
    // DESCENDING, UNIQUESORT, RETURNINDEXEDARRAY and NUMERIC.
    for (const auto& [name, value] : {std::pair<const char*, int>{"CASEINSENSITIVE", 1}, {"DESCENDING", 2}, {"UNIQUESORT", 4},
                                      {"RETURNINDEXEDARRAY", 8}, {"NUMERIC", 16}}) {
        defineSlot(array->classTraits, name, Value::integer(value));
    }
    // Copies the constants into the Array class object, since defineSlot only recorded them on the
    // traits.
    array->object->slots = array->classTraits.slotDefaults;

    Class* string = defineClass("String", objectClass_, nullptr);
    // Both calling and constructing go through stringConvert and produce a primitive string.
    string->call = stringConvert;
    string->construct = stringConvert;
    auto& st = string->instanceTraits;
    defineGetter(st, "length", stringLength);
    defineMethod(st, "charAt", stringCharAt);
    defineMethod(st, "charCodeAt", stringCharCodeAt);
    defineMethod(st, "indexOf", stringIndexOf);
    defineMethod(st, "lastIndexOf", stringLastIndexOf);
    defineMethod(st, "substr", stringSubstr);
    defineMethod(st, "substring", stringSubstring);
    defineMethod(st, "slice", stringSlice);
    defineMethod(st, "split", natives::stringSplitByString);
    defineMethod(st, "toUpperCase", stringToUpper);
    defineMethod(st, "toLowerCase", stringToLower);
    defineMethod(st, "toLocaleUpperCase", stringToUpper);
    defineMethod(st, "toLocaleLowerCase", stringToLower);
    defineMethod(st, "concat", stringConcat);
    defineMethod(st, "replace", natives::stringReplaceByString);
    defineMethod(st, "toString", stringToString);
    defineMethod(st, "valueOf", stringToString);
    defineMethod(string->classTraits, "fromCharCode", stringFromCharCode);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (const auto& [name, convert] : {std::pair<const char*, NativeFn>{"Number", numberConvert}, {"int", intConvert},
                                        {"uint", uintConvert}}) {
        // Number, int and uint are sealed and share the same conversion-side methods. They differ
        // only in their call and construct functions and their constants.
        Class* c = defineClass(name, objectClass_, nullptr);
        c->call = convert;
        c->construct = convert;
        c->sealed = true;
        defineMethod(c->instanceTraits, "toString", numberToStringMethod);
        defineMethod(c->instanceTraits, "toFixed", numberToFixed);
        defineMethod(c->instanceTraits, "toExponential", numberToExponential);
        defineMethod(c->instanceTraits, "toPrecision", numberToPrecision);
        defineMethod(c->instanceTraits, "valueOf", primitiveValueOf);
    }
    // builtin looks up the class record registered by defineClass under this name.
    Class* number = builtin("Number");
    defineSlot(number->classTraits, "MAX_VALUE", Value::number(std::numeric_limits<double>::max()));
    defineSlot(number->classTraits, "MIN_VALUE", Value::number(std::numeric_limits<double>::denorm_min()));
    defineSlot(number->classTraits, "NaN", Value::number(nan));
    defineSlot(number->classTraits, "POSITIVE_INFINITY", Value::number(inf));
    defineSlot(number->classTraits, "NEGATIVE_INFINITY", Value::number(-inf));
    number->object->slots = number->classTraits.slotDefaults;
    defineSlot(builtin("int")->classTraits, "MAX_VALUE", Value::integer(std::numeric_limits<std::int32_t>::max()));
    defineSlot(builtin("int")->classTraits, "MIN_VALUE", Value::integer(std::numeric_limits<std::int32_t>::min()));
    builtin("int")->object->slots = builtin("int")->classTraits.slotDefaults;
    // uint's maximum is stored as a number because it exceeds the int32 range.
    defineSlot(builtin("uint")->classTraits, "MAX_VALUE", Value::number(4294967295.0));
    defineSlot(builtin("uint")->classTraits, "MIN_VALUE", Value::integer(0));
    builtin("uint")->object->slots = builtin("uint")->classTraits.slotDefaults;

    Class* boolean = defineClass("Boolean", objectClass_, nullptr);
    boolean->call = booleanConvert;
    boolean->construct = booleanConvert;
    // Boolean gets only valueOf, which reads the stored primitive on wrapper objects.
    defineMethod(boolean->instanceTraits, "valueOf", primitiveValueOf);

    Class* math = defineClass("Math", objectClass_, nullptr);
    // Math's functions and constants go on the class traits, so they are reached as static members
    // of Math.
    auto& mt = math->classTraits;
    defineMethod(mt, "abs", mathUnary<std::fabs>);
    defineMethod(mt, "acos", mathUnary<std::acos>);
    defineMethod(mt, "asin", mathUnary<std::asin>);
    defineMethod(mt, "atan", mathUnary<std::atan>);
    defineMethod(mt, "ceil", mathUnary<std::ceil>);
    defineMethod(mt, "cos", mathUnary<std::cos>);
    defineMethod(mt, "exp", mathUnary<std::exp>);
    defineMethod(mt, "floor", mathUnary<std::floor>);
    defineMethod(mt, "log", mathUnary<std::log>);
    defineMethod(mt, "round", mathUnary<roundHalfUp>);
    defineMethod(mt, "sin", mathUnary<std::sin>);
    defineMethod(mt, "sqrt", mathUnary<std::sqrt>);
    defineMethod(mt, "tan", mathUnary<std::tan>);
    defineMethod(mt, "atan2", mathAtan2);
    defineMethod(mt, "pow", mathPow);
    defineMethod(mt, "max", mathMax);
    defineMethod(mt, "min", mathMin);
    defineMethod(mt, "random", mathRandom);
    for (const auto& [name, value] : {std::pair<const char*, double>{"PI", M_PI}, {"E", M_E}, {"LN2", M_LN2}, {"LN10", M_LN10},
                                      {"LOG2E", M_LOG2E}, {"LOG10E", M_LOG10E}, {"SQRT1_2", M_SQRT1_2}, {"SQRT2", M_SQRT2}}) {
        defineSlot(mt, name, Value::number(value));
    }
    math->object->slots = mt.slotDefaults;
    // Math cannot be instantiated: new Math() throws a TypeError.
    math->construct = [](Machine& vm, Value, std::span<const Value>) -> Value {
        vm.throwError("TypeError", "Math is not a constructor");
    };

    Class* error = defineClass("Error", objectClass_, errorInit);
    // message is slot 0 and name is slot 1. Subclasses rely on this order when they overwrite the
    // name default.
    defineSlot(error->instanceTraits, "message", str(""));
    defineSlot(error->instanceTraits, "name", str("Error"));
    defineMethod(error->instanceTraits, "toString", errorToString);
    defineMethod(error->instanceTraits, "getStackTrace", errorStackTrace);
    defineGetter(error->instanceTraits, "errorID", errorId);
    for (const char* name : {"ArgumentError", "DefinitionError", "EvalError", "RangeError", "ReferenceError",
                             "SecurityError", "SyntaxError", "TypeError", "URIError", "VerifyError", "UninitializedError"}) {
        Class* c = defineClass(name, error, errorInit);
        // Each subclass has its own copy of Error's traits, so changing its name default leaves
        // Error's "Error" untouched.
        c->instanceTraits.slotDefaults[1] = str(name);
    }
    for (const char* name : {"flash.errors.IOError", "flash.errors.EOFError", "flash.errors.IllegalOperationError",
                             "flash.errors.MemoryError", "flash.errors.StackOverflowError", "flash.errors.ScriptTimeoutError"}) {
        Class* c = defineClass(name, error, errorInit);
        // Package errors keep only the part after the last dot as their name:
        // "flash.errors.EOFError" gets "EOFError".
        c->instanceTraits.slotDefaults[1] = str(std::string(name).substr(std::string(name).rfind('.') + 1));
    }

    defineClass("Namespace", objectClass_, nullptr);

    // Wraps a native as a function object and defines it as a global under the given package.
    const auto function = [this](std::string_view package, std::string_view name, NativeFn fn) {
        defineGlobal(package, name, Value::object(newFunction(fn)));
    };
    function("", "trace", globalTrace);
    function("", "isNaN", globalIsNaN);
    function("", "isFinite", globalIsFinite);
    function("", "parseInt", globalParseInt);
    function("", "parseFloat", globalParseFloat);
    function("flash.utils", "getTimer", globalGetTimer);
    function("flash.utils", "getQualifiedClassName", globalQualifiedClassName);
    function("flash.utils", "getDefinitionByName", globalDefinitionByName);
    // NaN, Infinity and undefined are plain global values.
    defineGlobal("", "NaN", Value::number(nan));
    defineGlobal("", "Infinity", Value::number(inf));
    defineGlobal("", "undefined", Value());
    // The library and bitmap classes are installed last, after every core class above has been
    // defined.
    installLibraryClasses();
    installBitmapClasses(*this);
}

}  // namespace lumigrab::player::avm2
