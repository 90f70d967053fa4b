/*
 * Encodes a picture as a JPEG with libjpeg, laying each pixel over white. Compressor holds the
 * compressor and its error manager so that both outlive compress. A libjpeg error sends control
 * back to the setjmp in compress, which then reports false, and writeJpeg throws with the
 * manager's message.
 */
#include "image_file_encoders.h"
#include "jpeg_error.h"

#include <csetjmp>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace lumigrab::codecs::detail {

namespace {

// Rendered frames have sharp colour edges that halved chroma smears; from this quality on the
// file keeps full colour resolution.
constexpr int kFullChromaQuality = 90;

using ErrorManager = detail::JpegErrorManager;

class Compressor {
public:
    Compressor()
    {
        cinfo.err = jpeg_std_error(&err.pub);
        err.pub.error_exit = detail::jpegErrorExit;
    }
    ~Compressor()
    {
        // Only a compressor that jpeg_create_compress set up is destroyed.
        if (created) jpeg_destroy_compress(&cinfo);
    }
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;

    jpeg_compress_struct cinfo{};
    ErrorManager err;
    bool created = false;
};

// False when libjpeg failed; `row` holds one row of RGB.
bool compress(Compressor& c, const Image& image, std::FILE* file, int quality, std::uint8_t* row)
{
    // Returns here a second time, nonzero, when libjpeg's error routine jumps back; the row buffer
    // comes from the caller, so nothing in this frame needs destroying after the jump.
    if (setjmp(c.err.jump)) return false;
    jpeg_create_compress(&c.cinfo);
    c.created = true;
    jpeg_stdio_dest(&c.cinfo, file);
    c.cinfo.image_width = static_cast<JDIMENSION>(image.width);
    c.cinfo.image_height = static_cast<JDIMENSION>(image.height);
    c.cinfo.input_components = 3;
    c.cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c.cinfo);
    // TRUE keeps the quantisation tables within baseline limits.
    jpeg_set_quality(&c.cinfo, quality, TRUE);
    if (quality >= kFullChromaQuality) {
        // Set after jpeg_set_defaults, which would reset them; 1 x 1 for every component keeps
        // full chroma resolution.
        for (int i = 0; i < c.cinfo.num_components; ++i) {
            c.cinfo.comp_info[i].h_samp_factor = 1;
            c.cinfo.comp_info[i].v_samp_factor = 1;
        }
    }
    jpeg_start_compress(&c.cinfo, TRUE);
    while (c.cinfo.next_scanline < c.cinfo.image_height) {
        const auto y = static_cast<int>(c.cinfo.next_scanline);
        for (int x = 0; x < image.width; ++x) {
            const Rgb p = onWhite(image.at(x, y));
            row[3 * x] = p.r;
            row[3 * x + 1] = p.g;
            row[3 * x + 2] = p.b;
        }
        JSAMPROW rows[1] = {row};
        jpeg_write_scanlines(&c.cinfo, rows, 1);
    }
    jpeg_finish_compress(&c.cinfo);
    return true;
}

}  // namespace

void writeJpeg(const Image& image, std::FILE* file, int quality)
{
    if (image.width > JPEG_MAX_DIMENSION || image.height > JPEG_MAX_DIMENSION) {
        throw ImageFileError("the picture is too large for a JPEG file");
    }
    std::vector<std::uint8_t> row(std::size_t(image.width) * 3);
    Compressor c;
    if (!compress(c, image, file, quality, row.data())) {
        throw ImageFileError(std::string("JPEG encoding failed: ") + c.err.message);
    }
}

}  // namespace lumigrab::codecs::detail
