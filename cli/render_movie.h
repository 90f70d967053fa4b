// Rendering the asked frames of one movie into image files, one file at a time.
#pragma once

#include "render_options.h"
#include "script_log.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace lumigrab::cli {

// Where one movie's images go.
struct MovieTarget {
    std::string movie;
    std::filesystem::path folder;              // created when missing (a mirrored subfolder)
    std::optional<std::filesystem::path> file;  // -o FILE
    std::optional<std::string> error;          // the movie cannot be rendered at all
};

// One image written, skipped or failed; or, without a frame, a movie that could not be read.
struct FrameOutcome {
    std::string movie;
    std::optional<int> frame;
    std::optional<std::filesystem::path> output;
    std::optional<std::string> error;
    bool skipped = false;
    double milliseconds = 0;
    std::optional<std::string> warning;  // the movie was read with repairs (first image only)
};

// Renders what `options` asks of the movie: --frame or one tick into the movie's image,
// --frames or several ticks into NAME_<frame> or NAME_<tick> files, each written as soon as
// it is drawn so that memory stays flat. Calls `report` after every image; a false result
// stops the movie. The movie's script errors go to `scriptLog` when given. Never throws.
void renderMovie(const MovieTarget& target, const RenderOptions& options,
                 const std::function<bool(const FrameOutcome&)>& report, ScriptLog* scriptLog = nullptr);

}  // namespace lumigrab::cli
