// What a loaded file becomes in the display tree: a movie plays as itself, a picture as a
// movie of one frame showing it at its top-left corner.
#pragma once

#include "swf/movie_data.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace lumigrab::player {

// The movie a loaded SWF, JPEG, PNG or GIF file makes, with `folder` as the folder its own
// loads resolve against. Throws swf::ParseError when the bytes are none of these or are damaged.
// A picture's movie has the version `version` and counts the file's bytes as its length.
std::shared_ptr<const swf::Movie> loadedMovie(std::span<const std::uint8_t> bytes, std::uint8_t version,
                                              const std::filesystem::path& folder);

}  // namespace lumigrab::player
