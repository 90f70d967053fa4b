// The ActionScript 3 byte code reader over arbitrary bytes: a block is read into values or
// refused with a ParseError; anything else escaping is a finding.
#include "swf/abc/abc.h"
#include "swf/movie.h"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    try {
        lumigrab::swf::abc::readAbc(std::span(data, size), "fuzz");
    } catch (const lumigrab::swf::ParseError&) {
    }
    return 0;
}
