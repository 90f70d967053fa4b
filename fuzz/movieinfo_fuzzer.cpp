// The movie properties reader over arbitrary bytes, with compressed movies inflated in memory.
#include "movieinfo/movie_info.h"
#include "scratch_folder.h"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const lumigrab::fuzz::ScratchFolder scratch;
    static const auto decompress = lumigrab::movieinfo::inflateInMemory();
    const auto movie = scratch.write("movie.swf", std::span(data, size));
    lumigrab::movieinfo::readMovieInfo(movie, decompress);
    return 0;
}
