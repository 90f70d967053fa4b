// Frames 0 and 1 of arbitrary bytes, then ticks 1 and 2 as a player plays them, drawn at a
// small size: a movie is refused with a ParseError, or stopped at a limit of the player or the
// painter, or drawn; anything else escaping is a finding.
#include "player/player_error.h"
#include "render/frame_renderer.h"
#include "render/render_error.h"
#include "swf/movie.h"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    try {
        const auto movie = lumigrab::swf::readMovie(std::span(data, size));
        for (const auto timing : {lumigrab::player::Timing::Frames, lumigrab::player::Timing::Scripted}) {
            lumigrab::render::FrameRenderer player(movie, timing);
            player.draw(64, 48);
            player.advance();
            player.draw(64, 48);
        }
    } catch (const lumigrab::swf::ParseError&) {
    } catch (const lumigrab::player::PlayerError&) {
    } catch (const lumigrab::render::RenderError&) {
    }
    return 0;
}
