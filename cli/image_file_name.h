// Names of rendered images.
#pragma once

#include "render/image_file.h"

#include <optional>
#include <string>
#include <string_view>

namespace lumigrab::cli {

// The movie's file name cut before its first ".": my.movie.swf gives my.
std::string imageBaseName(std::string_view movieName);

// The movie's file name cut at its first ".", then "." and the extension: my.movie.swf with
// png gives my.png. A name without "." is kept whole.
std::string makeImageFileName(std::string_view movieName, std::string_view extension);

// "bmp", "jpg" (or "jpeg"), "gif", "png" in any case.
std::optional<render::ImageFormat> formatNamed(std::string_view name);
std::string_view extensionOf(render::ImageFormat format);

}  // namespace lumigrab::cli
