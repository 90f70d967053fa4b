/*
 * Decodes PNG data through libpng's simplified API into a premultiplied Bitmap, checking the size
 * the header gives before any pixel buffer is allocated.
 */
#include "bitmap_codecs.h"

#include <png.h>

#include <string>

namespace lumigrab::codecs::detail {

namespace {

// Owns the reader state of libpng's simplified interface, which reports errors by return value.
struct PngImage {
    png_image image{};
    // The simplified API rejects a png_image whose version field is not set.
    PngImage() { image.version = PNG_IMAGE_VERSION; }
    ~PngImage() { png_image_free(&image); }
    PngImage(const PngImage&) = delete;
    PngImage& operator=(const PngImage&) = delete;
};

}  // namespace

Bitmap decodePng(std::span<const std::uint8_t> png)
{
    PngImage p;
    if (!png_image_begin_read_from_memory(&p.image, png.data(), png.size())) {
        throw DecodeError(std::string("PNG data cannot be read: ") + p.image.message);
    }
    const auto width = static_cast<std::int64_t>(p.image.width);
    const auto height = static_cast<std::int64_t>(p.image.height);
    checkBitmapSize(width, height, "PNG");

    // Set before PNG_IMAGE_SIZE, which sizes the buffer from it: four bytes a pixel in R, G, B, A
    // order.
    p.image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> rgba(PNG_IMAGE_SIZE(p.image));
    // A row stride of 0 asks for rows packed one after another.
    if (!png_image_finish_read(&p.image, nullptr, rgba.data(), 0, nullptr)) {
        throw DecodeError(std::string("PNG data cannot be decoded: ") + p.image.message);
    }

    Bitmap bitmap{static_cast<int>(width), static_cast<int>(height),
                  std::vector<std::uint32_t>(static_cast<std::size_t>(width * height))};
    for (std::size_t i = 0; i < bitmap.pixels.size(); ++i) {
        const std::uint8_t* s = &rgba[4 * i];
        bitmap.pixels[i] = premultiply(s[0], s[1], s[2], s[3]);
    }
    return bitmap;
}

}  // namespace lumigrab::codecs::detail
