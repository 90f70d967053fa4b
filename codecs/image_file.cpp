/*
 * Validates a picture, opens its destination through fileio::OutputFile and dispatches to the
 * encoder for the chosen format, committing the file only after the encoder returns. Every failure
 * leaves as an ImageFileError whose message starts with the path.
 */
#include "image_file.h"

#include "image_file_encoders.h"

#include "fileio/output_file.h"

#include <cerrno>
#include <cstdio>
#include <string>

namespace lumigrab::codecs {

namespace {

void checkImage(const Image& image, ImageFormat format, int quality)
{
    if (image.width <= 0 || image.height <= 0) throw ImageFileError("the picture is empty");
    // Encoders index pixels by width and height, so a mismatched vector is refused before any file
    // is opened.
    if (image.pixels.size() != std::size_t(image.width) * std::size_t(image.height)) {
        throw ImageFileError("the picture's pixel count does not match its size");
    }
    if (format == ImageFormat::Jpg && (quality < 1 || quality > 100)) {
        throw ImageFileError("JPEG quality " + std::to_string(quality) + " is outside 1 to 100");
    }
}

void encode(const Image& image, ImageFormat format, std::FILE* file, int quality)
{
    switch (format) {
    case ImageFormat::Bmp:
        return detail::writeBmp(image, file);
    case ImageFormat::Jpg:
        return detail::writeJpeg(image, file, quality);
    case ImageFormat::Gif:
        return detail::writeGif(image, file);
    case ImageFormat::Png:
        return detail::writePng(image, file);
    }
    // Reached only by a value outside the enumerators, such as one cast from a format number.
    throw ImageFileError("unknown image format " + std::to_string(static_cast<int>(format)));
}

}  // namespace

void writeImageFile(const Image& image, ImageFormat format, const std::filesystem::path& path, int quality,
                    fileio::Naming naming)
{
    const std::string prefix = "cannot write image '" + path.string() + "': ";
    try {
        checkImage(image, format, quality);
        fileio::OutputFile file = naming == fileio::Naming::NamedByUser && path == "-"
                                      ? fileio::OutputFile::standardOutput()
                                      : fileio::OutputFile(path, naming);
        std::FILE* stream = file.stream();
        // Cleared so that an errno seen after a failed write was set during this encoding.
        errno = 0;
        try {
            encode(image, format, stream, quality);
        } catch (const ImageFileError&) {
            // An encoder stopped by a failed write knows only that; the stream and errno know why.
            if (std::ferror(stream) && errno != 0) {
                throw ImageFileError(prefix + fileio::describeError(errno, file.finalPath().parent_path()));
            }
            throw;
        }
        // Reached only when encoding returned, so a failed encoding never commits a partial file.
        file.commit();
    } catch (const fileio::WriteError& e) {
        throw ImageFileError(prefix + e.reason());
    } catch (const ImageFileError& e) {
        // Errors that already carry the prefix pass on unchanged, so the path is not named twice.
        if (std::string_view(e.what()).starts_with(prefix)) throw;
        throw ImageFileError(prefix + e.what());
    }
}

}  // namespace lumigrab::codecs
