// The render command's settings, read from its command line.
#pragma once

#include "command_line.h"
#include "frame_list.h"

#include "render/edges.h"
#include "codecs/image_file.h"
#include "swf/movie.h"

#include <optional>
#include <string>
#include <vector>

namespace lumigrab::cli {

struct RenderOptions {
    std::vector<std::string> movies;
    int frame = 0;
    std::optional<int> width;  // pixels before the zoom; the stage's own when neither is given
    std::optional<int> height;
    double zoom = 1.0;
    codecs::ImageFormat format = codecs::ImageFormat::Png;
    int quality = 90;
    std::optional<swf::Rgba> background;  // the movie's own colour when empty
    std::string outDir = ".";
    std::optional<std::string> outFile;   // -o: one movie into one file
    int jobs = 1;
    std::optional<FrameList> frames;  // --frames: many frames per movie, NAME_<frame> files
    // --ticks: the stage after each of these ticks as a player plays the movie, ascending;
    // more than one gives NAME_<tick> files.
    std::vector<int> ticks;
    bool recursive = false;           // folders: the movies of every folder below too
    bool skipExisting = false;        // leave images that exist alone
    bool failFast = false;            // stop at the first failure
    bool progressJson = false;        // one JSON object per image on stdout
    render::Edges edges = render::Edges::Smooth;
    std::optional<std::string> scriptLog;  // --script-log FILE ("-": stderr)
};

inline const std::vector<OptionDef> kRenderOptionDefs{
    {"frame", '\0', true},  {"width", '\0', true},      {"height", '\0', true}, {"zoom", '\0', true},
    {"format", '\0', true}, {"quality", '\0', true},    {"background", '\0', true},
    {"transparent", '\0', false}, {"out", '\0', true}, {"output", 'o', true}, {"jobs", '\0', true},
    {"frames", '\0', true}, {"recursive", 'r', false}, {"skip-existing", '\0', false},
    {"fail-fast", '\0', false}, {"keep-going", '\0', false}, {"progress", '\0', true},
    {"edges", '\0', true}, {"ticks", '\0', true}, {"script-log", '\0', true},
};

// One image file per frame or tick asked for, named NAME_<number>.
inline bool filePerImage(const RenderOptions& o) { return o.frames.has_value() || o.ticks.size() > 1; }

// Throws UsageError. `cores` is the default for --jobs.
RenderOptions parseRenderOptions(const Arguments& a, int cores);

// Width or height at the zoom, truncated toward zero as the batch window does it (the product
// taken with a 64-bit significand, so 595 at 0.6 gives 356). Nothing when out of int range.
std::optional<int> scaledSide(int side, double zoom);

}  // namespace lumigrab::cli
