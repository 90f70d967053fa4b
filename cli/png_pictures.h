// PNG copies of the pictures that have transparency, beside the resource library's JPG and
// BMP files: JPEG pictures with their alpha plane (DefineBitsJPEG3 and 4) and lossless bitmaps.
#pragma once

#include "converted_file.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace lumigrab::cli {

// Writes folder + base name + "_图像" + character id + ".png" for each such picture of the
// uncompressed movie `movie`, whose file is called `movieName`. Throws std::runtime_error when
// the movie cannot be read.
std::vector<ConvertedFile> writePngPictures(std::span<const std::uint8_t> movie, const std::string& movieName,
                                            const std::string& folder);

}  // namespace lumigrab::cli
