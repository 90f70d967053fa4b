// The stage while a movie plays: display lists of the main timeline, of every sprite instance
// and of every button, advanced tick by tick. Frame scripts are queued here and run by
// player/avm1/script_engine.h in the phases player::tick names.
#pragma once

#include "player/bitmap/bitmap_view.h"
#include "swf/movie_data.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lumigrab::player {

// Live display objects in the whole tree, and how deep sprites and buttons may nest.
inline constexpr std::size_t kMaxDisplayObjects = 200'000;
inline constexpr int kMaxDisplayNesting = 64;

// Counts live display objects so that a movie placing sprites inside sprites cannot grow the
// tree without end.
struct ObjectBudget {
    std::size_t live = 0;
};

class ObjectToken {
public:
    ObjectToken() = default;
    explicit ObjectToken(ObjectBudget& budget);
    ObjectToken(ObjectToken&& other) noexcept : budget_(std::exchange(other.budget_, nullptr)) {}
    ObjectToken& operator=(ObjectToken&& other) noexcept;
    ~ObjectToken();

private:
    ObjectBudget* budget_ = nullptr;
};

// Where a display object sits: the depths from the main timeline down to it. Scripts name
// objects by path, so that one removed while they run is simply no longer found.
using DisplayPath = std::vector<std::uint16_t>;

// Frame scripts waiting to run, in the order their frames were shown.
struct ScriptQueue {
    struct Entry {
        DisplayPath timeline;
        const swf::ActionList* script = nullptr;
    };
    std::deque<Entry> pending;
    bool clipEvents = false;  // some object placed so far runs scripts on enterFrame
};

// A text field's text as scripts set it: plain, or in the HTML subset fields read.
struct FieldText {
    std::string value;
    bool html = false;
};

// What scripts draw into a sprite (lineStyle, beginFill, lineTo ...), under its children: one
// group of styles and edges in twips, and the pen.
struct Drawing {
    swf::Shape shape;
    swf::Point pen;
    swf::Point fillStart;    // where the open fill began, to close it
    std::uint16_t fill = 0;  // 1-based styles in force; 0 none
    std::uint16_t line = 0;
    // The stores of beginBitmapFill, which its bitmap fill styles name by index.
    std::vector<std::shared_ptr<bitmap::PixelStore>> bitmapFills;
    // Counts the changes, so that a painter can keep what it built from the drawing while the
    // drawing stays the same.
    std::uint64_t version = 0;
};

// The pictures a NetStream plays, as a Video object attached to it shows them: the script
// engine moves `frame` on with the stream's time, the painter decodes up to it.
struct VideoFeed {
    std::shared_ptr<const swf::VideoStream> stream;  // null until a file plays
    std::uint16_t frame = 0;  // the picture due
    bool started = false;     // a picture is due
};

class TimelinePlayer;
struct DisplayObject;
struct TextField;
using DisplayList = std::map<std::uint16_t, DisplayObject>;  // by depth, drawn lowest first

// A placed object: its placement (what the timeline or a script set: matrix, colour, name,
// blend mode, filters ...) and what it holds while it lives. The placement is a base so that
// it is copied and reset as one value while the painter and scripts read its fields as the
// object's own.
struct DisplayObject : swf::Placement {
    DisplayObject();
    DisplayObject(DisplayObject&&) noexcept;
    DisplayObject& operator=(DisplayObject&&) noexcept;
    ~DisplayObject();

    swf::Placement& placement() { return *this; }
    const swf::Placement& placement() const { return *this; }

    std::uint16_t characterId = 0;
    const swf::Character* character = nullptr;  // null when the id names nothing
    // Set by scripts: the part of the object shown, in its own twips, moved to its origin.
    std::optional<swf::Rect> scrollRect;
    // Set by scripts, or by the variable a text field shows: replaces the field's own text.
    std::optional<FieldText> text;
    // Shared so that a painter can hold a weak reference to it beside what it built from it:
    // while that reference lives, no other drawing takes this one's address.
    std::shared_ptr<Drawing> drawing;
    // Set for an object that shows a pixel store (a Bitmap, attachBitmap, a loaded picture).
    std::optional<bitmap::BitmapView> bitmap;
    bool transformedByScript = false;  // the timeline leaves its matrix and colour alone
    bool madeByScript = false;         // attached by a script: the timeline never removes it
    // Set by setMask: the object masking this one, by its path from the main timeline. Whether
    // this one masks another (through setMask or `mask`): it is then drawn only as that mask.
    std::optional<DisplayPath> maskPath;
    bool isMask = false;
    // The _xscale, _yscale and _rotation scripts last set, and the matrix they made: read back
    // as they were set while the matrix is still that one.
    struct ScriptScale {
        double xscale = 100;
        double yscale = 100;
        double rotation = 0;
        swf::Matrix made;
    };
    std::optional<ScriptScale> scriptScale;

    std::unique_ptr<TimelinePlayer> sprite;     // a sprite's own playhead and display list
    // A movie or picture loaded into this clip (loadMovie, MovieClipLoader): `sprite` plays its
    // main timeline and draws its characters, which this keeps alive.
    std::shared_ptr<const swf::Movie> loaded;
    // A Video object's NetStream (attachVideo): shown in place of the character's own frames.
    std::shared_ptr<const VideoFeed> feed;
    std::unique_ptr<DisplayList> buttonState;   // a button's up state
    // A text field as scripts changed or made it (player/text_field.h); `character` then
    // points into it.
    std::unique_ptr<TextField> field;
    ObjectToken token;
    // The tree ActionScript 3 builds (player/avm2/display): children in index order, drawn
    // above the drawing; the objects belong to the script machine.
    std::vector<DisplayObject*> children;
    // Set by a script (the `mask` property): drawn only as the coverage this object shows through.
    const DisplayObject* mask = nullptr;
};

// One timeline's playhead and display list.
class TimelinePlayer {
public:
    // `scripts` collects the scripts of frames shown; null leaves them out. `path` is where
    // the timeline sits (empty for the main one).
    TimelinePlayer(const swf::Movie& movie, const swf::Timeline& timeline, ObjectBudget& budget,
                   int nesting, ScriptQueue* scripts = nullptr, DisplayPath path = {});

    // Shows the first frame: the state right after the timeline is placed.
    void enter();
    // One tick: children already on the list advance, then this timeline, unless stopped,
    // goes to its next frame, looping at its end.
    void tick();
    // Goes to `frame` (clamped to the timeline) as a script asks: the frames between are
    // replayed without their scripts, the scripts of `frame` are queued. Returns the number
    // of frames and tags replayed, the work it took.
    std::size_t gotoFrame(int frame);
    void setPlaying(bool playing) { playing_ = playing; }
    // Puts a new object of `characterId` (none: an empty sprite) at `depth`, replacing what
    // was there, as scripts attach them; returns it. Throws PlayerError past the budgets.
    DisplayObject& attach(std::optional<std::uint16_t> characterId, std::uint16_t depth, const std::string& name);
    // Puts a new text field at `depth` as createTextField makes them; returns it. Throws
    // PlayerError past the budget of objects.
    DisplayObject& attachField(std::unique_ptr<TextField> field, std::uint16_t depth, const std::string& name);
    // Puts `movie` into the sprite at `depth` in place of what it showed: the sprite keeps its
    // placement and plays the movie's main timeline from its first frame; a null movie leaves it
    // empty (unloadMovie). Returns the sprite, or null when `depth` holds none.
    DisplayObject* load(std::uint16_t depth, std::shared_ptr<const swf::Movie> movie);
    // The timeline now sits at `path` (its object changed depth): it and the timelines below
    // it take their new paths. Returns the number of timelines moved.
    std::size_t rebase(DisplayPath path);

    int frame() const { return frame_; }
    int frameCount() const { return static_cast<int>(timeline_->frames.size()); }
    // The frame a label names (any case), if any.
    std::optional<int> labelledFrame(const std::string& label) const;
    const DisplayPath& path() const { return path_; }
    const swf::Movie& movie() const { return *movie_; }
    const DisplayList& objects() const { return list_; }
    DisplayList& objects() { return list_; }
    // The main timeline's own matrix and colour, which only scripts set (_root._x ...); a
    // sprite's are its object's.
    const swf::Placement& ownPlacement() const { return own_; }
    swf::Placement& ownPlacement() { return own_; }

private:
    // Both return the frames and tags they replayed.
    std::size_t runFrame(int frame, bool withScripts);
    void place(const swf::PlaceObject& tag);
    // Puts a new object of `characterId` at `depth` and queues its load scripts.
    void placeNew(std::uint16_t depth, std::uint16_t characterId, swf::Placement placement);
    std::size_t loopToStart(bool withScripts);
    DisplayObject create(std::uint16_t characterId, std::uint16_t depth);

    const swf::Movie* movie_;
    const swf::Timeline* timeline_;
    ObjectBudget* budget_;
    int nesting_;
    ScriptQueue* scripts_;
    DisplayPath path_;
    int frame_ = -1;
    bool playing_ = true;
    DisplayList list_;
    swf::Placement own_;
};

// Advances every sprite inside a display list by one tick.
void tickChildren(DisplayList& list);

// `o` now sits at `path` (a script changed its depth): the timelines in and below it take
// their new paths. Returns the number of objects visited.
std::size_t rebase(DisplayObject& o, const DisplayPath& path);

}  // namespace lumigrab::player
