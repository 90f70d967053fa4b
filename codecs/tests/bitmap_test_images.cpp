/*
 * Builds encoded test pictures from known pixels. JpegEncoder wraps one libjpeg compressor writing
 * into a memory buffer. startOutput resets that buffer before each stream and takeOutput copies it
 * out. This lets one encoder emit a tables-only stream and then a table-free image stream built
 * from the same tables. encodePng calls libpng's simplified API twice, first for the size and then
 * for the bytes.
 */
#include "bitmap_test_images.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include <jpeglib.h>
#include <png.h>

namespace lumigrab::codecs::test {

namespace {

// A compressor writing to memory; libjpeg's default error handler ends the test on failure.
class JpegEncoder {
public:
    // picture_ is kept as a reference, so the picture must outlive the encoder.
    JpegEncoder(const RgbPicture& picture, JpegKind kind) : picture_(picture), grey_(kind == JpegKind::Grey)
    {
        cinfo_.err = jpeg_std_error(&err_);
        jpeg_create_compress(&cinfo_);
        cinfo_.image_width = static_cast<JDIMENSION>(picture.width);
        cinfo_.image_height = static_cast<JDIMENSION>(picture.height);
        cinfo_.input_components = grey_ ? 1 : 3;
        cinfo_.in_color_space = grey_ ? JCS_GRAYSCALE : JCS_RGB;
        // jpeg_set_defaults reads in_color_space, so it must follow the lines above, and the
        // quality and sampling settings must follow it.
        jpeg_set_defaults(&cinfo_);
        jpeg_set_quality(&cinfo_, 100, TRUE);
        // A sampling factor of 1 on every component turns off chroma subsampling, which keeps
        // colour edges within the tests' tolerance.
        for (int c = 0; c < cinfo_.num_components; ++c) {
            cinfo_.comp_info[c].h_samp_factor = 1;
            cinfo_.comp_info[c].v_samp_factor = 1;
        }
        if (kind == JpegKind::Progressive) jpeg_simple_progression(&cinfo_);
    }
    ~JpegEncoder()
    {
        jpeg_destroy_compress(&cinfo_);
        // jpeg_mem_dest allocates buffer_ itself when it is null, so it is released with free.
        std::free(buffer_);
    }
    JpegEncoder(const JpegEncoder&) = delete;
    JpegEncoder& operator=(const JpegEncoder&) = delete;

    Bytes tables()
    {
        startOutput();
        jpeg_write_tables(&cinfo_);
        return takeOutput();
    }

    Bytes image(bool withTables)
    {
        startOutput();
        // Suppressing the tables marks them as already sent, so this stream carries none and
        // decodes only together with the tables stream.
        if (!withTables) jpeg_suppress_tables(&cinfo_, TRUE);
        jpeg_start_compress(&cinfo_, withTables ? TRUE : FALSE);
        // Three bytes a pixel even for grey; grey fills only the first width bytes.
        Bytes row(static_cast<std::size_t>(picture_.width) * 3);
        while (cinfo_.next_scanline < cinfo_.image_height) {
            for (int x = 0; x < picture_.width; ++x) {
                // next_scanline is the row libjpeg expects next, and each jpeg_write_scanlines
                // call advances it by one.
                const std::uint32_t p = picture_.rgb[cinfo_.next_scanline * picture_.width + x];
                if (grey_) {
                    row[x] = static_cast<std::uint8_t>(p);
                    continue;
                }
                row[3 * x] = static_cast<std::uint8_t>(p >> 16);
                row[3 * x + 1] = static_cast<std::uint8_t>(p >> 8);
                row[3 * x + 2] = static_cast<std::uint8_t>(p);
            }
            JSAMPROW rows[1] = {row.data()};
            jpeg_write_scanlines(&cinfo_, rows, 1);
        }
        jpeg_finish_compress(&cinfo_);
        return takeOutput();
    }

private:
    void startOutput()
    {
        // Freeing the previous stream first lets tables() and image() run on one encoder; a null
        // buffer makes jpeg_mem_dest allocate a fresh one.
        std::free(buffer_);
        buffer_ = nullptr;
        size_ = 0;
        jpeg_mem_dest(&cinfo_, &buffer_, &size_);
    }
    Bytes takeOutput() const { return Bytes(buffer_, buffer_ + size_); }

    const RgbPicture& picture_;
    bool grey_;
    jpeg_compress_struct cinfo_{};
    jpeg_error_mgr err_{};
    unsigned char* buffer_ = nullptr;
    unsigned long size_ = 0;
};

}  // namespace

RgbPicture quadrants(int width, int height)
{
    RgbPicture p{width, height, std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height)};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Integer halves: for width 32, x from 0 to 15 is left and 16 to 31 is right.
            const bool right = x >= width / 2;
            const bool bottom = y >= height / 2;
            p.rgb[static_cast<std::size_t>(y) * width + x] =
                bottom ? (right ? 0xFFFFFF : 0x0000FF) : (right ? 0x00FF00 : 0xFF0000);
        }
    }
    return p;
}

Bytes encodeJpeg(const RgbPicture& picture, JpegKind kind)
{
    JpegEncoder encoder(picture, kind);
    return encoder.image(true);
}

SplitJpeg encodeJpegSplit(const RgbPicture& picture)
{
    JpegEncoder encoder(picture, JpegKind::Colour);
    SplitJpeg split;
    split.tables = encoder.tables();
    split.image = encoder.image(false);
    return split;
}

Bytes encodePng(int width, int height, const Bytes& rgba)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // The first call, with a null buffer, only stores the needed size in size.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr)) {
        throw std::runtime_error(image.message);
    }
    Bytes out(size);
    // The second call writes into a buffer of that size and sets size to the bytes actually used.
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr)) {
        throw std::runtime_error(image.message);
    }
    out.resize(size);
    return out;
}

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

}  // namespace lumigrab::codecs::test
