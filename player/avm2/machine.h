// The ActionScript 3 virtual machine: loads byte code blocks, keeps the classes and objects
// they make for as long as the playback lives, and runs their methods within a budget.
//
// Objects and strings live in the machine's arena and are freed with it; scripts never see a
// dangling value. A script error (a thrown value nobody catches, or a budget running out) ends
// the script run it happened in; the machine stays usable for the next one.
#pragma once

#include "value.h"

#include "swf/abc/abc.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace lumigrab::swf {
struct Movie;
}
namespace lumigrab::player {
struct DisplayObject;
}
namespace lumigrab::player::bitmap {
class BitmapPainter;
}

namespace lumigrab::player::avm2 {

class Machine;
struct Class;
struct LoadedAbc;
namespace display {
struct World;
}
struct ByteArrayData;
struct Display3DState;
struct XmlNode;

using NativeFn = Value (*)(Machine& vm, Value self, std::span<const Value> args);

struct ScopeEntry {
    Value value;
    bool with = false;  // a `with` scope also lends its dynamic properties
};
using ScopeChain = std::shared_ptr<const std::vector<ScopeEntry>>;

// Something callable: a method of a loaded block or a native function.
struct MethodRef {
    const LoadedAbc* abc = nullptr;
    std::uint32_t method = 0;
    NativeFn native = nullptr;
    Class* home = nullptr;  // the class whose traits hold it, for super
    ScopeChain scope;       // the scopes it runs in
    explicit operator bool() const { return abc != nullptr || native != nullptr; }
};

struct PropertyKey {
    int ns = 0;
    const std::string* name = nullptr;
    friend bool operator==(const PropertyKey&, const PropertyKey&) = default;
};

struct PropertyKeyHash {
    std::size_t operator()(const PropertyKey& k) const {
        return std::hash<const void*>()(k.name) * 31 + static_cast<std::size_t>(k.ns);
    }
};

// Declared types the machine converts to when a slot or parameter is set.
enum class SlotType : std::uint8_t { Any, Int, Uint, Number, String, Boolean, Object };

struct Binding {
    enum class Kind : std::uint8_t { Slot, Method, Accessor } kind = Kind::Slot;
    std::uint32_t slot = 0;  // from 0
    bool isConst = false;
    MethodRef method;        // Method
    MethodRef getter, setter;
};

// The fixed properties of a class's instances, of a class object, of a script's global
// object or of an activation.
struct Traits {
    std::unordered_map<PropertyKey, Binding, PropertyKeyHash> bindings;
    std::vector<Value> slotDefaults;
    std::vector<SlotType> slotTypes;
};

enum class ObjectKind : std::uint8_t { Plain, Array, Function, Class, Dictionary, ByteArray, XmlList, Proxy };

struct Object {
    ObjectKind kind = ObjectKind::Plain;
    bool dynamic = true;
    const Traits* traits = nullptr;
    Class* cls = nullptr;  // the class it is an instance of
    Object* proto = nullptr;
    std::vector<Value> slots;
    // Dynamic properties in the order they were set; a deleted one leaves a null key.
    std::vector<std::pair<const std::string*, Value>> props;
    std::unordered_map<const std::string*, std::size_t> propIndex;
    std::vector<Value> elements;  // Array
    std::vector<std::pair<Value, Value>> keyed;  // Dictionary: entries with object keys
    std::shared_ptr<const void> native;         // what a core class keeps (a compiled RegExp)
    // Function: what it runs and `this` for a bound method.
    MethodRef method;
    std::optional<Value> boundThis;
    Class* classData = nullptr;  // Class: the class it stands for
    Value primitive;             // Error, Date and boxed values keep their value here
    std::shared_ptr<ByteArrayData> byteArray;  // ByteArray
    std::shared_ptr<XmlNode> xml;              // XML
};

struct Class {
    std::string name;  // qualified, "flash.utils.Dictionary"
    Class* base = nullptr;
    std::vector<Class*> interfaces;
    bool sealed = true;
    bool isInterface = false;
    ObjectKind instanceKind = ObjectKind::Plain;
    Traits instanceTraits;
    Traits classTraits;
    Object* object = nullptr;     // the class object scripts see
    Object* prototype = nullptr;
    MethodRef init;               // instance initializer
    NativeFn call = nullptr;      // the class called as a function: a conversion
    NativeFn construct = nullptr; // replaces allocation and init (boxed primitives)
    ScopeChain scope;  // of its methods: where it was made, and the class object
    int protectedNs = -1;
    std::vector<MethodRef> dispatch;  // instance methods by the dispatch ids callmethod names
};

struct Budget {
    std::uint64_t steps = 20'000'000;   // instructions of one run
    int callDepth = 200;
    std::size_t memoryBytes = std::size_t{256} << 20;
};

// A value thrown by a script and not (yet) caught.
struct ScriptException {
    Value value;
};

class Machine {
public:
    // A property name made concrete for one lookup (loaded_abc.h).
    struct Name;

    explicit Machine(Budget budget = {});
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // Loads a block and runs its entry script (the last one). Returns the script error that
    // ended the run, empty when it ran to its end. A block that cannot run at all is refused
    // the same way. A lazy block (DoABC flag 1) only declares its definitions: each script runs
    // when a name it defines is first looked up, so it may use blocks that come after it.
    std::string load(std::shared_ptr<const swf::abc::AbcFile> abc, bool lazy = false);
    // Runs `work` with a fresh step budget; returns the script error that ended it, or empty.
    std::string run(const std::function<void()>& work);

    // A class or other definition by its qualified name ("demo.Box", "Math"); undefined when
    // no block defines it. Runs the defining script first if it has not run.
    Value definition(std::string_view qualifiedName);
    Value construct(Value classOrFunction, std::span<const Value> args);
    Value call(Value function, Value self, std::span<const Value> args);
    Value getPublic(Value object, std::string_view name);
    void setPublic(Value object, std::string_view name, Value v);
    // Lines `trace` printed, kept for tests.
    const std::vector<std::string>& traces() const { return traces_; }
    void trace(std::string line);

    // The language's conversions and operators.
    double toNumber(Value v);
    std::int32_t toInt32(Value v) { return v.type == Type::Int ? v.i : numberToInt32(toNumber(v)); }
    std::uint32_t toUint32(Value v) { return numberToUint32(toNumber(v)); }
    std::string toString(Value v);
    Value toPrimitive(Value v, bool preferString);
    Value add(Value a, Value b);
    bool looseEquals(Value a, Value b);
    static bool strictEquals(Value a, Value b);
    // a < b; empty when either side is NaN.
    std::optional<bool> lessThan(Value a, Value b);
    Value typeOf(Value v);

    // Counts bytes against the memory budget; past it the run ends.
    void charge(std::size_t bytes);
    std::size_t memoryLeft() const { return budget_.memoryBytes > allocated_ ? budget_.memoryBytes - allocated_ : 0; }
    // Arena allocations.
    Value str(std::string s);
    const std::string* intern(std::string_view s);
    Object* newObject(Class* cls);
    Object* newObject(const Traits* traits);
    Object* newArray(std::vector<Value> elements = {});
    Object* newFunction(NativeFn fn);
    [[noreturn]] void throwError(std::string_view className, const std::string& message);
    std::string describe(Value v);  // the class name of a value, for messages

    // Properties by key, for core classes and tests.
    Value getProperty(Value object, int ns, const std::string* name);
    void setProperty(Value object, int ns, const std::string* name, Value v);
    int publicNs() const { return publicNs_; }
    Class* builtin(std::string_view name) const;
    Class* defineClass(std::string name, Class* base, NativeFn init);
    void defineMethod(Traits& traits, std::string_view name, NativeFn fn);
    void defineGetter(Traits& traits, std::string_view name, NativeFn fn);
    void defineSetter(Traits& traits, std::string_view name, NativeFn fn);
    void defineSlot(Traits& traits, std::string_view name, Value initial);
    void defineGlobal(std::string_view package, std::string_view name, Value v);
    Class* objectClass() const { return objectClass_; }
    Class* functionClass() const { return functionClass_; }
    Class* arrayClass() const { return arrayClass_; }
    bool isInstance(Value v, const Class* cls);

    std::uint32_t randomState = 0x2545f491;  // Math.random, the same sequence every playback

    // setTimeout and setInterval on the movie's clock.
    struct PendingCall {
        std::uint32_t id = 0;
        double due = 0;       // clockMs
        double interval = 0;  // 0 for a single call
        Value function;
        std::vector<Value> args;
    };
    std::vector<PendingCall> pendingCalls;
    std::uint32_t nextCallId = 1;
    // Runs the calls due by clockMs, each as a run of its own; returns their script errors.
    std::vector<std::string> runDueCalls();

    // The default namespace of XML names, as `default xml namespace` (dxns) set it.
    std::string defaultXmlNamespace;
    // The URI of a namespace id of a plain namespace (not private, internal or protected).
    std::optional<std::string> namespaceUri(int id) const;

    // ApplicationDomain.domainMemory: the ByteArray the memory opcodes (li8 ... sf64) use.
    Value domainMemory = Value::null();

    // The running methods as players print them for Error.getStackTrace ("\tat Main/run()[Main.as:12]"
    // lines, innermost first); empty unless the code carries debug information (file and line
    // instructions), which only movies compiled for debugging do.
    std::optional<std::string> stackTrace() const;
    // What the bitmap classes reach beyond the machine (bitmap_classes.cpp): the movie whose
    // embedded bitmaps classes are linked to, the painter of BitmapData.draw and applyFilter,
    // the display object a script object stands for (draw's source), and the pixel memory of
    // the BitmapData objects not disposed.
    const swf::Movie* linkedPictures = nullptr;
    bitmap::BitmapPainter* bitmapPainter = nullptr;
    std::function<const DisplayObject*(Value)> displayNodeOf;
    std::size_t bitmapBytes = 0;

    // How many instructions ran since the machine was made.
    std::uint64_t instructionCount() const { return executed_; }
    // Clock of the movie in milliseconds, for getTimer and Date.
    double clockMs = 0;
    // The display API's side of the machine (display/display_link.h).
    std::shared_ptr<display::World> world;
    // The stage's Stage3D layers (display3d/display3d.h); null until a script asks for one.
    std::shared_ptr<Display3DState> display3d;

private:

    void installCoreClasses();
    void installLibraryClasses();
    Value invoke(const MethodRef& m, Value self, std::span<const Value> args);
    Value execute(LoadedAbc& abc, std::uint32_t method, Value self, std::span<const Value> args,
                  const ScopeChain& scope, Class* home);
    void runScript(LoadedAbc& abc, std::size_t script);
    Value callValue(Value function, Value self, std::span<const Value> args);

    const Binding* findBinding(const Traits* traits, const Name& name) const;
    Value getNamed(Value object, const Name& name);
    void setNamed(Value object, const Name& name, Value v, bool init);
    bool hasNamed(Value object, const Name& name);
    bool deleteNamed(Value object, const Name& name);
    Value callNamed(Value object, const Name& name, std::span<const Value> args, bool lex);
    Value constructValue(Value target, std::span<const Value> args);
    std::optional<Value> findDefinition(const Name& name);
    Class* resolveType(LoadedAbc& abc, std::uint32_t multiname);
    Value coerceTo(Value v, Class* type);
    Class* classOf(Value v);
    Value bindMethod(const MethodRef& m, Value self);
    Value readSlot(Object* o, std::uint32_t slot);
    void writeSlot(Object* o, std::uint32_t slot, Value v);
    Value coerceSlot(SlotType type, Value v);
    Value constantValue(const LoadedAbc& abc, const swf::abc::Constant& c);
    void buildTraits(LoadedAbc& abc, const std::vector<swf::abc::Trait>& traits, Traits& out, Class* home,
                     const ScopeChain& scope);
    Value newClass(LoadedAbc& abc, std::uint32_t index, Value base, const ScopeChain& scope);
    const Traits* activationTraits(LoadedAbc& abc, std::uint32_t body);
    const Traits* catchTraits(LoadedAbc& abc, std::uint32_t body, std::uint32_t handler);
    Value nextName(Object* o, std::int32_t index);
    Value nextValue(Object* o, std::int32_t index);
    std::int32_t nextIndex(Object* o, std::int32_t index);

    // One entry a running method body: where debug instructions last said it was.
    struct Frame {
        const LoadedAbc* abc = nullptr;
        std::uint32_t method = 0;
        const std::string* file = nullptr;
        std::uint32_t line = 0;
    };
    std::vector<Frame> frames_;

    Budget budget_;
    std::uint64_t stepsLeft_ = 0;
    std::uint64_t executed_ = 0;
    int depth_ = 0;
    std::size_t allocated_ = 0;

    std::unordered_set<std::string> interned_;
    std::deque<std::string> strings_;
    std::vector<std::unique_ptr<Object>> objects_;
    std::deque<Class> classes_;
    std::deque<Traits> extraTraits_;
    std::vector<std::unique_ptr<LoadedAbc>> blocks_;
    std::vector<std::string> traces_;

    std::map<std::pair<int, std::string>, int> namespaceIds_;
    int nextNs_ = 0;
    int publicNs_ = 0;
    // Definitions of every loaded script and of the core classes.
    std::unordered_map<PropertyKey, std::pair<LoadedAbc*, std::size_t>, PropertyKeyHash> definitions_;
    // The core classes and functions, as the slots of one global object beneath every script's.
    Traits builtinTraits_;
    Object* builtins_ = nullptr;
    std::unordered_map<std::string, Class*> builtinClasses_;
    Class* objectClass_ = nullptr;
    Class* functionClass_ = nullptr;
    Class* arrayClass_ = nullptr;
    Class* classClass_ = nullptr;

public:
    int namespaceId(int category, const std::string& uri);
};

}  // namespace lumigrab::player::avm2
