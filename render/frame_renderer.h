// Draws frames of a movie: the engine behind the preview player, the batch component and the CLI.
#pragma once

#include "edges.h"
#include "codecs/image.h"
#include "player/playback.h"
#include "swf/movie.h"

#include <memory>

namespace lumigrab::player {
class Playback;
}
#include <optional>

namespace lumigrab::render {

// A movie playing (player/playback.h) and the painter of its stage. Position N is the stage
// after N + 1 ticks: with Timing::Frames the main timeline's frame N, with Timing::Scripted
// wherever its scripts took it. Playing throws PlayerError past its limits, drawing
// RenderError.
class FrameRenderer {
public:
    explicit FrameRenderer(std::shared_ptr<const swf::Movie> movie, player::Timing timing = player::Timing::Frames);
    ~FrameRenderer();
    FrameRenderer(FrameRenderer&&) noexcept;
    FrameRenderer& operator=(FrameRenderer&&) noexcept;

    const swf::Movie& movie() const;

    // Goes to position `frame` (0-based) by replaying ticks from the start, without drawing.
    void seek(int frame);
    // Plays one more tick, looping at the end of each timeline.
    void advance();
    int currentFrame() const;
    // The movie playing, for what follows its ticks beside the pictures (the sound mixer).
    const player::Playback& playback() const;

    // Draws the current stage: the frame rectangle maps onto the whole width x height,
    // filled first with `background` (the movie's own colour when none is given;
    // a transparent background when its alpha is 0).
    codecs::Image draw(int width, int height, std::optional<swf::Rgba> background = std::nullopt,
                       Edges edges = Edges::Smooth) const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// One frame of a movie in a single call: the main timeline taken to frame `frame` (0-based).
codecs::Image renderFrame(std::shared_ptr<const swf::Movie> movie, int frame, int width, int height,
                          std::optional<swf::Rgba> background = std::nullopt, Edges edges = Edges::Smooth);

// The stage after `ticks` ticks (from 1) of playback as a player plays the movie, its scripts
// in charge of the main timeline too. Throws PlayerError for fewer than 1.
codecs::Image renderTicks(std::shared_ptr<const swf::Movie> movie, int ticks, int width, int height,
                          std::optional<swf::Rgba> background = std::nullopt, Edges edges = Edges::Smooth);

}  // namespace lumigrab::render
