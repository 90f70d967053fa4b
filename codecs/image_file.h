// Image files written from a rendered picture.
#pragma once

#include "image.h"

#include "fileio/output_file.h"

#include <filesystem>
#include <stdexcept>

namespace lumigrab::codecs {

// The codes are the batch window's format numbers.
enum class ImageFormat { Bmp = 0, Jpg = 1, Gif = 2, Png = 3 };

class ImageFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Writes `image` as 24-bit BMP, JPEG (quality 1-100), 8-bit GIF or 32-bit PNG, composited on
// white where the format has no alpha. The file appears complete or not at all (see
// fileio::OutputFile, which also says what links, read-only files and FIFOs at `path` mean);
// a user-named path "-" is standard output. Throws ImageFileError with the path and the reason.
void writeImageFile(const Image& image, ImageFormat format, const std::filesystem::path& path,
                    int quality = 90, fileio::Naming naming = fileio::Naming::ChosenByProgram);

}  // namespace lumigrab::codecs
