#include "bitmap_codecs.h"
#include "jpeg_error.h"

#include <cstdio>  // jpeglib.h needs FILE
#include <csetjmp>
#include <cstring>
#include <string>

#include <jpeglib.h>

namespace lumigrab::codecs::detail {

namespace {

// Progressive data can ask for any number of scans, each a pass over the whole picture.
constexpr int kMaxScans = 500;
// What libjpeg may allocate for itself, buffered progressive coefficients included.
constexpr long kMaxDecoderMemory = 1024L << 20;

using ErrorManager = JpegErrorManager;

void onMessage(j_common_ptr) {}  // damaged-data warnings stay silent; the picture is still used

void onProgress(j_common_ptr cinfo)
{
    if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number <= kMaxScans) return;
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    std::snprintf(err->message, sizeof err->message, "more than %d scans", kMaxScans);
    std::longjmp(err->jump, 1);
}

class Decompressor {
public:
    Decompressor()
    {
        cinfo.err = jpeg_std_error(&err.pub);
        err.pub.error_exit = jpegErrorExit;
        err.pub.output_message = onMessage;
        progress.progress_monitor = onProgress;
    }
    ~Decompressor()
    {
        if (created) jpeg_destroy_decompress(&cinfo);
    }
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;

    jpeg_decompress_struct cinfo{};
    ErrorManager err;
    jpeg_progress_mgr progress{};
    bool created = false;
};

// Phase one: reads the header and chooses the output. False when libjpeg failed.
bool readHeader(Decompressor& d, std::span<const std::uint8_t> jpeg)
{
    if (setjmp(d.err.jump)) return false;
    jpeg_create_decompress(&d.cinfo);
    d.created = true;
    d.cinfo.progress = &d.progress;
    d.cinfo.mem->max_memory_to_use = kMaxDecoderMemory;
    jpeg_mem_src(&d.cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&d.cinfo, TRUE);
    const bool cmyk = d.cinfo.jpeg_color_space == JCS_CMYK || d.cinfo.jpeg_color_space == JCS_YCCK;
    d.cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_calc_output_dimensions(&d.cinfo);
    return true;
}

std::uint32_t opaque(unsigned r, unsigned g, unsigned b)
{
    return 0xFF000000u | (r << 16) | (g << 8) | b;
}

// Phase two: decodes into `pixels` (output_width x output_height) through the one-row `row`.
bool readPixels(Decompressor& d, std::uint8_t* row, std::uint32_t* pixels)
{
    if (setjmp(d.err.jump)) return false;
    jpeg_start_decompress(&d.cinfo);
    const unsigned width = d.cinfo.output_width;
    // Adobe writes CMYK inverted (amounts of light); plain CMYK stores amounts of ink.
    const bool inverted = d.cinfo.saw_Adobe_marker;
    while (d.cinfo.output_scanline < d.cinfo.output_height) {
        std::uint32_t* out = pixels + std::size_t{d.cinfo.output_scanline} * width;
        JSAMPROW rows[1] = {row};
        jpeg_read_scanlines(&d.cinfo, rows, 1);
        if (d.cinfo.out_color_space == JCS_RGB) {
            for (unsigned x = 0; x < width; ++x) out[x] = opaque(row[3 * x], row[3 * x + 1], row[3 * x + 2]);
            continue;
        }
        for (unsigned x = 0; x < width; ++x) {
            const std::uint8_t* p = row + 4 * x;
            const auto light = [&](unsigned v) { return inverted ? v : 255u - v; };
            const unsigned k = light(p[3]);
            out[x] = opaque(light(p[0]) * k / 255, light(p[1]) * k / 255, light(p[2]) * k / 255);
        }
    }
    jpeg_finish_decompress(&d.cinfo);
    return true;
}

}  // namespace

Bitmap decodeJpeg(std::span<const std::uint8_t> jpeg)
{
    Decompressor d;
    if (!readHeader(d, jpeg)) throw DecodeError(std::string("JPEG data cannot be read: ") + d.err.message);

    const auto width = static_cast<int>(d.cinfo.output_width);
    const auto height = static_cast<int>(d.cinfo.output_height);
    checkBitmapSize(width, height, "JPEG");
    Bitmap bitmap{width, height, std::vector<std::uint32_t>(std::size_t(width) * height)};
    std::vector<std::uint8_t> row(std::size_t(width) * static_cast<unsigned>(d.cinfo.output_components));

    if (!readPixels(d, row.data(), bitmap.pixels.data())) {
        throw DecodeError(std::string("JPEG data cannot be decoded: ") + d.err.message);
    }
    return bitmap;
}

}  // namespace lumigrab::codecs::detail
