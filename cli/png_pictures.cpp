#include "png_pictures.h"

#include "image_file_name.h"
#include "output_folder.h"
#include "swf/tag_walk.h"

#include "codecs/image_file.h"
#include "codecs/bitmap.h"
#include "swf/tag_codes.h"

namespace lumigrab::cli {
namespace {

std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t{b[at + 3]} << 24;
}

// The picture of a JPEG3/4 tag body with its alpha plane.
codecs::Bitmap decodeJpegWithAlpha(std::uint16_t code, std::span<const std::uint8_t> body)
{
    const std::size_t dataStart = code == swf::code::DefineBitsJPEG4 ? 10 : 6;
    if (body.size() < dataStart) throw codecs::DecodeError("the tag is too short for its fields");
    const std::uint32_t imageBytes = le32(body, 2);
    if (imageBytes > body.size() - dataStart) throw codecs::DecodeError("the picture runs past the tag");
    return codecs::decodeImageData(body.subspan(dataStart, imageBytes), {}, body.subspan(dataStart + imageBytes));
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
        if ((!jpeg && !lossless) || body.size() < 2) return;
        ConvertedFile file{base + std::to_string(body[0] | body[1] << 8) + ".png", std::nullopt, std::nullopt};
        try {
            const codecs::Bitmap bitmap = jpeg ? decodeJpegWithAlpha(code, body) : codecs::decodeLossless(code, body.subspan(2));
            const codecs::Image image{bitmap.width, bitmap.height, bitmap.pixels};
            codecs::writeImageFile(image, codecs::ImageFormat::Png, file.path);
        } catch (const std::exception& e) {
            file.error = e.what();
        }
        written.push_back(std::move(file));
    });
    return written;
}

}  // namespace lumigrab::cli
