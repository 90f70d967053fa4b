// What scripts made and hold, kept from tick to tick: their objects, the variables of
// timelines, the counts the budgets watch, the clock and the random numbers.
#pragma once

#include "script_engine.h"
#include "script_value.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace lumigrab::player::avm1 {

// Plain objects take any member; the others are built in and their members fixed.
enum class ObjectKind : std::uint8_t { Plain, Namespace, RectangleClass, Math, Color, ObjectClass, Array, MatrixClass, Matrix, StringClass,
                                      BitmapDataClass, BitmapData,
                                      Idle,  // Key and Mouse: present, never pressed or moved
                                      TextFormat,  // members as any object's, and getTextExtent
                                      StyleSheetClass, StyleSheet,  // styles as members, by selector
                                      BuiltInClass,  // a class of flash.geom or flash.filters: its name is its target
                                      Transform,     // a clip's flash.geom.Transform: reads and sets the clip's own
                                      // Loaders of files beside the movie (script_loading.cpp);
                                      // they take members as plain objects do.
                                      ClipLoader, LoadVars, Xml, NetConnection, NetStream,
                                      // Scopes functions close over: the locals of a call
                                      // (Scope) and the object of a with block (WithScope, its
                                      // target); `link` is the enclosing scope.
                                      Scope, WithScope,
                                      // `super` in a method: `this` as target, `link` the
                                      // prototype the running method belongs to.
                                      Super,
                                      Sound,
                                      XmlNode };  // its tree in State::xmlNodes, as an XML's  // takes members (onSoundComplete); its state in State::sounds

// Whether scripts may set and delete members of an object of this kind.
inline bool takesMembers(ObjectKind kind) {
    return kind == ObjectKind::Plain || kind == ObjectKind::Array || kind == ObjectKind::Matrix ||
           kind == ObjectKind::TextFormat || kind == ObjectKind::ClipLoader || kind == ObjectKind::LoadVars ||
           kind == ObjectKind::Xml || kind == ObjectKind::NetConnection || kind == ObjectKind::NetStream ||
           kind == ObjectKind::Sound || kind == ObjectKind::XmlNode;
}

struct ScriptObject {
    ObjectKind kind = ObjectKind::Plain;
    std::map<std::string, Value> members;
    // A Color's or a Transform's clip, as given: a clip or its path. A plain object made by a
    // class of flash.geom or flash.filters: the class's name.
    Value target;
    std::shared_ptr<bitmap::PixelStore> pixels;  // a BitmapData's, shared with what shows it
    std::size_t link = 0;  // Scope, WithScope, Super: another object's place plus one, or 0
    // Members addProperty made: their getter and setter, called in their stead.
    std::map<std::string, std::pair<Value, Value>> accessors;
};

// flash.display and its BitmapData class, made with the other built-in objects
// (script_bitmap_data.cpp).
void installBitmapData(ScriptEngine::State& s);

// Ends the running script: an action outside what we run, or a limit reached.
struct Halt {};
// A value a script threw: caught by the nearest try with a catch block, else it ends the
// running script as Halt does.
struct Thrown : Halt {
    Value value;
};

// Objects that exist before any script runs, by their place among the objects.
inline constexpr std::size_t kFlash = 0;
inline constexpr std::size_t kFlashGeom = 1;
inline constexpr std::size_t kRectangleClass = 2;
inline constexpr std::size_t kMath = 3;
inline constexpr std::size_t kObjectClass = 4;
inline constexpr std::size_t kMatrixClass = 5;
inline constexpr std::size_t kStage = 6;
inline constexpr std::size_t kKey = 7;
inline constexpr std::size_t kMouse = 8;
inline constexpr std::size_t kStringClass = 9;
inline constexpr std::size_t kGlobal = 10;
inline constexpr std::size_t kTextFieldClass = 11;
inline constexpr std::size_t kStyleSheetClass = 12;
inline constexpr std::size_t kBuiltInObjects = 13;
// How deep with and try blocks nest inside one function or script.
inline constexpr int kMaxBlockNesting = 64;
// How far a member is looked for up a chain of prototypes.
inline constexpr int kMaxPrototypeChain = 64;

// A function setInterval or setTimeout runs on the scripts' clock: `function`, or the method
// of `owner` named `method` as it is when the time comes.
struct Interval {
    Value function;
    Value owner;
    std::string method;
    std::vector<Value> args;
    double period = 0;  // milliseconds
    double due = 0;
    bool once = false;
};

// A file a script asked for, read on a later tick (script_loading.cpp).
enum class LoadKind : std::uint8_t { Movie, Variables, VarsObject, Xml, Stream };
struct PendingLoad {
    LoadKind kind = LoadKind::Movie;
    DisplayPath target;  // Movie and Variables: the clip the file goes into
    std::optional<ObjectRef> owner;  // the MovieClipLoader, LoadVars or XML object asking
    std::string url;
    std::string base;  // the folder of the movie asking, inside the gate's
    bool placed = false;  // a movie in place, its onLoadInit due on the next tick
};

// A NetStream playing an FLV file on the scripts' clock (script_net_stream.cpp).
struct NetStreamState {
    std::shared_ptr<VideoFeed> feed = std::make_shared<VideoFeed>();  // what attached Videos show
    std::vector<std::uint32_t> times;  // of each picture, in milliseconds
    double length = 0;        // milliseconds: the last tag's time, or onMetaData's duration
    double startedAt = 0;     // the scripts' clock when the stream's time 0 played
    double pausedAt = -1;     // the stream's time while paused; negative while it plays
    bool playing = false;     // a file is open
    bool stopSent = false;    // NetStream.Play.Stop has been sent for its end
};

// A Sound object (script_sound.cpp): the library sound attached, its settings and its time.
struct SoundState {
    std::uint16_t id = 0;  // 0 until attachSound finds the sound
    double duration = 0;   // milliseconds
    double volume = 100;   // percent
    double pan = 0;        // -100 left .. 100 right
    double leftToLeft = 100, leftToRight = 0, rightToLeft = 0, rightToRight = 100;  // setTransform
    bool playing = false;
    double startedAt = 0;  // the scripts' clock at start()
    double offset = 0;     // milliseconds into the sound it started at
    double loops = 1;
    double position = 0;   // where it stopped
};
// A node of an XML tree (script_xml.cpp): an XML object (the document) or an XMLNode.
struct XmlNode {
    std::uint8_t type = 1;  // 1 element, 3 text
    bool named = true;      // a document has no name
    std::string name;
    std::string value;
    std::vector<std::size_t> children;  // by their objects' places
    std::size_t parent = 0;      // its object's place plus one; 0 for none
    std::size_t attributes = 0;  // the attributes object's place plus one, made when asked for
    std::size_t childArray = 0;  // the childNodes array's place plus one, kept up to date
};
// How deep XML trees nest for toString and appendChild.
inline constexpr int kMaxXmlNesting = 256;

// Starts and stops handed to the mixer in one tick, at most.
inline constexpr std::size_t kMaxStartedSounds = 256;

struct ScriptEngine::State {
    State(int movieVersion, double rate);

    int version;
    bool movesMainTimeline = false;  // stop, play and the gotos reach the main timeline too
    std::vector<ScriptObject> objects;
    std::map<std::pair<DisplayPath, std::string>, Value> variables;
    std::size_t values = 0;       // variables plus members held
    std::size_t storedBytes = 0;  // of the texts among them
    std::size_t steps = 0;        // of the tick being run
    double frameRate;
    std::uint64_t ticks = 0;  // run before the one running
    std::optional<bool> boundFields;  // the movie has text fields that show a variable
    // The members of functions (their prototype first), by the action that defines them.
    // Closures of one definition made by different calls have members of their own.
    std::map<std::tuple<const swf::ActionList*, std::size_t, std::size_t>, std::size_t> functionObjects;
    // The super object of each (this, prototype) met, made once: this as an object's place
    // plus one (0 for a clip) and the clip's path.
    std::map<std::tuple<std::size_t, DisplayPath, std::size_t>, std::size_t> supers;
    // The names each function's body may look up (the texts it pushes, its parameters), sorted,
    // by its DefineFunction action.
    std::map<std::pair<const swf::ActionList*, std::size_t>, std::vector<std::string>> functionNames;
    bool accessors = false;  // a script has called addProperty: members may be getters
    // Classes registered for exported sprites (Object.registerClass), by character id.
    std::map<std::uint16_t, FunctionRef> classes;
    std::map<int, Interval> intervals;  // by the id setInterval gave
    int lastInterval = 0;
    int initFramesRun = 0;  // main timeline frames whose DoInitAction scripts ran
    const FileGate* files = nullptr;   // none: nothing loads
    std::vector<PendingLoad> loads;    // in the order scripts asked
    std::size_t loadsDone = 0;         // files read over the playback, for the budget
    std::size_t bytesLoaded = 0;
    std::map<std::size_t, NetStreamState> streams;  // by the NetStream object's place
    std::map<std::size_t, SoundState> sounds;       // by the Sound object's place
    std::map<std::size_t, XmlNode> xmlNodes;        // by the node's object's place
    std::vector<swf::StartSound> soundsStarted;     // this tick's, for the mixer
    std::mt19937 random{0x4c756d69};
    bitmap::BitmapPainter* bitmapPainter = nullptr;
    std::size_t bitmapBytes = 0;  // pixel memory of the BitmapData objects not disposed  // BitmapData.draw and applyFilter paint with it
    // A number in [0, 1).
    double nextRandom() { return std::uniform_real_distribution<double>(0.0, 1.0)(random); }
};

}  // namespace lumigrab::player::avm1
