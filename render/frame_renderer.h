// Draws frames of a movie: the engine behind the preview player, the batch component and the CLI.
#pragma once

#include "edges.h"
#include "image.h"
#include "swf/movie.h"

#include <memory>
#include <optional>
#include <stdexcept>

namespace lumigrab::render {

class RenderError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Plays one movie: the display lists of the main timeline and of every sprite, advanced
// tick by tick, with the frame scripts that stop and move sprites and change what they show
// (render/script_engine.h). Frame N is the stage after N + 1 ticks: the main timeline always
// goes on to its next frame, whatever its scripts say.
class Player {
public:
    explicit Player(std::shared_ptr<const swf::Movie> movie);
    ~Player();
    Player(Player&&) noexcept;
    Player& operator=(Player&&) noexcept;

    const swf::Movie& movie() const;

    // Goes to frame `frame` (0-based) by replaying tags from the start, without drawing.
    void seek(int frame);
    // Plays one more tick, looping at the end of each timeline.
    void advance();
    int currentFrame() const;

    // Draws the current stage: the frame rectangle maps onto the whole width x height,
    // filled first with `background` (the movie's own colour when none is given;
    // a transparent background when its alpha is 0). Throws RenderError.
    Image draw(int width, int height, std::optional<swf::Rgba> background = std::nullopt,
               Edges edges = Edges::Smooth) const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// One frame of a movie in a single call.
Image renderFrame(std::shared_ptr<const swf::Movie> movie, int frame, int width, int height,
                  std::optional<swf::Rgba> background = std::nullopt, Edges edges = Edges::Smooth);

}  // namespace lumigrab::render
