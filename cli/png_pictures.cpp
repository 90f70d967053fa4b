/*
 * Walks the movie's tags and writes a PNG for each JPEG3/4 and lossless bitmap, named by the
 * character id read from the tag's first two bytes. Each picture gives one ConvertedFile entry; a
 * decoding or writing failure is recorded in it and the walk goes on.
 */
#include "png_pictures.h"

#include "image_file_name.h"
#include "output_folder.h"
#include "swf/tag_walk.h"

#include "codecs/image_file.h"
#include "codecs/bitmap.h"
#include "swf/bitmap_fields.h"
#include "swf/tag_codes.h"

namespace lumigrab::cli {
namespace {

// The picture of a bitmap tag's body after its id: JPEG3/4 with their alpha plane, or lossless.
codecs::Bitmap decodeBitmap(std::uint16_t code, swf::BitReader& in)
{
    if (code == swf::code::DefineBitsJPEG3 || code == swf::code::DefineBitsJPEG4) {
        const swf::JpegBitmapFields f = swf::readJpegBitmap(in, code);
        return codecs::decodeImageData(f.image, {}, f.alpha);
    }
    return codecs::decodeLossless(swf::readLosslessBitmap(in, code));
}

}  // namespace

std::vector<ConvertedFile> writePngPictures(std::span<const std::uint8_t> movie, const std::string& movieName,
                                            const std::string& folder)
{
    const std::string base = folder + libraryBaseName(movieName) + "_图像";
    std::vector<ConvertedFile> written;
    swf::forEachTag(movie, [&](std::uint16_t code, std::span<const std::uint8_t> body) {
        const bool jpeg = code == swf::code::DefineBitsJPEG3 || code == swf::code::DefineBitsJPEG4;
        const bool lossless = code == swf::code::DefineBitsLossless || code == swf::code::DefineBitsLossless2;
        // A body under 2 bytes has no room for the id and is skipped without an entry.
        if ((!jpeg && !lossless) || body.size() < 2) return;
        swf::BitReader in(body, "tag " + std::to_string(code));
        // The id is read first, so decodeBitmap starts at the bytes after it.
        ConvertedFile file{base + std::to_string(in.u16()) + ".png", std::nullopt, std::nullopt};
        try {
            const codecs::Bitmap bitmap = decodeBitmap(code, in);
            const codecs::Image image{bitmap.width, bitmap.height, bitmap.pixels};
            codecs::writeImageFile(image, codecs::ImageFormat::Png, file.path);
        } catch (const std::exception& e) {
            // The entry keeps its path even though no file may have been written.
            file.error = e.what();
        }
        written.push_back(std::move(file));
    });
    return written;
}

}  // namespace lumigrab::cli
