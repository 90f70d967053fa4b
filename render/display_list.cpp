/*
 * Plays timelines without scripts. Each TimelinePlayer applies its frames' place and remove tags
 * to a depth-ordered display list. Creating an object for a sprite or button builds that child's
 * own player or up-state list, recursively. Every object holds an ObjectToken from one shared
 * ObjectBudget, so the live count is checked as the tree grows and drops as objects are destroyed,
 * while nesting depth is checked on each creation. tick advances children before the parent's own
 * frame, and the end of a timeline returns to frame 0 by reconciling the list with what frame 0
 * places.
 */
#include "display_list.h"

#include "frame_renderer.h"

#include <string>
#include <variant>

namespace lumigrab::render {
namespace {

DisplayObject createObject(const swf::Movie& movie, std::uint16_t characterId, ObjectBudget& budget,
                           int nesting);

// Only fields the tag sets change; absent optionals keep the object's current values, which is how
// a move tag updates part of a placement.
void applyProperties(DisplayObject& o, const swf::PlaceObject& tag) {
    if (tag.matrix) {
        o.matrix = *tag.matrix;
    }
    if (tag.colorTransform) {
        o.colorTransform = *tag.colorTransform;
    }
    if (tag.ratio) {
        o.ratio = *tag.ratio;
    }
    if (tag.name) {
        o.name = *tag.name;
    }
    if (tag.clipDepth) {
        o.clipDepth = *tag.clipDepth;
    }
    if (tag.blendMode) {
        o.blendMode = *tag.blendMode;
    }
    if (tag.filters) {
        o.filters = *tag.filters;
    }
    if (tag.cacheAsBitmap) {
        o.cacheAsBitmap = *tag.cacheAsBitmap;
    }
    if (tag.backgroundColor) {
        o.opaqueBackground = *tag.backgroundColor;
    }
    if (tag.visible) {
        o.visible = *tag.visible;
    }
}

// Placement properties of `from` carried over when a move swaps the character at a depth.
void copyProperties(DisplayObject& to, const DisplayObject& from) {
    // characterId, character, sprite, buttonState and token are left alone, since they belong to
    // the new character.
    to.matrix = from.matrix;
    to.colorTransform = from.colorTransform;
    to.ratio = from.ratio;
    to.clipDepth = from.clipDepth;
    to.name = from.name;
    to.blendMode = from.blendMode;
    to.filters = from.filters;
    to.cacheAsBitmap = from.cacheAsBitmap;
    to.opaqueBackground = from.opaqueBackground;
    to.visible = from.visible;
}

// Later records at the same depth replace earlier ones, and a record without a blend mode gets
// Normal.
DisplayList buttonUpState(const swf::Movie& movie, const swf::Button& button, ObjectBudget& budget,
                          int nesting) {
    DisplayList list;
    for (const swf::ButtonRecord& record : button.upState) {
        DisplayObject child = createObject(movie, record.characterId, budget, nesting);
        child.matrix = record.matrix;
        child.colorTransform = record.colorTransform;
        child.blendMode = record.blendMode.value_or(swf::BlendMode::Normal);
        child.filters = record.filters;
        list.insert_or_assign(record.depth, std::move(child));
    }
    return list;
}

DisplayObject createObject(const swf::Movie& movie, std::uint16_t characterId, ObjectBudget& budget,
                           int nesting) {
    // nesting counts sprite and button levels below the root; each child level adds one, so a
    // sprite that places itself throws here instead of recursing without end.
    if (nesting > kMaxDisplayNesting) {
        throw RenderError("sprites and buttons nested deeper than " + std::to_string(kMaxDisplayNesting) +
                          " levels (limit)");
    }
    DisplayObject o;
    // The token is taken first, so an unknown id still counts against the budget, and reaching the
    // limit throws before any child is built.
    o.token = ObjectToken(budget);
    o.characterId = characterId;
    o.character = movie.find(characterId);
    // An id with no character gives an object that stays in the list with no sprite or button
    // state.
    if (o.character == nullptr) {
        return o;
    }
    if (const auto* sprite = std::get_if<swf::Sprite>(o.character)) {
        o.sprite = std::make_unique<TimelinePlayer>(movie, sprite->timeline, budget, nesting + 1);
        // enter runs the sprite's frame 0 at once, so its children exist from the moment it is
        // placed.
        o.sprite->enter();
    } else if (const auto* button = std::get_if<swf::Button>(o.character)) {
        o.buttonState = std::make_unique<DisplayList>(buttonUpState(movie, *button, budget, nesting + 1));
    }
    return o;
}

}  // namespace

ObjectToken::ObjectToken(ObjectBudget& budget) : budget_(&budget) {
    // The count is left unchanged when the limit is reached: with 200000 live objects, the next
    // one throws.
    if (budget.live >= kMaxDisplayObjects) {
        budget_ = nullptr;
        throw RenderError("more than " + std::to_string(kMaxDisplayObjects) +
                          " display objects on the stage (limit)");
    }
    ++budget.live;
}

ObjectToken& ObjectToken::operator=(ObjectToken&& other) noexcept {
    if (this != &other) {
        // The count this token held is given back before it takes over the other's, and the
        // moved-from token stops counting, so each live object is counted once.
        if (budget_ != nullptr) {
            --budget_->live;
        }
        budget_ = std::exchange(other.budget_, nullptr);
    }
    return *this;
}

ObjectToken::~ObjectToken() {
    if (budget_ != nullptr) {
        --budget_->live;
    }
}

DisplayObject::DisplayObject() = default;
DisplayObject::DisplayObject(DisplayObject&&) noexcept = default;
DisplayObject& DisplayObject::operator=(DisplayObject&&) noexcept = default;
DisplayObject::~DisplayObject() = default;

TimelinePlayer::TimelinePlayer(const swf::Movie& movie, const swf::Timeline& timeline,
                               ObjectBudget& budget, int nesting)
    : movie_(&movie), timeline_(&timeline), budget_(&budget), nesting_(nesting) {}

void TimelinePlayer::enter() {
    list_.clear();
    runFrame(0);
}

void TimelinePlayer::tick() {
    tickChildren(list_);
    const int frames = static_cast<int>(timeline_->frames.size());
    if (frames <= 1) {
        return;  // a single frame stays as it is: looping to it changes nothing
    }
    // At the last frame, e.g. frame 4 of 5, the tick loops instead of running a frame 5.
    if (frame_ + 1 >= frames) {
        loopToStart();
    } else {
        runFrame(frame_ + 1);
    }
}

void tickChildren(DisplayList& list) {
    // Buttons have no playhead, but their up states may hold sprites, so their lists are walked
    // too.
    for (auto& [depth, o] : list) {
        if (o.sprite) {
            o.sprite->tick();
        } else if (o.buttonState) {
            tickChildren(*o.buttonState);
        }
    }
}

DisplayObject TimelinePlayer::create(std::uint16_t characterId) {
    return createObject(*movie_, characterId, *budget_, nesting_);
}

void TimelinePlayer::runFrame(int frame) {
    // frame_ is set before the range check, so a frame past the end leaves the list as it was
    // while frame() reports the frame asked for.
    frame_ = frame;
    if (frame < 0 || frame >= static_cast<int>(timeline_->frames.size())) {
        return;
    }
    for (const swf::DisplayTag& tag : timeline_->frames[static_cast<std::size_t>(frame)].tags) {
        if (const auto* p = std::get_if<swf::PlaceObject>(&tag)) {
            place(*p);
        } else {
            // Any tag that is not a place is a remove. Removing an empty depth does nothing;
            // erasing destroys the object and its whole subtree, returning their tokens.
            list_.erase(std::get<swf::RemoveObject>(tag).depth);
        }
    }
}

void TimelinePlayer::place(const swf::PlaceObject& tag) {
    const auto it = list_.find(tag.depth);
    // A place at an empty depth, or one without the move flag, makes a new object and replaces
    // whatever is there; with no character id it does nothing.
    if (it == list_.end() || !tag.move) {
        if (!tag.characterId) {
            return;
        }
        DisplayObject o = create(*tag.characterId);
        applyProperties(o, tag);
        list_.insert_or_assign(tag.depth, std::move(o));
        return;
    }
    DisplayObject& existing = it->second;
    // A move naming a different character builds the new one with the old placement, and the tag's
    // fields then apply on top; a move with the same id keeps the object and its playhead.
    if (tag.characterId && *tag.characterId != existing.characterId) {
        DisplayObject o = create(*tag.characterId);
        copyProperties(o, existing);
        existing = std::move(o);
    }
    applyProperties(existing, tag);
}

// Going back to frame 0: objects that frame 0 places (same depth, same character) stay, with
// their frame-0 properties and their own playheads; the others go, and missing ones are made.
void TimelinePlayer::loopToStart() {
    // First, frame 0's tags are replayed into the placement each depth ends the frame with,
    // merging moves field by field as place does.
    std::map<std::uint16_t, swf::PlaceObject> target;
    for (const swf::DisplayTag& tag : timeline_->frames.front().tags) {
        if (const auto* p = std::get_if<swf::PlaceObject>(&tag)) {
            auto found = target.find(p->depth);
            // A non-move place replaces the depth's target; one without a character is dropped,
            // just as place ignores it.
            if (found == target.end() || !p->move) {
                if (p->characterId) {
                    target.insert_or_assign(p->depth, *p);
                }
                continue;
            }
            swf::PlaceObject& merged = found->second;
            const swf::PlaceObject& m = *p;
            merged.characterId = m.characterId ? m.characterId : merged.characterId;
            merged.matrix = m.matrix ? m.matrix : merged.matrix;
            merged.colorTransform = m.colorTransform ? m.colorTransform : merged.colorTransform;
            merged.ratio = m.ratio ? m.ratio : merged.ratio;
            merged.name = m.name ? m.name : merged.name;
            merged.clipDepth = m.clipDepth ? m.clipDepth : merged.clipDepth;
            merged.blendMode = m.blendMode ? m.blendMode : merged.blendMode;
            merged.filters = m.filters ? m.filters : merged.filters;
            merged.cacheAsBitmap = m.cacheAsBitmap ? m.cacheAsBitmap : merged.cacheAsBitmap;
            merged.backgroundColor = m.backgroundColor ? m.backgroundColor : merged.backgroundColor;
            merged.visible = m.visible ? m.visible : merged.visible;
        } else {
            target.erase(std::get<swf::RemoveObject>(tag).depth);
        }
    }
    for (auto it = list_.begin(); it != list_.end();) {
        const auto want = target.find(it->first);
        // An object stays only if frame 0 ends with the same character at its depth; otherwise it
        // is removed along with its subtree.
        if (want == target.end() || want->second.characterId != it->second.characterId) {
            it = list_.erase(it);
            continue;
        }
        DisplayObject& kept = it->second;
        // Properties are reset to defaults before frame 0's are applied, so a property frame 0
        // never sets does not keep a value from later frames.
        kept.matrix = {};
        kept.colorTransform = {};
        kept.ratio = 0;
        kept.clipDepth = 0;
        kept.name.clear();
        kept.blendMode = swf::BlendMode::Normal;
        kept.filters.clear();
        kept.cacheAsBitmap = false;
        kept.opaqueBackground.reset();
        kept.visible = true;
        applyProperties(kept, want->second);
        ++it;
    }
    // Depths that frame 0 fills but are still empty get new objects; every target has a character
    // id, since only tags with one are inserted and merges keep an existing id.
    for (const auto& [depth, tag] : target) {
        if (!list_.contains(depth)) {
            DisplayObject o = create(*tag.characterId);
            applyProperties(o, tag);
            list_.insert_or_assign(depth, std::move(o));
        }
    }
    // Kept sprites keep their own frames; only this timeline's playhead is reset.
    frame_ = 0;
}

}  // namespace lumigrab::render
