/*
 * Makes and reads JPEG test data with libjpeg. encode compresses an RGB image into a memory buffer
 * in one of three forms: a whole stream, the tables alone, or the image without its tables.
 * decodeJpeg reads a stream back and turns libjpeg's fatal errors into an empty result through
 * setjmp and longjmp. quadrants gives a picture with known pixels, and looksLike compares a
 * decoded image with it channel by channel within a tolerance.
 */
#include "jpeg_fixture.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <jpeglib.h>

namespace kalvex::testing {
namespace {

enum class Part { Whole, TablesOnly, WithoutTables };

// jpeg_mem_dest allocates its output with malloc, so the buffer is released with free.
struct FreeMemory {
    void operator()(unsigned char* p) const { std::free(p); }
};

std::vector<std::uint8_t> encode(const RgbImage& image, Part part)
{
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // With a null buffer and size 0, libjpeg allocates and grows the buffer itself. Both values
    // are valid only after the stream is finished.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(image.width);
    cinfo.image_height = static_cast<JDIMENSION>(image.height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 95, TRUE);
    // No chroma subsampling: the flat 8 × 8 quadrants then come back nearly exact.
    cinfo.comp_info[0].h_samp_factor = 1;
    cinfo.comp_info[0].v_samp_factor = 1;
    if (part == Part::TablesOnly) {
        // Writes start of image, the tables and end of image, with no image data.
        jpeg_write_tables(&cinfo);
    } else {
        // Suppressing marks the tables as already written so that they are left out. Passing TRUE
        // to jpeg_start_compress would write all tables again, so only Whole passes it.
        if (part == Part::WithoutTables) jpeg_suppress_tables(&cinfo, TRUE);
        jpeg_start_compress(&cinfo, part == Part::Whole ? TRUE : FALSE);
        while (cinfo.next_scanline < cinfo.image_height) {
            // Row y starts at y × width × 3. The const_cast is needed only because JSAMPROW is
            // non-const; libjpeg only reads the row.
            JSAMPROW row = const_cast<JSAMPROW>(image.rgb.data() + cinfo.next_scanline * image.width * 3);
            jpeg_write_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_compress(&cinfo);
    }
    jpeg_destroy_compress(&cinfo);
    // The return value is copied out of the buffer before owned frees it.
    const std::unique_ptr<unsigned char, FreeMemory> owned(buffer);
    return {buffer, buffer + size};
}

// base must stay the first member, because jumpOut turns cinfo->err back into a JumpingError.
struct JumpingError {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

void jumpOut(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<JumpingError*>(cinfo->err)->jump, 1);
}

// Drops warnings and trace messages, so that rejected input prints nothing.
void quiet(j_common_ptr, int) {}

}  // namespace

RgbImage quadrants()
{
    RgbImage image{16, 16, std::vector<std::uint8_t>(16 * 16 * 3)};
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            std::uint8_t* p = &image.rgb[static_cast<std::size_t>((y * 16 + x) * 3)];
            // y >= 8 adds 2 and x >= 8 adds 1: pixel (10, 3) is quadrant 1, green, and pixel (3,
            // 12) is quadrant 2, blue.
            const int quadrant = (y >= 8) * 2 + (x >= 8);
            const std::uint8_t colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
            std::copy(colours[quadrant], colours[quadrant] + 3, p);
        }
    }
    return image;
}

std::vector<std::uint8_t> jpegStream(const RgbImage& image) { return encode(image, Part::Whole); }
std::vector<std::uint8_t> jpegTablesOnly(const RgbImage& image) { return encode(image, Part::TablesOnly); }
std::vector<std::uint8_t> jpegWithoutTables(const RgbImage& image) { return encode(image, Part::WithoutTables); }

std::optional<RgbImage> decodeJpeg(const std::vector<std::uint8_t>& file)
{
    jpeg_decompress_struct cinfo{};
    JumpingError err{};
    cinfo.err = jpeg_std_error(&err.base);
    err.base.error_exit = jumpOut;
    err.base.emit_message = quiet;
    RgbImage image;
    // setjmp returns nonzero when jumpOut jumps back after a libjpeg error. The decompressor is
    // destroyed and no image is returned.
    if (setjmp(err.jump) != 0) {
        jpeg_destroy_decompress(&cinfo);
        return std::nullopt;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&cinfo, TRUE);
    // Asks for RGB output whatever colour space the stream stores.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    image.width = static_cast<int>(cinfo.output_width);
    image.height = static_cast<int>(cinfo.output_height);
    image.rgb.resize(static_cast<std::size_t>(image.width * image.height * 3));
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = image.rgb.data() + cinfo.output_scanline * static_cast<JDIMENSION>(image.width) * 3;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return image;
}

bool looksLike(const RgbImage& actual, const RgbImage& expected, int tolerance)
{
    // A size mismatch fails first, so the loop can index both images by expected's size.
    if (actual.width != expected.width || actual.height != expected.height) return false;
    for (std::size_t i = 0; i < expected.rgb.size(); ++i) {
        // The bytes are promoted to int, so the difference can go negative before abs.
        if (std::abs(actual.rgb[i] - expected.rgb[i]) > tolerance) return false;
    }
    return true;
}

}  // namespace kalvex::testing
