// Frames 0 and 1 of arbitrary bytes drawn at a small size: a movie is refused with a
// ParseError or a RenderError, or drawn; anything else escaping is a finding.
#include "render/frame_renderer.h"
#include "swf/movie.h"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    try {
        lumigrab::render::Player player(lumigrab::swf::readMovie(std::span(data, size)));
        player.draw(64, 48);
        player.advance();
        player.draw(64, 48);
    } catch (const lumigrab::swf::ParseError&) {
    } catch (const lumigrab::render::RenderError&) {
    }
    return 0;
}
