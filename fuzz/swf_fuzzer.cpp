// The movie reader over arbitrary bytes: a movie is read into values or refused with a
// ParseError; anything else escaping is a finding.
#include "swf/movie.h"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    try {
        lumigrab::swf::readMovie(std::span(data, size));
    } catch (const lumigrab::swf::ParseError&) {
    }
    return 0;
}
