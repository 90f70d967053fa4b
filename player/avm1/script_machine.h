// The machine that runs one script for one timeline: its stack, registers and locals, and
// the ways scripts reach values (names and paths, members, clip properties and methods,
// built-in functions). Each concern is defined in a file of its own:
//   script_machine.cpp         stack, calls, enter-frame handlers, bound text fields
//   script_interpreter.cpp     the run loop and one handler per action, by action code;
//                              try/catch/finally and with blocks
//   script_names.cpp           names and paths: slash and dot paths, _root, _parent, this
//   script_members.cpp         members of objects and clips, variables, arrays, what scripts
//                              may hold
//   script_prototypes.cpp      functions' members, new, __proto__ chains, registered classes
//   script_clip_properties.cpp the display properties scripts read and set by name
//   script_clip_methods.cpp    the methods of clips, by name
//   script_gradient_fill.cpp   beginGradientFill's arguments as a fill style
//   script_color.cpp           the Color object
//   script_bitmap_data.cpp     flash.display.BitmapData, attachBitmap and beginBitmapFill
//   script_text_field.cpp      text fields: createTextField, their properties, TextFormat
//   script_array.cpp           the methods of arrays, new Array, call and apply of functions
//   script_geom_filters.cpp    flash.geom's Point, ColorTransform and Transform, the classes of
//                              flash.filters, and a clip's transform and filters
//   script_builtins.cpp        the objects and functions every script finds: Math, Object,
//                              Stage, Key, Mouse, flash.geom's Rectangle and Matrix...
//   script_loading.cpp         files beside the movie: loadMovie, loadVariables,
//                              MovieClipLoader, LoadVars, XML.load
//   script_net_stream.cpp      NetConnection, NetStream playing FLV files, Video.attachVideo
//   script_sound.cpp           the Sound object
//   script_xml.cpp             XML and XMLNode
#pragma once

#include "script_state.h"
#include "script_clip.h"
#include "script_value.h"
#include "player/text_field.h"
#include "player/text_layout.h"
#include "player/loading/file_gate.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace lumigrab::player::avm1 {

// Movies loaded into levels above 0 sit in clips of the main timeline at kLevelDepth + level,
// above every depth its frames and scripts use.
inline constexpr std::uint16_t kLevelDepth = 0xff00;
inline constexpr int kMaxLevel = 255;
// The level "_levelN" names; none for other names.
std::optional<int> levelNumber(const std::string& name);

// Puts the classes of flash.geom and flash.filters in their namespaces (script_geom_filters.cpp).
void installGeomAndFilters(ScriptEngine::State& s);
// A blend mode by its name or number; none for anything else.
std::optional<swf::BlendMode> blendModeOf(const Value& value, const Conversions& conv);
std::string blendModeName(swf::BlendMode mode);

// The matrix, in pixels, that scales the gradient square onto a box turned by `rotation`.
swf::Matrix gradientBox(double width, double height, double rotation, double x, double y);

class Machine {
public:
    Machine(ScriptEngine::State& state, TimelinePlayer& root, DisplayPath self)
        : s_(state), root_(root), self_(std::move(self)) {}

    // Text fields tied to a variable show its value once it has one. The variable is looked
    // up from the timeline holding the field (the machine's own).
    void showVariables(DisplayList& list);

    void run(const swf::ActionList& script) { run(script, 0, script.size()); }

    // Calls `f` with `self` as this; returns what it returns. `home` (a prototype's place plus
    // one) is where `super` starts above; 0 starts it above the prototype of `self`.
    Value call(const FunctionRef& f, const Value& self, const std::vector<Value>& args, std::size_t home = 0);

    // Runs the enterFrame event scripts of placed objects (when `clipEvents`), then calls
    // every onEnterFrame handler that a sprite holds, in the order of their paths.
    void enterFrame(bool clipEvents);
    // Runs the functions of setInterval and setTimeout whose time has come (script_builtins.cpp).
    void runIntervals();

    // Stage's size from the movie's frame, the first time scripts run (script_builtins.cpp).
    void describeStage();

    // Reads the files asked for on earlier ticks, puts them in place and fires the loaders'
    // events (script_loading.cpp).
    void completeLoads();

private:
    friend struct ActionHandlers;
    friend struct ClipMethods;
    friend struct GlobalFunctions;
    friend struct ColorMethods;
    friend struct BitmapDataMethods;
    friend struct LoadMethods;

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

    // script_interpreter.cpp
    // Runs the actions from `begin` up to `end`; a jump outside them ends the run, as does
    // Return.
    void run(const swf::ActionList& script, std::size_t begin, std::size_t end);
    // Runs the blocks of a Try action whose try block starts at pc_; leaves pc_ where the
    // script goes on.
    void runTry(const swf::Action& a);

    // script_machine.cpp
    void define(FunctionRef f, const std::string& name);
    void step(std::size_t units) const {
        s_.steps += units;
        if (s_.steps > kMaxScriptSteps) {
            throw Halt{};
        }
    }
    void push(Value v);
    Value pop();
    std::vector<Value> popArguments();
    Value operand(Value v, std::uint8_t code) const;
    Value pushed(const swf::PushValue& v) const;
    // The scripts' clock: the movie's frame time for each tick run before this one.
    double milliseconds() const;
    double toNumber(const Value& v) const { return conv_.toNumber(v); }
    bool toBool(const Value& v) const { return conv_.toBool(v); }
    std::string toString(const Value& v) const;

    // script_names.cpp
    // The running call's locals: its own, or its scope object's once a closure holds it.
    std::map<std::string, Value>& locals() { return activation_ != 0 ? s_.objects[activation_ - 1].members : locals_; }
    // The scope a function defined at `at` of the running script closes over
    // (script_machine.cpp).
    std::size_t captureScope(std::size_t at);
    const std::vector<std::string>& namesUsed(const swf::ActionList& script, std::size_t at,
                                              const std::vector<std::string>* pool);
    // The object `super` stands for in the running call; undefined outside methods.
    Value superObject();
    // super(args) and super.name(args): the superclass's constructor or method run on this.
    // The place of the super object `v` is, if it is one.
    const std::size_t* superIndex(const Value& v) const {
        const auto* ref = std::get_if<ObjectRef>(&v);
        return ref != nullptr && s_.objects[ref->index].kind == ObjectKind::Super ? &ref->index : nullptr;
    }
    Value callSuper(std::size_t super, const std::string& name, const std::vector<Value>& args);
    std::string propertyName(const Value& v) const;
    std::string targetPath(const DisplayPath& path) const;
    std::optional<ClipRef> child(const DisplayPath& path, const std::string& name) const;
    Value targetClip(const std::string& target);
    Value getVariable(const std::string& name);
    Value slashPath(const std::string& text);
    Value lookUp(const std::string& name);
    void assign(const std::string& name, Value value);

    // script_members.cpp
    template <typename Map, typename Key>
    void store(Map& into, const Key& key, std::size_t nameBytes, Value value);
    template <typename Map, typename Key>
    bool forget(Map& from, const Key& key, std::size_t nameBytes);
    void setVariable(const DisplayPath& path, const std::string& name, Value value);
    ObjectRef newObject(ObjectKind kind);
    // An array: its elements as members "0", "1" ... and their count as "length".
    ObjectRef newArray(std::vector<Value> elements);
    // The length of an array; none for anything else.
    std::optional<std::size_t> lengthOf(const Value& array);
    // The first `most` elements of an array, a step each; none for anything else.
    std::vector<Value> elementsOf(const Value& array, std::size_t most);
    void setObjectMember(std::size_t index, const std::string& name, Value value);
    Value getMember(const Value& owner, const std::string& name);
    void setMember(const Value& owner, const std::string& name, Value value);
    // Removes a member a script may change (not a built-in's); whether there was one.
    bool deleteMember(const Value& owner, const std::string& name);
    // Removes a local of the running function, else a variable of the script's timeline.
    bool deleteVariable(const std::string& name);
    // The names of an object's own members, or a display object's variables, for for-in.
    std::vector<std::string> memberNames(const Value& owner);
    // A member of an object or its prototypes, with addProperty's getters called on `owner`.
    Value objectMember(const Value& owner, std::size_t index, const std::string& name);
    // Calls the setter of `name` on `owner`'s chain, if there is one; whether there was.
    bool setThroughAccessor(const Value& owner, std::size_t index, const std::string& name, const Value& value);
    // addProperty, hasOwnProperty of objects scripts made; none for other names.
    std::optional<Value> callObjectMethod(ObjectRef owner, const std::string& name, const std::vector<Value>& args);
    // Whether `constructor`'s prototype is on `object`'s chain of __proto__.
    bool isInstance(const Value& object, const Value& constructor);

    // script_clip_properties.cpp
    std::optional<Value> clipProperty(const Clip& clip, const DisplayPath& path, const std::string& name);
    bool setClipProperty(const Clip& clip, const std::string& name, const Value& value);
    std::optional<swf::Rect> scrollRectOf(const Value& value);

    // script_clip_methods.cpp
    Value callClipMethod(const DisplayPath& path, const std::string& name, const std::vector<Value>& args);
    template <typename F>
    void control(const DisplayPath& path, F&& action);
    void goTo(TimelinePlayer& t, int frame, bool play);
    void goToValue(TimelinePlayer& t, const Value& frame, int bias, bool play);
    // The exported character `name` names (any case before version 7).
    std::optional<std::uint16_t> exported(const std::string& name) const;

    // script_text_field.cpp
    // The field's state, made from the movie's field the first time a script changes it.
    TextField& editableField(DisplayObject& o);
    FieldFormat fieldFormat(const DisplayObject& o) const;
    std::vector<swf::TextRun> fieldRuns(const DisplayObject& o) const;
    TextLayout fieldLayout(const DisplayObject& o);
    void fitField(DisplayObject& o);
    Value textExtent(const Value& format, const std::vector<Value>& args);
    // A field's property by name; none for names fields do not have.
    std::optional<Value> fieldProperty(DisplayObject& o, const std::string& name);
    bool setFieldProperty(DisplayObject& o, const std::string& name, const Value& value);
    // createTextField on a timeline, and the methods of fields; none for other names.
    std::optional<Value> callFieldMethod(const DisplayPath& path, const std::string& name,
                                         const std::vector<Value>& args);
    Value createTextField(TimelinePlayer& parent, const DisplayPath& path, const std::vector<Value>& args);
    Value newTextFormat(const std::vector<Value>& args);
    Value formatObject(const FieldFormat& format);
    void applyFormat(const Value& object, FieldFormat& format);
    std::pair<std::size_t, std::size_t> fieldRange(std::size_t length, const std::vector<Value>& args,
                                                   std::size_t given) const;
    Value getTextFormat(const DisplayObject& o, const std::vector<Value>& args);
    void setTextFormat(DisplayObject& o, const std::vector<Value>& args);
    void replaceText(DisplayObject& o, const std::vector<Value>& args);
    // The methods of TextField.StyleSheet: setStyle, getStyle, getStyleNames, parseCSS, clear.
    Value callStyleSheetMethod(ObjectRef sheet, const std::string& name, const std::vector<Value>& args);
    // A style sheet object's styles as the HTML parser reads them.
    swf::StyleSheet styleSheetOf(std::size_t sheet);

    // script_gradient_fill.cpp
    // The fill style beginGradientFill's arguments make; none when they make none.
    std::optional<swf::FillStyle> gradientFill(const std::vector<Value>& args);

    // script_builtins.cpp
    // The built-in object a bare name stands for (flash, Math, Key, Stage...), if any.
    static std::optional<Value> globalObject(const std::string& name);
    // A function called by name alone: a global one, else a method of the script's target.
    Value globalFunction(const std::string& name, const std::vector<Value>& args);
    Value math(const std::string& name, const std::vector<Value>& args);
    // new NAME(args) of a class every script finds: Object, Color; undefined for others.
    Value construct(const std::string& name, const std::vector<Value>& args);
    // A method of a built-in object (Math, a Color); none when the object has no methods.
    std::optional<Value> callBuiltinMethod(ObjectRef owner, const std::string& name, const std::vector<Value>& args);

    // Methods of texts and numbers (charAt, split, toString(radix)...) and String.fromCharCode.
    // Texts count characters: UTF-8 from version 6, bytes before.
    Value callStringMethod(const std::string& text, const std::string& name, const std::vector<Value>& args);
    Value callNumberMethod(double n, const std::string& name, const std::vector<Value>& args);
    Value fromCharCode(const std::vector<Value>& args);
    Value split(const std::u32string& chars, const std::vector<Value>& args);
    std::size_t textLength(const std::string& text) const;
    // `count` units of `text` from `from` (bytes, or characters when `characters`); a
    // negative count runs to the end.
    std::string substring(const std::string& text, double from, double count, bool characters) const;
    // The code of the first byte or character; 0 for an empty text.
    double firstCode(const std::string& text, bool characters) const;
    // The text of one byte or character.
    std::string fromCode(double code, bool characters) const;

    Value setInterval(const std::vector<Value>& args, bool once);
    void clearInterval(int id);

    Value registerClass(const std::vector<Value>& args);
    Value newMatrix(const std::vector<Value>& args);
    void createGradientBox(ObjectRef matrix, const std::vector<Value>& args);
    // script_matrix.cpp: rotate, scale, translate and the other methods of a Matrix.
    std::optional<Value> callMatrixMethod(ObjectRef matrix, const std::string& name, const std::vector<Value>& args);

    // script_array.cpp
    // Sets an array's elements and length to `elements`.
    void replaceElements(ObjectRef array, std::vector<Value> elements);
    Value newArrayOf(const std::vector<Value>& args);
    Value callArrayMethod(ObjectRef array, const std::string& name, const std::vector<Value>& args);
    // f.call(this, args...) and f.apply(this, array); none for other names.
    std::optional<Value> callFunctionMethod(const FunctionRef& f, const std::string& name, const std::vector<Value>& args);

    // script_geom_filters.cpp
    // new of a class of flash.geom or flash.filters, by name; undefined for others.
    Value newBuiltIn(const std::string& className, const std::vector<Value>& args);
    // clone() of their objects, and Point's methods; none for others.
    std::optional<Value> callGeomMethod(ObjectRef owner, const std::string& name, const std::vector<Value>& args);
    Value transformOf(const ClipRef& clip);
    Value transformMember(ObjectRef transform, const std::string& name);
    void setTransformMember(ObjectRef transform, const std::string& name, const Value& value);
    swf::Matrix matrixFrom(const Value& object);
    Value matrixObject(const swf::Matrix& m);
    swf::ColorTransform colorTransformFrom(const Value& object);
    Value colorTransformObject(const swf::ColorTransform& c);
    std::optional<swf::Filter> filterFrom(const Value& object);
    Value filtersOf(const DisplayObject& o);
    void setFilters(DisplayObject& o, const Value& array);
    // script_loading.cpp
    // Queues a load for a later tick; false when the URL is empty or too many loads wait.
    bool requestLoad(LoadKind kind, DisplayPath target, std::optional<ObjectRef> owner, const std::string& url);
    // new MovieClipLoader, LoadVars or XML.
    Value newLoader(ObjectKind kind, const std::vector<Value>& args);
    Value callLoaderMethod(ObjectRef owner, const std::string& name, const std::vector<Value>& args);
    // loadMovie, unloadMovie, loadVariables, getBytesLoaded/Total, getSWFVersion of a clip;
    // none for other names.
    std::optional<Value> callClipLoadMethod(const DisplayPath& path, const std::string& name,
                                            const std::vector<Value>& args);
    // GetUrl and GetUrl2: loads into clips; every other use (windows, levels, fscommand)
    // stays closed.
    void getUrl(const std::string& url, const std::string& target, int flags);
    // _levelN: the main timeline for 0, the clip a movie was loaded into for the others; none
    // when nothing was loaded there.
    std::optional<ClipRef> level(int n) const;
    void loadLevel(int n, const std::string& url, bool variables);
    // The clip a loader names: a clip, or a path to one.
    std::optional<DisplayPath> loadTarget(const Value& target);
    void finishLoad(PendingLoad& load);
    void broadcast(ObjectRef loader, const std::string& event, std::vector<Value> args);
    void callHandler(const Value& owner, const std::string& name, const std::vector<Value>& args);

    // script_xml.cpp
    Value newXml(const std::vector<Value>& args);
    Value newXmlNodeOf(const std::vector<Value>& args);
    std::size_t newXmlNode(ObjectKind kind, std::uint8_t type, std::string name, std::string value);
    XmlNode* xmlNode(const Value& v);
    // Reads `text` into the children of `document`, and its status, xmlDecl and docTypeDecl.
    void parseXml(std::size_t document, const std::string& text);
    std::string xmlText(std::size_t index, int depth);
    // firstChild, childNodes, nodeName ...; none for names nodes do not have.
    std::optional<Value> xmlProperty(std::size_t index, const std::string& name);
    bool setXmlProperty(std::size_t index, const std::string& name, const Value& value);
    bool detachXml(std::size_t child, std::size_t parent);
    // appendChild, createElement, toString ...; none for other names.
    std::optional<Value> callXmlMethod(ObjectRef owner, const std::string& name, const std::vector<Value>& args);

    // script_sound.cpp
    Value newSound(const std::vector<Value>& args);
    Value callSoundMethod(ObjectRef owner, const std::string& name, const std::vector<Value>& args);
    // duration and position, in milliseconds; none for other names.
    std::optional<Value> soundProperty(std::size_t owner, const std::string& name) const;
    double soundPosition(const SoundState& sound) const;
    // Sounds whose starts have played through call their onSoundComplete.
    void finishSounds();

    // script_net_stream.cpp
    Value newNetStream(const std::vector<Value>& args);
    Value callNetMethod(ObjectRef owner, const std::string& name, const std::vector<Value>& args);
    // The file of a NetStream's play() has been read (or not): the stream starts.
    void startStream(ObjectRef owner, const GateFile& file);
    // Every playing stream's time moves on with the clock; attached Videos show its picture.
    void advanceStreams();
    // attachVideo and clear of a Video object; none for other names or objects.
    std::optional<Value> callVideoMethod(const DisplayPath& path, const std::string& name,
                                         const std::vector<Value>& args);
    Value statusInfo(const std::string& code, const std::string& level);

    // script_prototypes.cpp
    // The object holding the members of `f`, made when first asked for.
    std::size_t functionObject(const FunctionRef& f);
    // f.prototype: a new object whose constructor is `f`, until a script sets another.
    Value prototypeOf(const FunctionRef& f);
    // new f(args): an object whose __proto__ is f.prototype, with `f` run on it.
    Value instantiate(const FunctionRef& f, const std::vector<Value>& args);
    // A member not an object's own, found up its chain of __proto__.
    Value inherited(const ScriptObject& from, const std::string& name);
    // The prototype of the class registered for the clip's character, if any.
    std::optional<Value> classPrototype(const DisplayObject* o);

    // script_color.cpp
    Value newColor(const std::vector<Value>& args);
    Value callColorMethod(ObjectRef color, const std::string& name, const std::vector<Value>& args);
    Value rectangle(const std::vector<Value>& args);

    // script_bitmap_data.cpp
    Value newBitmapData(const std::vector<Value>& args);
    Value loadBitmap(const std::vector<Value>& args);
    Value callBitmapDataMethod(ObjectRef owner, const std::string& name, const std::vector<Value>& args);
    Value attachBitmap(const DisplayPath& path, const std::vector<Value>& args);
    Value beginBitmapFill(DisplayObject& o, const std::vector<Value>& args);

    ScriptEngine::State& s_;
    Conversions conv_{s_.version};
    TimelinePlayer& root_;
    DisplayPath self_;  // the timeline the script belongs to, or the function was defined in
    // The timeline playhead actions and the empty target act on: the script's own, or from
    // version 6 on the clip a method was called on.
    DisplayPath target_ = self_;
    std::vector<Value> stack_;
    const std::vector<std::string>* pool_ = nullptr;
    std::vector<Value> registers_ = std::vector<Value>(4);
    // The script being run and the index of its next action.
    const swf::ActionList* script_ = nullptr;
    std::size_t pc_ = 0;
    // Inside a function: its locals, this, depth of calls, and what it returned.
    bool inFunction_ = false;
    std::map<std::string, Value> locals_;
    // Once a function defined in this call closes over its locals: their Scope object's place
    // plus one, where locals() finds them from then on.
    std::size_t activation_ = 0;
    std::size_t closure_ = 0;  // the scopes the running function closes over (FunctionRef::closure)
    std::size_t home_ = 0;     // where super starts (call's `home`)
    // The running function's DefineFunction action and constant pool.
    const swf::ActionList* functionScript_ = nullptr;
    std::size_t functionAt_ = 0;
    const std::vector<std::string>* functionPool_ = nullptr;
    // The objects of the enclosing with blocks, innermost last: bare names are looked for
    // in them first.
    std::vector<Value> with_;
    int blocks_ = 0;  // with and try blocks being run
    Value this_;
    int depth_ = 0;
    std::optional<Value> returned_;
};

// Playhead actions move sprites, and the main timeline only when the engine lets them.
template <typename F>
void Machine::control(const DisplayPath& path, F&& action) {
    if (path.empty() && !s_.movesMainTimeline) {
        return;
    }
    if (const auto clip = resolve(root_, path); clip && clip->timeline != nullptr) {
        action(*clip->timeline);
    }
}

}  // namespace lumigrab::player::avm1
