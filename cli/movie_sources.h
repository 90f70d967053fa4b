// The movies named on a command line: files as given, folders as the *.swf files below them.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace lumigrab::cli {

struct MovieSource {
    std::string path;
    // Where its output goes below the output folder: the movie's folder relative to the folder
    // operand it was found in, so that the output tree mirrors the input tree; empty for files.
    std::filesystem::path subfolder;
};

// Folders give their *.swf files (any case), sorted, and with `recursive` those of every
// folder below. Operands that are not folders are taken as movies whether they exist or not.
std::vector<MovieSource> expandMovieOperands(const std::vector<std::string>& operands, bool recursive);

}  // namespace lumigrab::cli
