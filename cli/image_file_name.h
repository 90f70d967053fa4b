// Names of rendered images.
#pragma once

#include "codecs/image_file.h"

#include <optional>
#include <string>
#include <string_view>

namespace lumigrab::cli {

// The movie's file name less its ".swf" extension (in any case), so that movies whose names
// differ only after a "." keep apart: intro v1.3.swf gives intro v1.3. Other names stay whole.
std::string imageBaseName(std::string_view movieName);

// imageBaseName, then "." and the extension: my.movie.swf with png gives my.movie.png.
std::string makeImageFileName(std::string_view movieName, std::string_view extension);

// The movie's file name cut before its first ".", as the resource library names the files it
// extracts: copies written beside them take the same name.
std::string libraryBaseName(std::string_view movieName);

// "bmp", "jpg" (or "jpeg"), "gif", "png" in any case.
std::optional<codecs::ImageFormat> formatNamed(std::string_view name);
std::string_view extensionOf(codecs::ImageFormat format);

}  // namespace lumigrab::cli
