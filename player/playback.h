// One movie playing: the main timeline's display list and every sprite below it, advanced
// tick by tick with the scripts that stop and move sprites and change what they show.
#pragma once

#include "display_list.h"
#include "swf/movie.h"

#include <memory>

namespace lumigrab::player {

namespace avm1 {
class ScriptEngine;
}
namespace avm2 {
class MovieScripts;
}

class Playback {
public:
    // Throws PlayerError when there is no movie.
    explicit Playback(std::shared_ptr<const swf::Movie> movie);
    ~Playback();
    Playback(Playback&&) noexcept;
    Playback& operator=(Playback&&) noexcept;

    const swf::Movie& movie() const { return *movie_; }

    // Goes to frame `frame` (0-based) by replaying ticks from the start. Frame N is the stage
    // after N + 1 ticks: the main timeline always goes on to its next frame, whatever its
    // scripts say. Throws PlayerError for a negative frame.
    void seek(int frame);
    // Plays one more tick, looping at the end of each timeline.
    void advance();
    int currentFrame() const { return frame_; }

    // The main timeline, whose display list is the stage.
    const TimelinePlayer& root() const { return *root_; }
    // The ActionScript 3 of the movie; null when it has none.
    const avm2::MovieScripts* actionScript3() const { return as3_.get(); }

private:
    void restart();

    std::shared_ptr<const swf::Movie> movie_;
    bool still_ = false;  // no timeline ever changes the stage after the first frame
    // Timelines keep the budget's address: it stays put when a Playback moves.
    std::unique_ptr<ObjectBudget> budget_ = std::make_unique<ObjectBudget>();
    std::unique_ptr<avm1::ScriptEngine> scripts_;
    std::unique_ptr<avm2::MovieScripts> as3_;
    std::unique_ptr<TimelinePlayer> root_;
    int frame_ = 0;
};

// The phases of one tick, in the order they happen: every timeline goes to its next frame,
// then the scripts run (clip events, frame scripts, enter-frame handlers). ActionScript 3
// runs after them: the byte code of the frame the main timeline reached, then the document
// class once.
void tick(TimelinePlayer& root, avm1::ScriptEngine& scripts);

}  // namespace lumigrab::player
