#include "image_file_encoders.h"

#include <png.h>

#include <string>
#include <vector>

namespace lumigrab::render::detail {

namespace {

// Owns the writer state of libpng's simplified interface, which reports errors by return value.
struct PngImage {
    png_image image{};
    PngImage() { image.version = PNG_IMAGE_VERSION; }
    ~PngImage() { png_image_free(&image); }
    PngImage(const PngImage&) = delete;
    PngImage& operator=(const PngImage&) = delete;
};

}  // namespace

// 32-bit RGBA with straight alpha, as PNG stores it.
void writePng(const Image& image, std::FILE* file)
{
    std::vector<std::uint8_t> rgba(image.pixels.size() * 4);
    for (std::size_t i = 0; i < image.pixels.size(); ++i) toStraightRgba(image.pixels[i], &rgba[4 * i]);

    PngImage p;
    p.image.width = static_cast<png_uint_32>(image.width);
    p.image.height = static_cast<png_uint_32>(image.height);
    p.image.format = PNG_FORMAT_RGBA;
    if (!png_image_write_to_stdio(&p.image, file, 0, rgba.data(), 0, nullptr)) {
        throw ImageFileError(std::string("PNG encoding failed: ") + p.image.message);
    }
}

}  // namespace lumigrab::render::detail
