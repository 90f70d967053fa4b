// PNG copies of the pictures that have transparency, beside the resource library's JPG and
// BMP files: JPEG pictures with their alpha plane (DefineBitsJPEG3 and 4) and lossless bitmaps.
#pragma once

#include "converted_file.h"

#include <string>
#include <vector>

namespace lumigrab::cli {

// Writes folder + base name + "_图像" + character id + ".png" for each such picture of the
// uncompressed movie. Throws std::runtime_error when the movie cannot be read.
std::vector<ConvertedFile> writePngPictures(const std::string& movie, const std::string& folder);

}  // namespace lumigrab::cli
