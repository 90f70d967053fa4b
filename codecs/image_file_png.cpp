#include "image_file_encoders.h"

#include <png.h>

#include <csetjmp>
#include <string>
#include <vector>

namespace lumigrab::codecs::detail {

namespace {

struct PngWriter {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::string message;

    PngWriter() = default;
    ~PngWriter() { png_destroy_write_struct(&png, info ? &info : nullptr); }
    PngWriter(const PngWriter&) = delete;
    PngWriter& operator=(const PngWriter&) = delete;
};

void onError(png_structp png, png_const_charp text)
{
    static_cast<PngWriter*>(png_get_error_ptr(png))->message = text;
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

// libpng reports errors by longjmp: this phase holds only plain values and pointers, so no
// destructor is skipped; the caller's owner releases the writer afterwards.
bool encode(PngWriter& w, std::FILE* file, int width, int height, const std::vector<png_bytep>& rows)
{
    if (setjmp(png_jmpbuf(w.png))) return false;
    png_init_io(w.png, file);
    png_set_IHDR(w.png, w.info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Rendered frames are mostly flat colour and smooth gradients, where the up filter alone
    // compresses nearly as well as trying every filter per row, at half the time.
    png_set_filter(w.png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    png_write_info(w.png, w.info);
    png_write_image(w.png, const_cast<png_bytepp>(rows.data()));
    png_write_end(w.png, w.info);
    return true;
}

}  // namespace

// 32-bit RGBA with straight alpha, as PNG stores it.
void writePng(const Image& image, std::FILE* file)
{
    std::vector<std::uint8_t> rgba(image.pixels.size() * 4);
    for (std::size_t i = 0; i < image.pixels.size(); ++i) toStraightRgba(image.pixels[i], &rgba[4 * i]);
    std::vector<png_bytep> rows(static_cast<std::size_t>(image.height));
    for (std::size_t y = 0; y < rows.size(); ++y) rows[y] = rgba.data() + y * static_cast<std::size_t>(image.width) * 4;

    PngWriter w;
    w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &w, onError, onWarning);
    if (w.png) w.info = png_create_info_struct(w.png);
    if (!w.png || !w.info) throw ImageFileError("PNG encoding failed: out of memory");
    if (!encode(w, file, image.width, image.height, rows)) {
        throw ImageFileError("PNG encoding failed: " + w.message);
    }
}

}  // namespace lumigrab::codecs::detail
