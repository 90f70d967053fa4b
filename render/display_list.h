// The stage while a movie plays: display lists of the main timeline, of every sprite instance
// and of every button, advanced tick by tick as a player without scripts does.
#pragma once

#include "swf/movie_data.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lumigrab::render {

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

class TimelinePlayer;
struct DisplayObject;
using DisplayList = std::map<std::uint16_t, DisplayObject>;  // by depth, drawn lowest first

struct DisplayObject {
    DisplayObject();
    DisplayObject(DisplayObject&&) noexcept;
    DisplayObject& operator=(DisplayObject&&) noexcept;
    ~DisplayObject();

    std::uint16_t characterId = 0;
    const swf::Character* character = nullptr;  // null when the id names nothing
    swf::Matrix matrix;
    swf::ColorTransform colorTransform;
    std::uint16_t ratio = 0;
    std::uint16_t clipDepth = 0;  // masks the objects above it up to this depth
    std::string name;
    // Kept as placed for the layers that draw them: blend modes, filters, cached bitmaps.
    swf::BlendMode blendMode = swf::BlendMode::Normal;
    std::vector<swf::Filter> filters;
    bool cacheAsBitmap = false;
    std::optional<swf::Rgba> opaqueBackground;  // fills the cached bitmap's box
    bool visible = true;

    std::unique_ptr<TimelinePlayer> sprite;     // a sprite's own playhead and display list
    std::unique_ptr<DisplayList> buttonState;   // a button's up state
    ObjectToken token;
};

// One timeline's playhead and display list.
class TimelinePlayer {
public:
    TimelinePlayer(const swf::Movie& movie, const swf::Timeline& timeline, ObjectBudget& budget,
                   int nesting);

    // Shows the first frame: the state right after the timeline is placed.
    void enter();
    // One tick: children already on the list advance, then this timeline goes to its next
    // frame, looping at its end.
    void tick();

    int frame() const { return frame_; }
    const DisplayList& objects() const { return list_; }

private:
    void runFrame(int frame);
    void place(const swf::PlaceObject& tag);
    void loopToStart();
    DisplayObject create(std::uint16_t characterId);

    const swf::Movie* movie_;
    const swf::Timeline* timeline_;
    ObjectBudget* budget_;
    int nesting_;
    int frame_ = -1;
    DisplayList list_;
};

// Advances every sprite inside a display list by one tick.
void tickChildren(DisplayList& list);

}  // namespace lumigrab::render
