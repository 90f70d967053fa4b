/*
 * Turns the bytes read for a load into a playable movie. A leading F, C or Z followed by "WS" goes
 * to the SWF reader. Anything else must start with a GIF, PNG or JPEG signature and is decoded
 * into a bitmap. That bitmap is wrapped in a one-frame movie whose only character, id 1, is placed
 * at depth 1. Decoder errors are rethrown as swf::ParseError, so a damaged picture and an unknown
 * format surface as the same exception type.
 */
#include "loaded_content.h"

#include "codecs/bitmap_codecs.h"

#include <algorithm>
#include <array>

namespace lumigrab::player {
namespace {

bool startsWith(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> prefix) {
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

codecs::Bitmap decodePicture(std::span<const std::uint8_t> bytes) {
    static constexpr std::array<std::uint8_t, 4> kGif{'G', 'I', 'F', '8'};
    static constexpr std::array<std::uint8_t, 4> kPng{0x89, 'P', 'N', 'G'};
    static constexpr std::array<std::uint8_t, 2> kJpeg{0xFF, 0xD8};
    // Both GIF versions: files on disk are often the older one, which movies never embed.
    if (startsWith(bytes, kGif)) {
        return codecs::detail::decodeGif(bytes);
    }
    if (startsWith(bytes, kPng) || startsWith(bytes, kJpeg)) {
        return codecs::decodeImageData(bytes);
    }
    // Reached only when no signature matched. loadedMovie turns this into its documented
    // ParseError for bytes that are none of the known formats.
    throw swf::ParseError("neither a movie nor a JPEG, PNG or GIF picture");
}

}  // namespace

std::shared_ptr<const swf::Movie> loadedMovie(std::span<const std::uint8_t> bytes, std::uint8_t version,
                                              const std::filesystem::path& folder) {
    static constexpr std::array<std::uint8_t, 2> kWs{'W', 'S'};
    if (bytes.size() >= 3 && (bytes[0] == 'F' || bytes[0] == 'C' || bytes[0] == 'Z') &&
        startsWith(bytes.subspan(1), kWs)) {
        return swf::readMovie(bytes, folder);
    }
    codecs::Bitmap picture;
    try {
        picture = decodePicture(bytes);
    } catch (const codecs::DecodeError& e) {
        throw swf::ParseError(std::string("damaged picture: ") + e.what());
    }
    auto movie = std::make_shared<swf::Movie>();
    movie->header.version = version;
    // Clamped so that a file longer than UINT32_MAX bytes still fits the 32-bit length field.
    movie->header.fileLength = static_cast<std::uint32_t>(std::min<std::size_t>(bytes.size(), UINT32_MAX));
    // The rectangle is in twips, 20 to a pixel: a 100x50 picture spans 0..2000 by 0..1000.
    movie->header.frameRect = {0, picture.width * 20, 0, picture.height * 20};
    movie->header.frameRate = 12;
    movie->header.frameCount = 1;
    movie->folder = folder;
    movie->characters.emplace(1, std::make_shared<const codecs::Bitmap>(std::move(picture)));
    swf::PlaceObject place;
    place.depth = 1;
    place.characterId = 1;
    movie->timeline.frames.resize(1);
    movie->timeline.frames.front().tags.emplace_back(std::move(place));
    return movie;
}

}  // namespace lumigrab::player
