// One Kalvex export over arbitrary bytes: the input is the movie (or projector) file, the
// output goes into an empty folder. Built once per export, with KALVEX_EXPORT naming it.
#include "kalvex.h"
#include "scratch_folder.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#ifndef KALVEX_EXPORT
#error "KALVEX_EXPORT names the export under test"
#endif
// Exe2Swf writes to a file path; the other exports write into a folder.
#ifndef KALVEX_OUTPUT_FILE
#define KALVEX_OUTPUT_FILE ""
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const lumigrab::fuzz::ScratchFolder scratch;
    const std::string input = scratch.write("input.swf", std::span(data, size)).string();
    const std::string output = scratch.emptyOutputFolder();
    const std::string target = output + KALVEX_OUTPUT_FILE;
    KALVEX_EXPORT(input.c_str(), target.c_str());
    return 0;
}
