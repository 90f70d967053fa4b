// One movie playing: the main timeline's display list and every sprite below it, advanced
// tick by tick with the scripts that stop and move sprites and change what they show.
#pragma once

#include "display_list.h"
#include "player/bitmap/bitmap_painter.h"
#include "loading/file_gate.h"
#include "swf/movie.h"
#include "swf/sound.h"

#include <memory>

namespace lumigrab::player {

namespace avm1 {
class ScriptEngine;
}
namespace avm2 {
class MovieScripts;
}

// How the main timeline moves from tick to tick.
enum class Timing {
    // On to its next frame every tick, whatever its scripts say: position N is frame N.
    Frames,
    // As a player plays the movie: its scripts stop, play and move it (stop(), gotoAndStop).
    Scripted,
};

class Playback {
public:
    // Throws PlayerError when there is no movie.
    // `bitmapPainter` is what BitmapData.draw and applyFilter paint with, from the first tick
    // on; null leaves their pixels alone. It must outlive the playback.
    explicit Playback(std::shared_ptr<const swf::Movie> movie, Timing timing = Timing::Frames,
                      bitmap::BitmapPainter* bitmapPainter = nullptr);
    ~Playback();
    Playback(Playback&&) noexcept;
    Playback& operator=(Playback&&) noexcept;

    const swf::Movie& movie() const { return *movie_; }

    // Goes to position `position` (0-based) by replaying ticks from the start: position N is
    // the stage after N + 1 ticks. With Timing::Frames that is the main timeline's frame N.
    // Throws PlayerError for a negative position.
    void seek(int position);
    // Plays one more tick, looping at the end of each timeline.
    void advance();
    // Ticks played, less one.
    int currentFrame() const { return frame_; }
    Timing timing() const { return timing_; }

    // The main timeline, whose display list is the stage.
    const TimelinePlayer& root() const { return *root_; }
    // The stage ActionScript 3 builds, drawn instead of the main timeline's list; null for a
    // movie without ActionScript 3.
    const DisplayObject* scriptStage() const;
    // The stage's colour: what a script set on stage.color, else the movie's background.
    swf::Rgba stageColor() const;
    // The ActionScript 3 of the movie; null when it has none.
    const avm2::MovieScripts* actionScript3() const { return as3_.get(); }
    // What the Sound objects of ActionScript 1/2 started and stopped in the last tick.
    const std::vector<swf::StartSound>& scriptSounds() const;

private:
    void restart();

    std::shared_ptr<const swf::Movie> movie_;
    Timing timing_;
    bool still_ = false;  // no timeline ever changes the stage after the first frame
    // Timelines keep the budget's address: it stays put when a Playback moves.
    std::unique_ptr<ObjectBudget> budget_ = std::make_unique<ObjectBudget>();
    // The files beside the movie its scripts may load; the engine keeps its address.
    std::unique_ptr<FileGate> files_;
    std::unique_ptr<avm1::ScriptEngine> scripts_;
    std::unique_ptr<avm2::MovieScripts> as3_;
    std::unique_ptr<TimelinePlayer> root_;
    int frame_ = 0;
    bitmap::BitmapPainter* bitmapPainter_ = nullptr;
};

// One tick, phase by phase in the order players run them: every timeline goes on to its
// next frame (`advanceTimelines`; the first tick shows the frames as placed), then the
// ActionScript 1/2 phases (init scripts, files loaded on earlier ticks, clip events and enter-frame handlers, frame scripts,
// bound text fields, the clock), then ActionScript 3 (`as3`, when the movie has it) for the
// main timeline's frame on tick `tickNumber`.
void tick(TimelinePlayer& root, avm1::ScriptEngine& scripts, avm2::MovieScripts* as3 = nullptr, int tickNumber = 0,
          bool advanceTimelines = true);

}  // namespace lumigrab::player
