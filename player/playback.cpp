/*
 * Drives one movie's playback. The constructor rejects a null movie, decides once whether the
 * movie is still, and calls restart. restart builds a fresh root timeline, an ActionScript 1/2
 * engine and, when the movie has ABC code, an ActionScript 3 runner, then plays the first tick
 * without advancing any timeline. advance raises the frame counter and runs one tick through the
 * free tick function, in this order: timeline placements, the ActionScript 1/2 phases, then
 * ActionScript 3. seek replays from restart when it goes backward. The budget and file gate are
 * not rebuilt by restart and are handed to each new engine.
 */
#include "playback.h"

#include "player_error.h"
#include "avm1/script_engine.h"
#include "avm2/movie_scripts.h"
#include "swf/movie_data.h"

#include <algorithm>
#include <string>
#include <variant>

namespace lumigrab::player {
namespace {

// True when the timeline can change the stage after its first frame: it has a second frame,
// or scripts, which may run on every tick.
bool moves(const swf::Timeline& timeline) {
    // A timeline with a single frame moves only if that frame has scripts or places an object with
    // clip actions.
    if (timeline.frames.size() > 1) {
        return true;
    }
    const swf::Frame& only = timeline.frames.front();
    return !only.scripts.empty() || std::any_of(only.tags.begin(), only.tags.end(), [](const swf::DisplayTag& tag) {
        const auto* place = std::get_if<swf::PlaceObject>(&tag);
        return place != nullptr && place->clipActions != nullptr;
    });
}

// True when no timeline of the movie moves: every tick then leaves the stage as it is, and
// seeking far needs no ticks at all.
bool stillMovie(const swf::Movie& movie) {
    // ABC code can change the stage on any tick, so such a movie is never still. Sprites are
    // judged by their definitions in the character table, whether or not they are placed.
    if (moves(movie.timeline) || !movie.abc.empty()) {
        return false;
    }
    return std::none_of(movie.characters.begin(), movie.characters.end(), [](const auto& entry) {
        const auto* sprite = std::get_if<swf::Sprite>(&entry.second);
        return sprite != nullptr && moves(sprite->timeline);
    });
}

}  // namespace

const std::vector<swf::StartSound>& Playback::scriptSounds() const { return scripts_->startedSounds(); }

void tick(TimelinePlayer& root, avm1::ScriptEngine& scripts, avm2::MovieScripts* as3, int tickNumber,
          bool advanceTimelines) {
    if (advanceTimelines) {
        root.tick();  // placements and removals; the frames' scripts are queued
    }
    scripts.beginTick(root);
    scripts.runInitScripts(root);
    scripts.runLoads(root);
    scripts.runEnterFrame(root);
    scripts.runFrameScripts(root);
    scripts.showVariables(root);
    scripts.endTick();
    if (as3 != nullptr) {
        as3->runFrame(tickNumber);
        as3->runStage3dEvents();
    }
}

Playback::Playback(std::shared_ptr<const swf::Movie> movie, Timing timing, bitmap::BitmapPainter* bitmapPainter)
    : movie_(std::move(movie)), timing_(timing), bitmapPainter_(bitmapPainter) {
    if (!movie_) {
        throw PlayerError("no movie to play");
    }
    still_ = stillMovie(*movie_);
    files_ = std::make_unique<FileGate>(movie_->folder);
    restart();
}

Playback::~Playback() = default;
Playback::Playback(Playback&&) noexcept = default;
Playback& Playback::operator=(Playback&&) noexcept = default;

void Playback::restart() {
    // The old root is dropped before the engine whose queue it was given is replaced.
    root_.reset();
    scripts_ = std::make_unique<avm1::ScriptEngine>(movie_->header.version, movie_->header.frameRate,
                                                    timing_ == Timing::Scripted);
    scripts_->setBitmapPainter(bitmapPainter_);
    scripts_->setFiles(files_.get());
    root_ = std::make_unique<TimelinePlayer>(*movie_, movie_->timeline, *budget_, 0, &scripts_->queue());
    root_->enter();
    as3_.reset();
    if (!movie_->abc.empty()) {
        as3_ = std::make_unique<avm2::MovieScripts>(*movie_);
        as3_->machine().bitmapPainter = bitmapPainter_;
        as3_->setFiles(files_.get());
    }
    // Counter 0 with one tick played. advanceTimelines is false here, so the stage shows frame 0
    // as its tags placed it.
    frame_ = 0;
    tick(*root_, *scripts_, as3_.get(), frame_, false);
}

const DisplayObject* Playback::scriptStage() const { return as3_ ? as3_->stage() : nullptr; }

swf::Rgba Playback::stageColor() const {
    // A colour that ActionScript 3 set wins over the movie's background.
    if (const auto set = as3_ ? as3_->stageColor() : std::nullopt) return *set;
    return swf::backgroundColor(*movie_);
}

void Playback::seek(int position) {
    if (position < 0) {
        throw PlayerError("frame " + std::to_string(position) + " does not exist: frames count from 0");
    }
    // For a still movie every position shows the same stage, so only the counter moves and no tick
    // runs.
    if (still_) {
        frame_ = position;
        return;
    }
    // Ticks cannot be undone, so going back replays from the start. For example, seeking from 5 to
    // 3 restarts at 0 and then advances three times.
    if (position < frame_) {
        restart();
    }
    while (frame_ < position) {
        advance();
    }
}

void Playback::advance() {
    // The counter is raised first, so ActionScript 3 runs with the number of the tick now being
    // played.
    ++frame_;
    tick(*root_, *scripts_, as3_.get(), frame_);
}

}  // namespace lumigrab::player
