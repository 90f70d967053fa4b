/*
 * Creates display objects from a movie's characters, plays their timelines frame by frame, and
 * keeps count of every live object. A TimelinePlayer's enter, tick and gotoFrame step through
 * frames with runFrame or loopToStart. These place objects through place and placeNew, which call
 * createObject. createObject starts a nested TimelinePlayer for a sprite or fills a button's
 * up-state list, so creating one object recurses down its subtree, one nesting level deeper each
 * time. Each object's ObjectToken counts it in the shared ObjectBudget for as long as the object
 * lives. Frame scripts and clip load scripts are appended by path to the shared ScriptQueue in the
 * order frames are shown, and nothing here runs them.
 */
#include "display_list.h"

#include "player_error.h"
#include "text_field.h"
#include "swf/ascii_case.h"

#include <algorithm>
#include <string>
#include <variant>

namespace lumigrab::player {
namespace {

// Where new objects come from: the movie, the budgets and queue they share, and the path of
// the list they join.
struct Origin {
    const swf::Movie& movie;
    ObjectBudget& budget;
    // Null leaves scripts uncollected: runFrame, loopToStart and placeNew then queue nothing.
    ScriptQueue* scripts;
    // Nesting of the list the new object joins; a sprite or button made from it builds its own
    // children at nesting + 1.
    int nesting;
};

// Declared ahead because buttonUpState calls it, and createObject in turn calls buttonUpState.
DisplayObject createObject(const Origin& origin, std::uint16_t characterId, DisplayPath path);

// An object a script has moved, scaled, turned or faded keeps that: the timeline no longer
// changes its matrix or colour, as in players.
void applyProperties(DisplayObject& o, const swf::PlaceObject& tag) {
    // Saved first because apply writes the whole placement, matrix and colour included; they are
    // put back only for a script-transformed object, so the other placement fields still take the
    // tag's values.
    const swf::Matrix matrix = o.matrix;
    const swf::ColorTransform colorTransform = o.colorTransform;
    swf::apply(tag, o.placement());
    if (o.transformedByScript) {
        o.matrix = matrix;
        o.colorTransform = colorTransform;
    }
}

// Only the up state is built. Each record becomes a child at its own depth with the record's
// placement, and a later record at the same depth replaces an earlier one.
DisplayList buttonUpState(const Origin& origin, const swf::Button& button, const DisplayPath& path) {
    DisplayList list;
    for (const swf::ButtonRecord& record : button.upState) {
        DisplayPath childPath = path;
        childPath.push_back(record.depth);
        DisplayObject child = createObject(origin, record.characterId, std::move(childPath));
        child.placement() = record.placement;
        list.insert_or_assign(record.depth, std::move(child));
    }
    return list;
}

// An object counted against the budgets, nothing in it yet.
DisplayObject newObject(const Origin& origin) {
    DisplayObject o;
    // Constructing the token throws PlayerError once kMaxDisplayObjects are live, so no object is
    // created past the budget.
    o.token = ObjectToken(origin.budget);
    return o;
}

// Gives `o` a playhead on `timeline`, showing its first frame.
void startSprite(DisplayObject& o, const Origin& origin, const swf::Timeline& timeline, DisplayPath path) {
    // The new playhead sits one level deeper, and enter shows frame 0 at once: frame 0's scripts
    // are queued and its children are created recursively.
    o.sprite = std::make_unique<TimelinePlayer>(origin.movie, timeline, origin.budget, origin.nesting + 1,
                                                origin.scripts, std::move(path));
    o.sprite->enter();
}

DisplayObject createObject(const Origin& origin, std::uint16_t characterId, DisplayPath path) {
    DisplayObject o = newObject(origin);
    o.characterId = characterId;
    // A sprite that places itself is cut at the nesting limit, as players cut it: the levels
    // above still draw, the one past the limit stays empty.
    if (origin.nesting > kMaxDisplayNesting) {
        return o;
    }
    o.character = origin.movie.find(characterId);
    // An id the movie does not define still yields an object at its depth that counts against the
    // budget but has a null character.
    if (o.character == nullptr) {
        return o;
    }
    if (const auto* sprite = std::get_if<swf::Sprite>(o.character)) {
        startSprite(o, origin, sprite->timeline, std::move(path));
    } else if (const auto* button = std::get_if<swf::Button>(o.character)) {
        // The path is passed unmoved because buttonUpState copies it for each child.
        const Origin inner{origin.movie, origin.budget, origin.scripts, origin.nesting + 1};
        o.buttonState = std::make_unique<DisplayList>(buttonUpState(inner, *button, path));
    }
    return o;
}

}  // namespace

// live grows only after the check passes, so a refused token never counts; the destructor or a
// move-assignment over the token takes the count back down.
ObjectToken::ObjectToken(ObjectBudget& budget) : budget_(&budget) {
    if (budget.live >= kMaxDisplayObjects) {
        budget_ = nullptr;
        throw PlayerError("more than " + std::to_string(kMaxDisplayObjects) +
                          " display objects on the stage (limit)");
    }
    ++budget.live;
}

// This token's own count is released before it takes the other's, so live stays equal to the
// number of tokens holding a budget; the moved-from token holds null and releases nothing.
ObjectToken& ObjectToken::operator=(ObjectToken&& other) noexcept {
    if (this != &other) {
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

// Defined here, after text_field.h, so the unique_ptr members are destroyed where TextField is a
// complete type.
DisplayObject::DisplayObject() = default;
DisplayObject::DisplayObject(DisplayObject&&) noexcept = default;
DisplayObject& DisplayObject::operator=(DisplayObject&&) noexcept = default;
DisplayObject::~DisplayObject() = default;

TimelinePlayer::TimelinePlayer(const swf::Movie& movie, const swf::Timeline& timeline,
                               ObjectBudget& budget, int nesting, ScriptQueue* scripts, DisplayPath path)
    : movie_(&movie), timeline_(&timeline), budget_(&budget), nesting_(nesting), scripts_(scripts),
      path_(std::move(path)) {}

// Clearing first means re-entering starts from an empty list rather than reusing objects; frame
// 0's scripts are queued.
void TimelinePlayer::enter() {
    list_.clear();
    runFrame(0, true);
}

void TimelinePlayer::tick() {
    // Children advance before this timeline changes frame, so objects the next frame places do not
    // also tick on the tick they appear.
    tickChildren(list_);
    const int frames = frameCount();
    if (frames <= 1 || !playing_) {
        return;  // a single frame stays as it is: looping to it changes nothing
    }
    if (frame_ + 1 >= frames) {
        loopToStart(true);
    } else {
        runFrame(frame_ + 1, true);
    }
}

std::size_t TimelinePlayer::gotoFrame(int frame) {
    // With 10 frames, 15 clamps to 9 and -3 to 0. Going from 7 to 3 loops to frame 0 without
    // scripts, then runs frames 1 and 2 without scripts and frame 3 with them.
    const int target = std::clamp(frame, 0, frameCount() - 1);
    std::size_t work = 0;
    if (target == frame_) {
        return work;
    }
    if (target < frame_) {
        work += loopToStart(target == 0);
    }
    while (frame_ < target) {
        work += runFrame(frame_ + 1, frame_ + 1 == target);
    }
    return work;
}

std::optional<int> TimelinePlayer::labelledFrame(const std::string& label) const {
    // The label is lowered with asciiLower before the lookup; an unknown label gives nullopt.
    const auto found = timeline_->labels.find(swf::asciiLower(label));
    return found == timeline_->labels.end() ? std::nullopt : std::optional<int>(found->second);
}

// A sprite's tick advances its whole subtree; a button's up state has no playhead of its own, so
// its list is walked for the sprites inside it. Other objects are skipped.
void tickChildren(DisplayList& list) {
    for (auto& [depth, o] : list) {
        if (o.sprite) {
            o.sprite->tick();
        } else if (o.buttonState) {
            tickChildren(*o.buttonState);
        }
    }
}

DisplayObject TimelinePlayer::create(std::uint16_t characterId, std::uint16_t depth) {
    DisplayPath path = path_;
    path.push_back(depth);
    return createObject({*movie_, *budget_, scripts_, nesting_}, characterId, std::move(path));
}

// The frame's own scripts are queued before those of the objects it places: a timeline's
// script runs before its new children's first ones.
std::size_t TimelinePlayer::runFrame(int frame, bool withScripts) {
    // frame_ moves even to a frame that does not exist; such a frame shows nothing and counts as
    // one unit of work.
    frame_ = frame;
    if (frame < 0 || frame >= frameCount()) {
        return 1;
    }
    const swf::Frame& tags = timeline_->frames[static_cast<std::size_t>(frame)];
    if (withScripts && scripts_ != nullptr) {
        for (const swf::ActionList& script : tags.scripts) {
            // Queued by path, so a script whose timeline has been removed by the time it runs
            // finds nothing.
            scripts_->pending.push_back({path_, &script});
        }
    }
    for (const swf::DisplayTag& tag : tags.tags) {
        if (const auto* p = std::get_if<swf::PlaceObject>(&tag)) {
            place(*p);
        } else {
            // Every tag that is not a PlaceObject is a RemoveObject. Erasing destroys the object
            // and its subtree, whose tokens go back to the budget; an empty depth is left as it
            // is.
            list_.erase(std::get<swf::RemoveObject>(tag).depth);
        }
    }
    return 1 + tags.tags.size();
}

void TimelinePlayer::place(const swf::PlaceObject& tag) {
    const auto it = list_.find(tag.depth);
    // A plain place, or a move onto an empty depth, creates an object only when the tag names a
    // character, replacing whatever was there; otherwise the tag is dropped.
    if (it == list_.end() || !tag.move) {
        if (tag.characterId) {
            placeNew(tag.depth, *tag.characterId, swf::placementOf(tag));
        }
        return;
    }
    DisplayObject& existing = it->second;
    // With the same character, the existing object keeps its playhead and children and only takes
    // the tag's changes.
    if (tag.characterId && *tag.characterId != existing.characterId) {
        // The new character takes over the placement and what scripts set on the old one.
        DisplayObject o = create(*tag.characterId, tag.depth);
        o.placement() = existing.placement();
        o.scrollRect = existing.scrollRect;
        // Assigning over the old object destroys it and its subtree.
        existing = std::move(o);
    }
    applyProperties(existing, tag);
}

DisplayObject& TimelinePlayer::attach(std::optional<std::uint16_t> characterId, std::uint16_t depth,
                                      const std::string& name) {
    DisplayPath path = path_;
    path.push_back(depth);
    const Origin origin{*movie_, *budget_, scripts_, nesting_};
    DisplayObject o;
    // If createObject throws at the budget, the old occupant of the depth stays, because it is
    // replaced only at the final insert.
    if (characterId) {
        o = createObject(origin, *characterId, std::move(path));
    } else {
        // An empty sprite: a timeline of one frame with nothing in it.
        static const swf::Timeline kEmpty{std::vector<swf::Frame>(1), {}, {}};
        o = newObject(origin);
        startSprite(o, origin, kEmpty, std::move(path));
    }
    o.name = name;
    o.madeByScript = true;
    // The returned reference points into the map and stays valid until that depth is erased or
    // replaced.
    return list_.insert_or_assign(depth, std::move(o)).first->second;
}

DisplayObject& TimelinePlayer::attachField(std::unique_ptr<TextField> field, std::uint16_t depth,
                                           const std::string& name) {
    DisplayObject o = newObject({*movie_, *budget_, scripts_, nesting_});
    // The pointer targets the TextField's own storage, which moving the unique_ptr leaves in
    // place, so it lives as long as the object.
    o.character = &field->character;
    o.field = std::move(field);
    o.name = name;
    o.madeByScript = true;
    return list_.insert_or_assign(depth, std::move(o)).first->second;
}

DisplayObject* TimelinePlayer::load(std::uint16_t depth, std::shared_ptr<const swf::Movie> movie) {
    const auto found = list_.find(depth);
    if (found == list_.end() || !found->second.sprite) {
        return nullptr;
    }
    DisplayObject& o = found->second;
    DisplayPath path = path_;
    path.push_back(depth);
    static const swf::Timeline kEmpty{std::vector<swf::Frame>(1), {}, {}};
    o.sprite.reset();  // its objects go back to the budget before the new ones are counted
    o.drawing.reset();
    o.loaded = std::move(movie);
    // With id 0 and no character, the object stops showing what it used to; its placement is
    // untouched.
    o.characterId = 0;
    o.character = nullptr;
    // A null movie plays the shared empty timeline in this timeline's movie.
    const swf::Movie& from = o.loaded ? *o.loaded : *movie_;
    startSprite(o, {from, *budget_, scripts_, nesting_}, o.loaded ? o.loaded->timeline : kEmpty, std::move(path));
    return &o;
}

namespace {

// Each child's new path is `at` plus its depth, and the counts of all children are summed.
std::size_t rebaseList(DisplayList& list, const DisplayPath& at) {
    std::size_t moved = 0;
    for (auto& [depth, o] : list) {
        DisplayPath path = at;
        path.push_back(depth);
        moved += rebase(o, path);
    }
    return moved;
}

}  // namespace

std::size_t rebase(DisplayObject& o, const DisplayPath& path) {
    if (o.sprite) {
        // The sprite's timeline counts itself and its list; any other object counts 1 plus the
        // contents of a button's up state.
        return o.sprite->rebase(path);
    }
    return 1 + (o.buttonState ? rebaseList(*o.buttonState, path) : 0);
}

std::size_t TimelinePlayer::rebase(DisplayPath path) {
    // Assigned first, so the children build their paths from the new one.
    path_ = std::move(path);
    return 1 + rebaseList(list_, path_);
}

void TimelinePlayer::placeNew(std::uint16_t depth, std::uint16_t characterId, swf::Placement placement) {
    DisplayObject o = create(characterId, depth);
    o.placement() = std::move(placement);
    // Copied before the object is moved into the list, which leaves `o` unusable.
    const swf::ClipActions clipActions = o.clipActions;
    list_.insert_or_assign(depth, std::move(o));
    if (!clipActions || scripts_ == nullptr) {
        return;
    }
    DisplayPath path = path_;
    path.push_back(depth);
    for (const swf::ClipAction& action : *clipActions) {
        // Load actions are queued under the child's path after it is in the list; enterFrame
        // handlers only set the queue's flag.
        if (action.load) {
            scripts_->pending.push_back({path, &action.actions});
        }
        scripts_->clipEvents = scripts_->clipEvents || action.enterFrame;
    }
}

// Going back to frame 0: objects that frame 0 places (same depth, same character) stay, with
// their frame-0 properties and their own playheads; the others go, and missing ones are made.
std::size_t TimelinePlayer::loopToStart(bool withScripts) {
    // Work counts frame 0's tags plus every object currently on the list, whether kept or removed.
    const std::size_t work = 1 + timeline_->frames.front().tags.size() + list_.size();
    if (withScripts && scripts_ != nullptr) {
        for (const swf::ActionList& script : timeline_->frames.front().scripts) {
            scripts_->pending.push_back({path_, &script});
        }
    }
    // What frame 0 leaves at each depth: the character and its whole placement.
    struct Target {
        std::uint16_t characterId = 0;
        swf::Placement placement;
    };
    // Frame 0's tags are replayed into this map by the same rules as place, without creating any
    // objects.
    std::map<std::uint16_t, Target> target;
    for (const swf::DisplayTag& tag : timeline_->frames.front().tags) {
        if (const auto* p = std::get_if<swf::PlaceObject>(&tag)) {
            auto found = target.find(p->depth);
            if (found == target.end() || !p->move) {
                if (p->characterId) {
                    target.insert_or_assign(p->depth, Target{*p->characterId, swf::placementOf(*p)});
                }
                continue;
            }
            // A move that names no character keeps the one placed before at that depth.
            found->second.characterId = p->characterId.value_or(found->second.characterId);
            swf::apply(*p, found->second.placement);
        } else {
            target.erase(std::get<swf::RemoveObject>(tag).depth);
        }
    }
    // For example, a list holding character 5 at depth 1 and character 7 at depth 2, where frame 0
    // places 5 at 1 and 9 at 3: depth 1 is kept, depth 2 is erased and depth 3 is created.
    for (auto it = list_.begin(); it != list_.end();) {
        const auto want = target.find(it->first);
        // Script-made objects are left exactly as they are, whatever frame 0 holds at their depth.
        if (it->second.madeByScript) {
            ++it;
            continue;
        }
        if (want == target.end() || want->second.characterId != it->second.characterId) {
            it = list_.erase(it);
            continue;
        }
        // The kept object is the one placed before: it keeps the event scripts it came with.
        DisplayObject& kept = it->second;
        const swf::Matrix matrix = kept.matrix;
        const swf::ColorTransform colorTransform = kept.colorTransform;
        // Moved out and back because assigning frame 0's placement would overwrite them.
        swf::ClipActions clipActions = std::move(kept.clipActions);
        kept.placement() = want->second.placement;
        kept.clipActions = std::move(clipActions);
        if (kept.transformedByScript) {
            kept.matrix = matrix;
            kept.colorTransform = colorTransform;
        }
        ++it;
    }
    // Missing depths go through placeNew, so their load scripts are queued after frame 0's own
    // scripts.
    for (auto& [depth, want] : target) {
        if (!list_.contains(depth)) {
            placeNew(depth, want.characterId, std::move(want.placement));
        }
    }
    frame_ = 0;
    return work;
}

}  // namespace lumigrab::player
