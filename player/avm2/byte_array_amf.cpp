// ByteArray.writeObject/readObject: values in AMF3, or AMF0 with its switch to AMF3 for the
// types AMF0 cannot hold. Every count read is checked against the bytes left before anything
// is allocated for it, and nesting is bounded, so a hostile stream ends in an error.
#include "byte_array.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>

namespace lumigrab::player::avm2 {

namespace {

// Nesting bound shared by all four coders: each nested Object taken on, written or read, adds one
// level, and going past 128 throws StackOverflowError 1023 instead of recursing further.
constexpr int kMaxDepth = 128;

[[noreturn]] void endOfFile(Machine& vm) {
    throwCoded(vm, "flash.errors.EOFError", 2030, "Error #2030: End of file was encountered.");
}

[[noreturn]] void badStream(Machine& vm) {
    throwCoded(vm, "RangeError", 2006, "Error #2006: The supplied index is out of bounds.");
}

[[noreturn]] void tooDeep(Machine& vm) {
    throwCoded(vm, "flash.errors.StackOverflowError", 1023, "Error #1023: Stack overflow occurred.");
}

// Compares the exact class name, so an instance of a subclass of Date does not match.
bool hasClass(const Object* o, std::string_view name) { return o->cls != nullptr && o->cls->name == name; }

// Vector classes carry their element type after the 18-character prefix, so
// "__AS3__.vec.Vector$int" gives "$int"; the bare prefix counts as "$object", and an empty result
// means the value is not a Vector.
std::string_view vectorType(const Object* o) {
    if (o->cls == nullptr || !o->cls->name.starts_with("__AS3__.vec.Vector")) return {};
    const std::string_view n = o->cls->name;
    return n.size() > 18 ? n.substr(18) : std::string_view("$object");
}

// The public, writable members of a class's instances, in the order of their slots and then
// by name: what AMF sends as an object's sealed part.
std::vector<const std::string*> sealedMembers(Machine& vm, const Class* cls) {
    // Pairs of slot index and name, so the sort below orders the fields by slot; accessors have no
    // slot and are ordered by name afterwards.
    std::vector<std::pair<std::uint32_t, const std::string*>> slots;
    std::vector<const std::string*> accessors;
    for (const auto& [key, b] : cls->instanceTraits.bindings) {
        // Only the public namespace counts, so internal or private members never go out.
        if (key.ns != vm.publicNs() || key.name == nullptr) continue;
        // Constant slots are skipped, as are accessors missing either half, since a reader could
        // not write them back.
        if (b.kind == Binding::Kind::Slot && !b.isConst) slots.emplace_back(b.slot, key.name);
        if (b.kind == Binding::Kind::Accessor && b.getter && b.setter) accessors.push_back(key.name);
    }
    std::ranges::sort(slots);
    std::ranges::sort(accessors, [](const std::string* a, const std::string* b) { return *a < *b; });
    std::vector<const std::string*> out;
    for (const auto& [slot, name] : slots) out.push_back(name);
    out.insert(out.end(), accessors.begin(), accessors.end());
    return out;
}

// Holds references, so copies of an Out handed to nested writers all move the same data.position;
// every number goes out big-endian whatever data.littleEndian says.
struct Out {
    Machine& vm;
    ByteArrayData& d;

    // Grows the array when the write runs past its end, then copies and advances the position. A
    // MemoryError from resizeByteArray leaves both bytes and position as they were.
    void bytes(const void* p, std::size_t n) {
        const std::size_t end = std::size_t{d.position} + n;
        if (end > d.bytes.size()) resizeByteArray(vm, d, end);
        // Skipped for zero bytes because data() of an empty vector may be null.
        if (n != 0) std::memcpy(d.bytes.data() + d.position, p, n);
        d.position = static_cast<std::uint32_t>(end);
    }
    void u8(std::uint8_t v) { bytes(&v, 1); }
    void u16(std::uint16_t v) {
        const std::uint8_t b[] = {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
        bytes(b, 2);
    }
    void u32(std::uint32_t v) {
        const std::uint8_t b[] = {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                                  static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
        bytes(b, 4);
    }
    void f64(double v) {
        const auto bits = std::bit_cast<std::uint64_t>(v);
        u32(static_cast<std::uint32_t>(bits >> 32));
        u32(static_cast<std::uint32_t>(bits));
    }
    // Variable-length 29-bit unsigned. Example: 300 is below 0x4000, so it goes out as 0x82 (300
    // >> 7, with the continuation bit) and then 0x2c (300 & 0x7f), since 2 * 128 + 44 = 300.
    // Callers keep values below 2^29.
    void u29(std::uint32_t v) {
        if (v < 0x80) {
            u8(static_cast<std::uint8_t>(v));
        } else if (v < 0x4000) {
            u8(static_cast<std::uint8_t>(v >> 7 | 0x80));
            u8(v & 0x7f);
        } else if (v < 0x200000) {
            u8(static_cast<std::uint8_t>(v >> 14 | 0x80));
            u8(static_cast<std::uint8_t>((v >> 7 & 0x7f) | 0x80));
            u8(v & 0x7f);
        } else {
            // Four-byte form: three bytes of seven bits with the continuation bit, then a last
            // byte holding a full eight bits.
            u8(static_cast<std::uint8_t>((v >> 22 & 0x7f) | 0x80));
            u8(static_cast<std::uint8_t>((v >> 15 & 0x7f) | 0x80));
            u8(static_cast<std::uint8_t>((v >> 8 & 0x7f) | 0x80));
            u8(static_cast<std::uint8_t>(v));
        }
    }
};

// Reading twin of Out, sharing the same position through its references; every read first checks
// the bytes left and throws EOFError 2030 when too few remain.
struct In {
    Machine& vm;
    ByteArrayData& d;

    // The position can lie past the end after a user sets it there; left() then reports 0 instead
    // of wrapping around.
    std::size_t left() const { return d.position < d.bytes.size() ? d.bytes.size() - d.position : 0; }
    // Returns a pointer into the array's own storage, valid only until the array next changes
    // size.
    const std::uint8_t* take(std::size_t n) {
        if (left() < n) endOfFile(vm);
        const std::uint8_t* p = d.bytes.data() + d.position;
        d.position += static_cast<std::uint32_t>(n);
        return p;
    }
    std::uint8_t u8() { return *take(1); }
    std::uint16_t u16() {
        const std::uint8_t* p = take(2);
        return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
    }
    std::uint32_t u32() {
        const std::uint8_t* p = take(4);
        return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
    }
    double f64() {
        const std::uint64_t hi = u32();
        return std::bit_cast<double>(hi << 32 | u32());
    }
    // Up to three bytes supply seven bits each while their high bit is set; a fourth byte, if
    // reached, supplies eight.
    std::uint32_t u29() {
        std::uint32_t v = 0;
        for (int i = 0; i < 3; ++i) {
            const std::uint8_t b = u8();
            v = v << 7 | (b & 0x7f);
            if ((b & 0x80) == 0) return v;
        }
        return v << 8 | u8();
    }
    // A count of items each taking at least `each` bytes: more than the bytes left is a
    // damaged stream.
    std::uint32_t count(std::uint32_t n, std::size_t each = 1) {
        // Divides rather than multiplies so the check cannot overflow. Example: a Vector.<Number>
        // claiming 1,000,000 items with 100 bytes left fails because 1,000,000 > 100 / 8 = 12,
        // before any memory is reserved.
        if (n > left() / each) endOfFile(vm);
        return n;
    }
    std::string text(std::size_t n) {
        const std::uint8_t* p = take(n);
        return std::string(reinterpret_cast<const char*>(p), n);
    }
};

// ---------------------------------------------------------------- AMF3

struct Amf3Writer {
    // Reference tables live only as long as one writer, so references never point into an earlier
    // writeObject call.
    explicit Amf3Writer(Out o) : out(o) {}
    Out out;
    // Strings already sent, mapped to their order of first appearance; empty strings never enter
    // the table.
    std::unordered_map<std::string, std::uint32_t> strings;
    // Objects already begun, keyed by address; an entry is added before the object's children are
    // written, so a cycle comes back as a reference.
    std::unordered_map<const Object*, std::uint32_t> objects;
    // Only typed classes are entered here; plain Objects send their traits inline every time.
    std::unordered_map<const Class*, std::uint32_t> traits;
    int depth = 0;

    void string(const std::string& s) {
        // The empty string is always sent inline as length 0 and never as a reference.
        if (s.empty()) {
            out.u8(0x01);
            return;
        }
        if (const auto it = strings.find(s); it != strings.end()) {
            out.u29(it->second << 1);
            return;
        }
        // The length is shifted left by one with the inline flag set, so it has to stay below 2^28
        // to fit 29 bits; longer strings throw RangeError 2006.
        if (s.size() >= (1u << 28)) badStream(out.vm);
        strings.emplace(s, static_cast<std::uint32_t>(strings.size()));
        out.u29(static_cast<std::uint32_t>(s.size()) << 1 | 1);
        out.bytes(s.data(), s.size());
    }

    // True when the object was written before and a reference to it went out instead.
    bool reference(std::uint8_t marker, const Object* o) {
        // The marker goes out in both cases; a reference is then the index shifted left by one
        // with the low bit clear, while a new object's header is left for the caller to write.
        out.u8(marker);
        if (const auto it = objects.find(o); it != objects.end()) {
            out.u29(it->second << 1);
            return true;
        }
        objects.emplace(o, static_cast<std::uint32_t>(objects.size()));
        return false;
    }

    // Undefined, null, booleans, numbers and strings end inside the first switch; every Object
    // kind goes on to the depth check and the kind-specific branches below.
    void value(Value v) {
        Machine& vm = out.vm;
        switch (v.type) {
        case Type::Undefined: out.u8(0x00); return;
        case Type::Null: out.u8(0x01); return;
        case Type::Boolean: out.u8(v.b ? 0x03 : 0x02); return;
        case Type::Int:
            // AMF3 integers are 29-bit signed. Example: -1 is masked to 0x1fffffff, and the reader
            // restores -1 by shifting left 3 and arithmetically right 3; 2^28 = 268435456 falls
            // outside and goes as a double.
            if (v.i >= -(1 << 28) && v.i < (1 << 28)) {
                out.u8(0x04);
                out.u29(static_cast<std::uint32_t>(v.i) & 0x1fffffff);
            } else {
                out.u8(0x05);
                out.f64(v.i);
            }
            return;
        case Type::Number: out.u8(0x05); out.f64(v.d); return;
        case Type::String: out.u8(0x06); string(*v.s); return;
        case Type::Object: break;
        }
        Object* o = v.o;
        // Functions and classes have no AMF form and go out as undefined.
        if (o->kind == ObjectKind::Function || o->kind == ObjectKind::Class) {
            out.u8(0x00);
            return;
        }
        if (++depth > kMaxDepth) tooDeep(vm);
        // As a destructor it lowers the depth on every return from here on, so sibling values do
        // not add up against the bound.
        struct Leave {
            int& d;
            ~Leave() { --d; }
        } leave{depth};
        if (const ByteArrayData* bytes = byteArrayOf(v)) {
            if (reference(0x0c, o)) return;
            // Copied before writing because the value may be the destination array itself, whose
            // vector out.bytes can reallocate while growing.
            const std::vector<std::uint8_t> copy = bytes->bytes;
            if (copy.size() >= (1u << 28)) badStream(vm);
            out.u29(static_cast<std::uint32_t>(copy.size()) << 1 | 1);
            out.bytes(copy.data(), copy.size());
            return;
        }
        if (hasClass(o, "Date")) {
            if (reference(0x08, o)) return;
            // Inline flag with no further count, then the time as a double.
            out.u29(1);
            out.f64(vm.toNumber(o->primitive));
            return;
        }
        if (const std::string_view type = vectorType(o); !type.empty()) {
            // Vectors of int, uint and Number have their own markers with fixed-size items; every
            // other element type uses the generic object-vector marker.
            const std::uint8_t marker = type == "$int" ? 0x0d : type == "$uint" ? 0x0e : type == "$double" ? 0x0f : 0x10;
            if (reference(marker, o)) return;
            const std::vector<Value> elements = o->elements;
            out.u29(static_cast<std::uint32_t>(elements.size()) << 1 | 1);
            // The fixed flag always goes out as false, and the object-vector type name as the
            // empty string.
            out.u8(0);
            if (marker == 0x10) string("");
            for (const Value& e : elements) {
                if (marker == 0x0d) out.u32(static_cast<std::uint32_t>(vm.toInt32(e)));
                else if (marker == 0x0e) out.u32(vm.toUint32(e));
                else if (marker == 0x0f) out.f64(vm.toNumber(e));
                else value(e);
            }
            return;
        }
        if (o->kind == ObjectKind::Dictionary) {
            if (reference(0x11, o)) return;
            // String-keyed entries come from props and object-keyed ones from keyed; entries in
            // keyed whose key is not an Object are left out, and the count covers only what is
            // sent.
            std::vector<std::pair<Value, Value>> entries;
            for (const auto& [key, val] : o->props) {
                if (key != nullptr) entries.emplace_back(Value::string(key), val);
            }
            for (const auto& [key, val] : o->keyed) {
                if (key.isObject()) entries.emplace_back(key, val);
            }
            out.u29(static_cast<std::uint32_t>(entries.size()) << 1 | 1);
            out.u8(0);
            for (const auto& [key, val] : entries) {
                value(key);
                value(val);
            }
            return;
        }
        if (o->kind == ObjectKind::Array) {
            if (reference(0x09, o)) return;
            // Copies of elements and props keep these loops steady if property getters run by
            // nested writes change the array.
            const std::vector<Value> elements = o->elements;
            const auto props = o->props;
            out.u29(static_cast<std::uint32_t>(elements.size()) << 1 | 1);
            // Named properties come first as key/value pairs ended by the empty string, then the
            // dense elements, the order the reader expects.
            for (const auto& [key, val] : props) {
                if (key == nullptr || key->empty()) continue;
                string(*key);
                value(val);
            }
            string("");
            for (const Value& e : elements) value(e);
            return;
        }
        if (reference(0x0a, o)) return;
        // Instances of a class other than Object send that class's sealed members; plain Objects
        // have only a dynamic part.
        const bool typed = o->cls != nullptr && o->cls != vm.objectClass();
        const std::vector<const std::string*> sealed = typed ? sealedMembers(vm, o->cls) : std::vector<const std::string*>{};
        if (const auto it = traits.find(o->cls); typed && it != traits.end()) {
            // Traits reference: the table index shifted left by two with only the low bit set,
            // telling the reader both flags are clear.
            out.u29(it->second << 2 | 1);
        } else {
            if (typed) traits.emplace(o->cls, static_cast<std::uint32_t>(traits.size()));
            // Inline traits: sealed count from bit 4 up, bit 3 for dynamic, and the low bits
            // marking inline object and inline traits; the empty class name follows, so readers
            // produce plain Objects.
            out.u29(static_cast<std::uint32_t>(sealed.size()) << 4 | (o->dynamic ? 0x08u : 0u) | 0x03);
            string("");
            for (const std::string* name : sealed) string(*name);
        }
        // Values go out in the same order as the names in the traits, read through getProperty so
        // accessor getters run.
        for (const std::string* name : sealed) value(vm.getProperty(v, vm.publicNs(), name));
        // Dynamic members skip function values and empty keys, and end with the empty string.
        if (o->dynamic) {
            const auto props = o->props;
            for (const auto& [key, val] : props) {
                if (key == nullptr || key->empty() || (val.isObject() && val.o->kind == ObjectKind::Function)) continue;
                string(*key);
                value(val);
            }
            string("");
        }
    }
};

// Tables fill in the order items are met, mirroring Amf3Writer, so an index read from the stream
// selects the matching earlier item.
struct Amf3Reader {
    explicit Amf3Reader(In o) : in(o) {}
    In in;
    std::vector<std::string> strings;
    std::vector<Value> objects;
    struct TraitsInfo {
        std::vector<std::string> sealed;
        bool dynamic = false;
    };
    std::vector<TraitsInfo> traits;
    int depth = 0;

    // A header with the low bit clear is a string-table index; otherwise the rest is the byte
    // length. Zero length gives the empty string without adding a table entry.
    std::string string() {
        const std::uint32_t h = in.u29();
        if ((h & 1) == 0) {
            if ((h >> 1) >= strings.size()) badStream(in.vm);
            return strings[h >> 1];
        }
        const std::uint32_t n = h >> 1;
        if (n == 0) return {};
        std::string s = in.text(n);
        strings.push_back(s);
        return s;
    }

    // The header of an object kind: a reference to one read before, or the inline count.
    std::optional<Value> reference(std::uint32_t& h) {
        // On an inline header, h is left holding the header without its flag bit, which callers
        // use as a count or as trait bits.
        h = in.u29();
        if ((h & 1) != 0) {
            h >>= 1;
            return std::nullopt;
        }
        if ((h >> 1) >= objects.size()) badStream(in.vm);
        return objects[h >> 1];
    }

    // Only a Dictionary keeps Object keys as they are, charging the machine for the pair; every
    // other key is turned into a string and set as a public property.
    void setKey(Value target, Value key, Value val) {
        Machine& vm = in.vm;
        if (key.isObject() && target.o->kind == ObjectKind::Dictionary) {
            vm.charge(2 * sizeof(Value));
            target.o->keyed.emplace_back(key, val);
        } else {
            vm.setPublic(target, vm.toString(key), val);
        }
    }

    Value value() {
        Machine& vm = in.vm;
        const std::uint8_t marker = in.u8();
        switch (marker) {
        case 0x00: return Value();
        case 0x01: return Value::null();
        case 0x02: return Value::boolean(false);
        case 0x03: return Value::boolean(true);
        case 0x04: {
            const std::uint32_t v = in.u29();
            // Shifting left 3 and then arithmetically right 3 sign-extends bit 28, so 0x1fffffff
            // reads back as -1.
            return Value::integer(static_cast<std::int32_t>(v << 3) >> 3);
        }
        case 0x05: return Value::number(in.f64());
        case 0x06: return vm.str(string());
        default: break;
        }
        if (++depth > kMaxDepth) tooDeep(vm);
        struct Leave {
            int& d;
            ~Leave() { --d; }
        } leave{depth};
        std::uint32_t h = 0;
        switch (marker) {
        case 0x07:
        case 0x0b: {  // XML, kept as its text
            if (auto ref = reference(h)) return *ref;
            // count bounds the text length before anything is copied.
            const Value text = vm.str(in.text(in.count(h)));
            objects.push_back(text);
            return text;
        }
        case 0x08: {
            if (auto ref = reference(h)) return *ref;
            const Value time = Value::number(in.f64());
            const Value date = vm.construct(vm.definition("Date"), std::span(&time, 1));
            objects.push_back(date);
            return date;
        }
        case 0x09: {
            if (auto ref = reference(h)) return *ref;
            // The dense length, kept because string() and value() below do not touch it.
            const std::uint32_t n = h;
            const Value array = Value::object(vm.newArray());
            objects.push_back(array);
            // The associative part comes before the dense part, and each new key is set as a
            // public property.
            for (std::string key = string(); !key.empty(); key = string()) vm.setPublic(array, key, value());
            // Checked only after the named pairs, since they used up some of the bytes.
            in.count(n);
            vm.charge(n * sizeof(Value));
            array.o->elements.reserve(n);
            for (std::uint32_t i = 0; i < n; ++i) {
                const Value e = value();
                array.o->elements.push_back(e);
            }
            return array;
        }
        case 0x0a: {
            if (auto ref = reference(h)) return *ref;
            const TraitsInfo* info = nullptr;
            // After the object flag is removed, bit 0 clear is a traits reference, bit 1 marks an
            // externalizable object (rejected with ArgumentError 2004), bit 2 is the dynamic flag,
            // and the sealed count starts at bit 3.
            if ((h & 1) == 0) {
                if ((h >> 1) >= traits.size()) badStream(vm);
                info = &traits[h >> 1];
            } else if ((h & 2) != 0) {
                throwCoded(vm, "ArgumentError", 2004, "Error #2004: One of the parameters is invalid.");
            } else {
                TraitsInfo t;
                t.dynamic = (h & 4) != 0;
                string();  // the class name: without registered aliases every object reads as Object
                const std::uint32_t n = in.count(h >> 3);
                for (std::uint32_t i = 0; i < n; ++i) t.sealed.push_back(string());
                traits.push_back(std::move(t));
                info = &traits.back();
            }
            // Copied because nested value() calls can add traits and reallocate the vector that
            // info points into.
            const TraitsInfo t = *info;
            const Value object = Value::object(vm.newObject(vm.objectClass()));
            objects.push_back(object);
            for (const std::string& name : t.sealed) vm.setPublic(object, name, value());
            if (t.dynamic) {
                for (std::string key = string(); !key.empty(); key = string()) vm.setPublic(object, key, value());
            }
            return object;
        }
        case 0x0c: {
            if (auto ref = reference(h)) return *ref;
            // take checks the length, so a huge header ends in EOFError before the copy.
            const std::uint8_t* p = in.take(h);
            const Value bytes = newByteArray(vm, std::vector<std::uint8_t>(p, p + h));
            objects.push_back(bytes);
            return bytes;
        }
        case 0x0d:
        case 0x0e:
        case 0x0f:
        case 0x10: {
            if (auto ref = reference(h)) return *ref;
            static constexpr const char* names[] = {"__AS3__.vec.Vector$int", "__AS3__.vec.Vector$uint",
                                                    "__AS3__.vec.Vector$double", "__AS3__.vec.Vector$object"};
            // Markers 0x0d to 0x10 follow each other, so marker minus 0x0d selects the matching
            // class name.
            Object* vector = vm.newObject(vm.builtin(names[marker - 0x0d]));
            const Value result = Value::object(vector);
            objects.push_back(result);
            in.u8();  // fixed
            if (marker == 0x10) string();
            // Minimum bytes per item: 4 for int and uint, 8 for Number, and 1 for the marker of a
            // generic value.
            const std::uint32_t n = in.count(h, marker == 0x0f ? 8 : marker == 0x10 ? 1 : 4);
            vm.charge(n * sizeof(Value));
            vector->elements.reserve(n);
            for (std::uint32_t i = 0; i < n; ++i) {
                // uint items become Numbers because values above 2^31 do not fit the signed
                // integer type.
                const Value e = marker == 0x0d   ? Value::integer(static_cast<std::int32_t>(in.u32()))
                                : marker == 0x0e ? Value::number(in.u32())
                                : marker == 0x0f ? Value::number(in.f64())
                                                 : value();
                vector->elements.push_back(e);
            }
            return result;
        }
        case 0x11: {
            if (auto ref = reference(h)) return *ref;
            const Value dictionary = vm.construct(vm.definition("flash.utils.Dictionary"), {});
            objects.push_back(dictionary);
            // The weak-keys flag is read and ignored, and a fresh Dictionary is always built.
            in.u8();  // weak keys
            // Each entry needs at least a key marker and a value marker, hence two bytes per item.
            const std::uint32_t n = in.count(h, 2);
            for (std::uint32_t i = 0; i < n; ++i) {
                const Value key = value();
                setKey(dictionary, key, value());
            }
            return dictionary;
        }
        default: badStream(vm);
        }
    }
};

// ---------------------------------------------------------------- AMF0

struct Amf0Writer {
    // Holds only the object table for AMF0 references; strings are never shared.
    explicit Amf0Writer(Out o) : out(o) {}
    Out out;
    // AMF0 references are 16-bit indices, so the table stops growing at 0xffff entries and later
    // objects are always written out in full.
    std::unordered_map<const Object*, std::uint16_t> objects;
    int depth = 0;

    void string(const std::string& s) {
        // Keys longer than 0xffff bytes are cut to that length; string values that long go through
        // the long-string marker in value() instead.
        out.u16(static_cast<std::uint16_t>(std::min<std::size_t>(s.size(), 0xffff)));
        out.bytes(s.data(), std::min<std::size_t>(s.size(), 0xffff));
    }

    // Pairs ended by an empty key followed by the object-end marker 0x09; empty keys and function
    // values are skipped so that end marker stays unique.
    void properties(const std::vector<std::pair<const std::string*, Value>>& props) {
        for (const auto& [key, val] : props) {
            if (key == nullptr || key->empty() || (val.isObject() && val.o->kind == ObjectKind::Function)) continue;
            string(*key);
            value(val);
        }
        out.u16(0);
        out.u8(0x09);
    }

    void value(Value v) {
        Machine& vm = out.vm;
        switch (v.type) {
        case Type::Undefined: out.u8(0x06); return;
        case Type::Null: out.u8(0x05); return;
        case Type::Boolean: out.u8(0x01); out.u8(v.b ? 1 : 0); return;
        case Type::Int:
        // AMF0 has a single numeric type, so ints go out as doubles.
        case Type::Number: out.u8(0x00); out.f64(v.asNumber()); return;
        case Type::String:
            if (v.s->size() > 0xffff) {
                out.u8(0x0c);
                out.u32(static_cast<std::uint32_t>(v.s->size()));
                out.bytes(v.s->data(), v.s->size());
            } else {
                out.u8(0x02);
                string(*v.s);
            }
            return;
        case Type::Object: break;
        }
        Object* o = v.o;
        if (o->kind == ObjectKind::Function || o->kind == ObjectKind::Class) {
            out.u8(0x06);
            return;
        }
        if (++depth > kMaxDepth) tooDeep(vm);
        struct Leave {
            int& d;
            ~Leave() { --d; }
        } leave{depth};
        // ByteArrays, Vectors and Dictionaries have no AMF0 form and go out behind the AMF3 switch
        // marker. The nested writer has its own fresh tables, so its references never point at
        // AMF0 objects.
        if (byteArrayOf(v) != nullptr || !vectorType(o).empty() || o->kind == ObjectKind::Dictionary) {
            out.u8(0x11);
            Amf3Writer(out).value(v);
            return;
        }
        if (const auto it = objects.find(o); it != objects.end()) {
            out.u8(0x07);
            out.u16(it->second);
            return;
        }
        // The index is taken before children are written so cycles come back as references,
        // matching the order Amf0Reader fills its table.
        if (objects.size() < 0xffff) objects.emplace(o, static_cast<std::uint16_t>(objects.size()));
        if (hasClass(o, "Date")) {
            out.u8(0x0b);
            out.f64(vm.toNumber(o->primitive));
            // The time-zone field is always written as zero.
            out.u16(0);
            return;
        }
        if (o->kind == ObjectKind::Array) {
            const std::vector<Value> elements = o->elements;
            const auto props = o->props;
            // Arrays without named properties go out as a strict list; otherwise every element is
            // sent as a pair keyed by its index, followed by the named pairs.
            const bool named = std::ranges::any_of(props, [](const auto& p) { return p.first != nullptr; });
            if (!named) {
                out.u8(0x0a);
                out.u32(static_cast<std::uint32_t>(elements.size()));
                for (const Value& e : elements) value(e);
                return;
            }
            out.u8(0x08);
            out.u32(static_cast<std::uint32_t>(elements.size()));
            for (std::size_t i = 0; i < elements.size(); ++i) {
                string(std::to_string(i));
                value(elements[i]);
            }
            properties(props);
            return;
        }
        out.u8(0x03);
        // As in AMF3, typed instances send their sealed members first, then every dynamic property
        // follows through properties().
        const bool typed = o->cls != nullptr && o->cls != vm.objectClass();
        if (typed) {
            for (const std::string* name : sealedMembers(vm, o->cls)) {
                string(*name);
                value(vm.getProperty(v, vm.publicNs(), name));
            }
        }
        const auto props = o->props;
        properties(props);
    }
};

struct Amf0Reader {
    explicit Amf0Reader(In o) : in(o) {}
    In in;
    std::vector<Value> objects;
    int depth = 0;

    // A 16-bit length followed by that many bytes, bounded by take.
    std::string string() { return in.text(in.u16()); }

    void properties(Value target) {
        for (;;) {
            const std::string key = string();
            if (key.empty()) {
                // After the empty key the next byte has to be the object-end marker; anything else
                // throws RangeError 2006.
                if (in.u8() != 0x09) badStream(in.vm);
                return;
            }
            in.vm.setPublic(target, key, value());
        }
    }

    Value value() {
        Machine& vm = in.vm;
        const std::uint8_t marker = in.u8();
        switch (marker) {
        case 0x00: return Value::number(in.f64());
        case 0x01: return Value::boolean(in.u8() != 0);
        case 0x02: return vm.str(string());
        case 0x05: return Value::null();
        // These markers carry no payload and read as undefined.
        case 0x04:
        case 0x06:
        case 0x0d: return Value();
        // Both carry a 32-bit length and are kept as text.
        case 0x0c:
        case 0x0f: return vm.str(in.text(in.count(in.u32())));
        // Indices count objects, arrays and dates in the order met, the same order the writer
        // numbers them.
        case 0x07: {
            const std::uint16_t i = in.u16();
            if (i >= objects.size()) badStream(vm);
            return objects[i];
        }
        // The AMF3 reader shares this In, so the position advances past the nested value, but it
        // starts with empty tables of its own.
        case 0x11: return Amf3Reader(in).value();
        default: break;
        }
        if (++depth > kMaxDepth) tooDeep(vm);
        struct Leave {
            int& d;
            ~Leave() { --d; }
        } leave{depth};
        switch (marker) {
        case 0x03:
        case 0x10: {
            // The class name is read and dropped; every object comes back as a plain Object.
            if (marker == 0x10) string();  // the class name
            const Value object = Value::object(vm.newObject(vm.objectClass()));
            objects.push_back(object);
            properties(object);
            return object;
        }
        case 0x08: {
            const Value array = Value::object(vm.newArray());
            objects.push_back(array);
            // The pair list ends with the end marker, so the count read here is not used.
            in.u32();  // a hint only: the pairs end with the end marker
            properties(array);
            return array;
        }
        case 0x0a: {
            const Value array = Value::object(vm.newArray());
            objects.push_back(array);
            // Each element takes at least its marker byte, which bounds n before memory is charged
            // and reserved.
            const std::uint32_t n = in.count(in.u32());
            vm.charge(n * sizeof(Value));
            array.o->elements.reserve(n);
            for (std::uint32_t i = 0; i < n; ++i) {
                const Value e = value();
                array.o->elements.push_back(e);
            }
            return array;
        }
        // Dates are entered in the reference table like objects so later indices keep matching the
        // writer's.
        case 0x0b: {
            const Value time = Value::number(in.f64());
            in.u16();  // time zone, unused
            const Value date = vm.construct(vm.definition("Date"), std::span(&time, 1));
            objects.push_back(date);
            return date;
        }
        default: badStream(vm);
        }
    }
};

}  // namespace

// Each call writes one value at the position, starting from empty reference tables.
void writeAmf(Machine& vm, ByteArrayData& data, Value v, bool amf3) {
    if (amf3) {
        Amf3Writer(Out{vm, data}).value(v);
    } else {
        Amf0Writer(Out{vm, data}).value(v);
    }
}

// Reads one value from the position, leaving the position just past it; a damaged stream throws
// partway and leaves the position wherever reading stopped.
Value readAmf(Machine& vm, ByteArrayData& data, bool amf3) {
    return amf3 ? Amf3Reader(In{vm, data}).value() : Amf0Reader(In{vm, data}).value();
}

}  // namespace lumigrab::player::avm2
