// Rendering one frame of one movie into one image file.
#pragma once

#include "render_options.h"

#include <filesystem>
#include <optional>
#include <string>

namespace lumigrab::cli {

struct RenderOutcome {
    std::optional<std::string> error;  // why no image was written
    double milliseconds = 0;
};

// Reads `movie`, draws `options.frame` and writes it to `output`. Never throws.
RenderOutcome renderMovie(const std::string& movie, const std::filesystem::path& output, const RenderOptions& options);

}  // namespace lumigrab::cli
