/*
 * Decodes the first image of a GIF held in memory into a premultiplied Bitmap through giflib,
 * which pulls its bytes from a MemoryInput cursor via readFromMemory. decodeGif walks the records
 * in file order: a graphic control extension sets the transparent index for the image after it,
 * other extensions are skipped, and the first image descriptor is drawn onto a canvas the size of
 * the logical screen. Interlaced rows are placed in the order rowOrder gives, and giflib's errors
 * become DecodeError through fail.
 */
#include "bitmap_codecs.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

namespace lumigrab::codecs::detail {

namespace {

struct MemoryInput {
    std::span<const std::uint8_t> data;
    std::size_t pos = 0;
};

// Copies at most what remains after pos, so with 10 bytes left and 16 asked for it returns 10; a
// negative length copies nothing.
int readFromMemory(GifFileType* gif, GifByteType* buffer, int length)
{
    auto* in = static_cast<MemoryInput*>(gif->UserData);
    const std::size_t n = std::min(static_cast<std::size_t>(std::max(length, 0)), in->data.size() - in->pos);
    std::memcpy(buffer, in->data.data() + in->pos, n);
    in->pos += n;
    return static_cast<int>(n);
}

struct GifCloser {
    void operator()(GifFileType* gif) const
    {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};
using GifOwner = std::unique_ptr<GifFileType, GifCloser>;

[[noreturn]] void fail(const char* what, int error)
{
    // GifErrorString can return null for a code it does not know.
    const char* reason = GifErrorString(error);
    throw DecodeError(std::string("GIF data ") + what + ": " + (reason ? reason : "unknown error"));
}

// The transparent colour index of a graphic control extension, if it sets one.
std::optional<int> transparentIndex(const GifByteType* block)
{
    // The block begins with its length byte (at least 4 for the fields read here); bit 0 of the
    // next byte says a transparent index is given, and the fifth byte holds it.
    if (block == nullptr || block[0] < 4 || (block[1] & 0x01) == 0) return std::nullopt;
    return block[4];
}

// Rows of an interlaced image arrive in four passes.
std::vector<int> rowOrder(int height, bool interlaced)
{
    std::vector<int> order;
    order.reserve(static_cast<std::size_t>(height));
    if (!interlaced) {
        for (int y = 0; y < height; ++y) order.push_back(y);
        return order;
    }
    // Passes take every 8th row from 0, every 8th from 4, every 4th from 2 and every 2nd from 1,
    // so height 10 gives 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
    constexpr std::array<std::pair<int, int>, 4> passes{{{0, 8}, {4, 8}, {2, 4}, {1, 2}}};
    for (const auto& [start, step] : passes) {
        for (int y = start; y < height; y += step) order.push_back(y);
    }
    return order;
}

}  // namespace

// Movies use the first image of the file, placed on a transparent canvas of the screen's size.
Bitmap decodeGif(std::span<const std::uint8_t> gifData)
{
    MemoryInput input{gifData};
    int error = 0;
    const GifOwner gif(DGifOpen(&input, readFromMemory, &error));
    if (!gif) fail("cannot be read", error);

    // A later graphic control extension replaces an earlier one's index, so the one nearest the
    // image wins.
    std::optional<int> transparent;
    for (;;) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &record) == GIF_ERROR) fail("cannot be read", gif->Error);
        if (record == TERMINATE_RECORD_TYPE) throw DecodeError("GIF data holds no image");
        if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR) fail("cannot be read", gif->Error);
            if (code == GRAPHICS_EXT_FUNC_CODE) transparent = transparentIndex(block);
            // Reading the remaining sub-blocks leaves giflib positioned at the next record.
            while (block != nullptr) {
                if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) fail("cannot be read", gif->Error);
            }
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE) continue;

        if (DGifGetImageDesc(gif.get()) == GIF_ERROR) fail("cannot be read", gif->Error);
        const GifImageDesc& desc = gif->Image;
        // A zero screen size falls back to the image's extent: Left 10 and Width 20 give a canvas
        // 30 wide.
        const int width = gif->SWidth > 0 ? gif->SWidth : desc.Left + desc.Width;
        const int height = gif->SHeight > 0 ? gif->SHeight : desc.Top + desc.Height;
        checkBitmapSize(width, height, "GIF");
        // The image itself is checked too, because the line buffer below is sized from it.
        checkBitmapSize(desc.Width, desc.Height, "GIF");
        // A local colour table overrides the screen's global one.
        const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
        if (map == nullptr) throw DecodeError("GIF data has no colour table");

        // Entries beyond the table's colour count stay 0, which is transparent.
        std::array<std::uint32_t, 256> colours{};
        for (int i = 0; i < std::min(map->ColorCount, 256); ++i) {
            const GifColorType& c = map->Colors[i];
            colours[static_cast<std::size_t>(i)] = 0xFF000000u | (std::uint32_t{c.Red} << 16) |
                                                   (std::uint32_t{c.Green} << 8) | c.Blue;
        }
        if (transparent) colours[static_cast<std::size_t>(*transparent)] = 0;

        // The zero-filled canvas leaves pixels the image does not cover transparent.
        Bitmap bitmap{width, height, std::vector<std::uint32_t>(std::size_t(width) * height)};
        if (desc.Width == 0 || desc.Height == 0) return bitmap;
        std::vector<GifPixelType> line(static_cast<std::size_t>(desc.Width));
        // Every row is read even when it falls off the canvas, so giflib's line sequence stays in
        // step; only the write is skipped.
        for (const int row : rowOrder(desc.Height, desc.Interlace)) {
            if (DGifGetLine(gif.get(), line.data(), desc.Width) == GIF_ERROR) {
                fail("cannot be decoded", gif->Error);
            }
            const int y = desc.Top + row;
            if (y >= height) continue;
            std::uint32_t* out = bitmap.pixels.data() + std::size_t(y) * width;
            for (int x = 0; x < desc.Width && desc.Left + x < width; ++x) out[desc.Left + x] = colours[line[x]];
        }
        return bitmap;
    }
}

}  // namespace lumigrab::codecs::detail
