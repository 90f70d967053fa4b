// How script display objects and the player's display nodes belong together.
//
// The model
// ---------
// Every ActionScript 3 display object is a machine Object linked to one DisplayNode. The node
// is a player::DisplayObject (the placement the painter reads: matrix in twips, colour
// transform, blend mode, filters, visibility, name, the character it shows, its Graphics
// drawing ...) plus the tree links scripts change: its parent and its children in index order
// (the `children` field of player::DisplayObject, which only ever holds DisplayNodes). The
// Object owns its node through Object::native; the node points back to its Object (`script`).
// Both live as long as the machine (the playback), so an object off the stage (`new Sprite()`
// not yet added, or removed) keeps its state and can be added again anywhere; raw node
// pointers stay valid for as long as the machine does.
//
// The World (one per machine, Machine::world) holds the stage, the main timeline's root, the
// listeners of every EventDispatcher, the running timers and the built-in classes.
//
// Painting
// --------
// Playback::scriptStage() gives World::stage; render/ paints it like any display object: what
// the node's own fields show (character, drawing, text, button state ...), then its children
// in index order (a child with a clip depth masks the timeline children above it up to that
// depth; a node another one uses as its `mask` is not drawn for itself). A class whose nodes
// show something new adds a field to player::DisplayObject and the matching branch to
// StagePainter::paintCharacter; the node itself never draws. Bounds (width, getBounds) come
// from player/display_bounds.h, so that field needs its branch in ownBounds too.
//
// Deriving (Bitmap, TextField, Video, Loader ...)
// -----------------------------------------------
// 1. Define the class on the right base after installDisplay ran (defineClass copies the
//    base's traits when it is called): `vm.defineClass("flash.display.Bitmap",
//    world(vm).classes.displayObject, bitmapInit)`; a container derives from
//    classes.container, which gives it addChild and the rest.
// 2. In its native init, get the node with `ensureNode<MyNode>(vm, self)`: MyNode is a struct
//    deriving from DisplayNode with whatever the class keeps. It makes the node when the
//    object has none yet and returns the one already linked otherwise: a timeline that places
//    a character (an EditText for TextField, a VideoStream for Video) makes a plain DisplayNode
//    with `character` set first and runs the class's init after, so an init must accept a
//    node it did not make (nodeAs<MyNode> is then null: keep what MyNode would hold elsewhere,
//    or test the character).
// 3. Native methods find the node with `nodeAs<MyNode>(vm, self)` (null for another kind) or
//    `nodeOf(vm, value)` (any display object; null when the value is not one).
// 4. To put something on the stage from C++ (a Loader's content), use addChildAt below; it
//    sends the added / addedToStage events scripts expect. A loaded movie's own timeline is
//    made with display_classes.h's instantiate(vm, id, cls, &loadedMovie) (character 0 is not
//    a character: make a node with a TimelineState of the movie's main timeline, `movie` set,
//    and call construct), so that what it places comes from that movie.
// 5. Events from C++: sendEvent for a plain Event to one target (nothing happens when no one
//    listens), dispatchEvent for an event object of any class. Call them inside Machine::run.
// 6. DisplayObject.filters goes through World::filters (FilterHooks below).
#pragma once

#include "player/avm2/machine.h"
#include "player/display_list.h"

#include "swf/movie_data.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace lumigrab::player {
class FileGate;
}

namespace lumigrab::player::avm2::display {

// The timeline a MovieClip plays (its own symbol's, or the main one for the root).
struct TimelineState {
    const swf::Timeline* timeline = nullptr;
    int frame = 0;  // 0-based, the frame shown
    bool playing = true;
    int scriptDoneFor = -1;             // the frame whose frame script ran since it was shown
    std::map<int, Value> frameScripts;  // addFrameScript: 0-based frame -> function
    int frameCount() const { return timeline == nullptr ? 1 : static_cast<int>(timeline->frames.size()); }
};

// The stage's own depth, to tell it from every other node.
inline constexpr int kStageDepth = -2;

struct DisplayNode : player::DisplayObject {
    DisplayNode() = default;
    DisplayNode(const DisplayNode&) = delete;
    DisplayNode& operator=(const DisplayNode&) = delete;
    virtual ~DisplayNode() = default;

    Object* script = nullptr;       // the script object it belongs to
    DisplayNode* parent = nullptr;  // null off the stage tree
    // The depth a timeline placed it at; -1 when a script added it (the timeline leaves it).
    int depth = -1;
    std::unique_ptr<TimelineState> timeline;  // MovieClip and the main timeline
    // The movie whose characters it and its timeline show (a loaded movie's own); null for
    // the playing movie.
    const swf::Movie* movie = nullptr;
    Value graphics;                           // its Graphics object once asked for
    DisplayNode* masking = nullptr;           // the object this one is the mask of
    Value filterList;                         // what `filters` was last set to (see FilterHooks)
    // Properties kept only for scripts to read back (mouseEnabled, tabIndex ...), by name.
    std::unordered_map<const std::string*, Value> kept;

    std::size_t childCount() const { return children.size(); }
    DisplayNode* child(std::size_t i) const { return static_cast<DisplayNode*>(children[i]); }
};

// The classes of the display API, for the C++ side to test and construct instances.
struct DisplayClasses {
    Class* eventDispatcher = nullptr;
    Class* event = nullptr;
    Class* displayObject = nullptr;
    Class* interactiveObject = nullptr;
    Class* container = nullptr;
    Class* sprite = nullptr;
    Class* movieClip = nullptr;
    Class* shape = nullptr;
    Class* stage = nullptr;
    Class* simpleButton = nullptr;
    Class* point = nullptr;
    Class* rectangle = nullptr;
    Class* matrix = nullptr;
    Class* colorTransform = nullptr;
    Class* transform = nullptr;
};

struct Listener {
    const std::string* type = nullptr;
    Value function;
    bool capture = false;
    int priority = 0;
    std::uint64_t order = 0;
};

// `DisplayObject.filters` goes through these, so that the filter classes (another part)
// can turn script filters into the placement's swf::Filter list the painter draws. By
// default the array is only kept for scripts to read back.
struct FilterHooks {
    Value (*get)(Machine& vm, DisplayNode& node) = nullptr;
    void (*set)(Machine& vm, DisplayNode& node, Value filters) = nullptr;
};

// What the player keeps beside one machine for the display API: the movie, the stage, the
// listeners of every dispatcher. One per machine (Machine::host), made by installDisplay.
struct World {
    const swf::Movie* movie = nullptr;  // set by the player before scripts run
    DisplayClasses classes;
    FilterHooks filters;
    DisplayNode* stage = nullptr;
    DisplayNode* root = nullptr;  // the main timeline's MovieClip, under the stage
    std::unordered_map<const Object*, std::vector<Listener>> listeners;
    std::uint64_t nextListener = 0;
    // Objects listening for the frame's broadcast events (enterFrame, frameConstructed,
    // exitFrame), on or off the stage, in the order they first listened.
    std::vector<Object*> broadcastListeners;
    std::vector<Object*> runningTimers;  // flash.utils.Timer objects started and not stopped
    // The files beside the movie (null: the movie loads nothing) and the NetConnections and
    // NetStreams with work for the next tick (player/avm2/media).
    const player::FileGate* files = nullptr;
    std::vector<Object*> netObjects;
    std::vector<Object*> loaders;  // Loaders with a file to read on the next tick
    std::vector<Object*> urlLoaders;  // URLLoaders with a file to read on the next tick
    std::size_t nodeCount = 0;
    std::size_t instanceCount = 0;  // names "instanceN" for timeline objects placed unnamed
    std::vector<std::string> errors;  // script errors of handlers, for the player to report
};

// The world of `vm`; throws a script error when the display API is not installed.
World& world(Machine& vm);

// The node of a display object; null when `v` is not a display object.
DisplayNode* nodeOf(Machine& vm, Value v);
// The node of a display object a native method runs on; a TypeError when it has none yet
// (a subclass's constructor reaching it before its super() call).
DisplayNode& requireNode(Machine& vm, Value v);
template <class T>
T* nodeAs(Machine& vm, Value v) {
    return dynamic_cast<T*>(nodeOf(vm, v));
}

// Links `self` to a new node (counted against the budget of display objects).
void link(Machine& vm, Object* self, std::shared_ptr<DisplayNode> node);

template <class T>
T& ensureNode(Machine& vm, Value self) {
    if (T* existing = nodeAs<T>(vm, self)) return *existing;
    if (!self.isObject()) vm.throwError("TypeError", "a display object needs an object");
    auto node = std::make_shared<T>();
    T& ref = *node;
    link(vm, self.o, std::move(node));
    return ref;
}

// The tree. addChildAt takes the child from its old parent first and sends added, then
// addedToStage to it and every object below it when it joins the stage; removeChild sends
// removed and removedFromStage before it leaves.
void addChildAt(Machine& vm, DisplayNode& parent, DisplayNode& child, std::size_t index);
void removeChild(Machine& vm, DisplayNode& child);
bool onStage(const DisplayNode& node);

// The node's matrix from its own coordinates to the stage's (twips).
swf::Matrix concatenatedMatrix(const DisplayNode& node);

// Sends `event` (an Event object) to `target` through the capture, target and bubble phases
// along the display parent chain; returns false when a listener prevented its default.
bool dispatchEvent(Machine& vm, Value target, Value event);
// Makes an Event of the type (flash.events.Event).
Value makeEvent(Machine& vm, std::string_view type, bool bubbles = false, bool cancelable = false);
// Sends a plain Event of `type` to `target` when something listens for it.
void sendEvent(Machine& vm, Object* target, std::string_view type, bool bubbles = false);

}  // namespace lumigrab::player::avm2::display
