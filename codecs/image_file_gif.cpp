/*
 * Encodes a picture as a single-image GIF89a. quantise reduces the premultiplied pixels to at most
 * 256 colours with libimagequant and gives one palette index per pixel. writeGif then writes the
 * screen descriptor, an optional graphic control extension naming the transparent entry, the image
 * descriptor and the rows through giflib, which sends its bytes to the FILE via writeToFile. The
 * unique_ptr owners free each library object on every exit path.
 */
#include "image_file_encoders.h"

#include <gif_lib.h>
#include <libimagequant.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumigrab::codecs::detail {

namespace {

// GIF stores each side in 16 bits.
constexpr int kGifMaxSide = 65535;

template <auto Destroy>
struct Deleter {
    template <typename T>
    void operator()(T* p) const { Destroy(p); }
};
using LiqAttr = std::unique_ptr<liq_attr, Deleter<liq_attr_destroy>>;
using LiqImage = std::unique_ptr<liq_image, Deleter<liq_image_destroy>>;
using LiqResult = std::unique_ptr<liq_result, Deleter<liq_result_destroy>>;
using GifColourMap = std::unique_ptr<ColorMapObject, Deleter<GifFreeMapObject>>;

struct GifCloser {
    void operator()(GifFileType* gif) const
    {
        int error = 0;
        EGifCloseFile(gif, &error);
    }
};
using GifOwner = std::unique_ptr<GifFileType, GifCloser>;

// Returns the count fwrite took, so a short count reports a failed write to giflib.
int writeToFile(GifFileType* gif, const GifByteType* data, int length)
{
    auto* file = static_cast<std::FILE*>(gif->UserData);
    return static_cast<int>(std::fwrite(data, 1, static_cast<std::size_t>(length), file));
}

[[noreturn]] void fail(int error)
{
    const char* reason = GifErrorString(error);
    throw ImageFileError(std::string("GIF encoding failed: ") + (reason ? reason : "unknown error"));
}

struct Quantised {
    std::vector<std::uint8_t> indices;
    std::vector<GifColorType> palette;
    std::optional<int> transparent;
};

// Only fully transparent pixels stay transparent, as the one transparent entry GIF allows;
// the rest is laid over white, so the quantiser sees no partial alpha.
Quantised quantise(const Image& image)
{
    std::vector<std::uint8_t> rgba(image.pixels.size() * 4);
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        const std::uint32_t p = image.pixels[i];
        // Fully transparent pixels keep alpha 0 in the zero-filled buffer; every other pixel
        // becomes opaque.
        if ((p >> 24) == 0) continue;
        const Rgb c = onWhite(p);
        rgba[4 * i] = c.r;
        rgba[4 * i + 1] = c.g;
        rgba[4 * i + 2] = c.b;
        rgba[4 * i + 3] = 255;
    }

    const LiqAttr attr(liq_attr_create());
    if (!attr) throw ImageFileError("GIF colour quantiser cannot start");
    // rgba is declared first, so it outlives the image that reads from it.
    const LiqImage liqImage(liq_image_create_rgba(attr.get(), rgba.data(), image.width, image.height, 0));
    if (!liqImage) throw ImageFileError("GIF colour quantiser rejected the picture");
    liq_result* raw = nullptr;
    if (liq_image_quantize(liqImage.get(), attr.get(), &raw) != LIQ_OK) {
        throw ImageFileError("GIF colour quantisation failed");
    }
    const LiqResult result(raw);
    // Set on the result before remapping, so the indices written next are dithered.
    liq_set_dithering_level(result.get(), 1.0f);

    Quantised q;
    q.indices.resize(image.pixels.size());
    if (liq_write_remapped_image(result.get(), liqImage.get(), q.indices.data(), q.indices.size()) != LIQ_OK) {
        throw ImageFileError("GIF colour remapping failed");
    }
    const liq_palette* palette = liq_get_palette(result.get());
    for (unsigned i = 0; i < palette->count; ++i) {
        const liq_color& c = palette->entries[i];
        q.palette.push_back({c.r, c.g, c.b});
        // Input alpha is only 0 or 255, so the first low-alpha entry is the one transparent pixels
        // map to.
        if (c.a < 128 && !q.transparent) q.transparent = static_cast<int>(i);
    }
    return q;
}

}  // namespace

// 8-bit GIF89a: a palette of up to 256 colours chosen by the quantiser, with dithering.
void writeGif(const Image& image, std::FILE* file)
{
    if (image.width > kGifMaxSide || image.height > kGifMaxSide) {
        throw ImageFileError("the picture is too large for a GIF file");
    }
    Quantised q = quantise(image);

    // The table is padded with black entries up to a power of two: 70 colours need 7 bits and
    // become 128 entries.
    const int bits = GifBitSize(static_cast<int>(q.palette.size()));
    q.palette.resize(std::size_t{1} << bits);  // GIF colour tables hold a power of two
    const GifColourMap map(GifMakeMapObject(static_cast<int>(q.palette.size()), q.palette.data()));
    if (!map) throw ImageFileError("GIF colour table cannot be made");

    int error = 0;
    GifOwner gif(EGifOpen(file, writeToFile, &error));
    if (!gif) fail(error);
    // The graphic control extension needs the GIF89a version.
    EGifSetGifVersion(gif.get(), true);
    // Colour resolution 8 bits, background index 0, and the quantised palette as the global table.
    if (EGifPutScreenDesc(gif.get(), image.width, image.height, 8, 0, map.get()) == GIF_ERROR) fail(gif->Error);
    if (q.transparent) {
        GraphicsControlBlock control{};
        control.DisposalMode = DISPOSAL_UNSPECIFIED;
        control.TransparentColor = *q.transparent;
        GifByteType extension[4] = {};
        EGifGCBToExtension(&control, extension);
        if (EGifPutExtension(gif.get(), GRAPHICS_EXT_FUNC_CODE, 4, extension) == GIF_ERROR) fail(gif->Error);
    }
    // Not interlaced and without a local table, so the global table applies.
    if (EGifPutImageDesc(gif.get(), 0, 0, image.width, image.height, false, nullptr) == GIF_ERROR) {
        fail(gif->Error);
    }
    for (int y = 0; y < image.height; ++y) {
        if (EGifPutLine(gif.get(), q.indices.data() + std::size_t(y) * image.width, image.width) == GIF_ERROR) {
            fail(gif->Error);
        }
    }
    // EGifCloseFile frees the handle whatever its result, so the owner lets go of it first;
    // closing writes the trailer, and a failure there is reported.
    if (EGifCloseFile(gif.release(), &error) == GIF_ERROR) fail(error);
}

}  // namespace lumigrab::codecs::detail
