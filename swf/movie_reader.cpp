#include "ascii_case.h"
#include "body_decompress.h"
#include "limits.h"
#include "movie_data.h"
#include "tag_codes.h"
#include "tag_readers.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

namespace lumigrab::swf {
namespace {

class TagWalker {
public:
    explicit TagWalker(Movie& movie) : movie_(movie) {}

    void walk(BitReader& in, Timeline& timeline, int nesting) {
        if (nesting > kMaxSpriteNesting) {
            in.fail("sprites nested deeper than " + std::to_string(kMaxSpriteNesting) + " (limit)");
        }
        timeline.frames.emplace_back();
        while (in.remaining() >= 2) {
            const std::size_t start = in.position();
            const std::uint16_t head = in.u16();
            const int tagCode = head >> 6;
            std::size_t length = head & 0x3f;
            if (length == 0x3f) {
                if (in.remaining() < 4) {
                    break;
                }
                length = in.u32();
            }
            if (length > in.remaining()) {
                // A cut movie: players show what came before the cut, and so do we.
                break;
            }
            BitReader body(in.bytes(length), "tag " + std::to_string(tagCode) + " at byte " +
                                                 std::to_string(start));
            if (tagCode == code::End) {
                break;
            }
            if (tagCode == code::ShowFrame) {
                if (timeline.frames.size() >= kMaxFrames) {
                    in.fail("more than " + std::to_string(kMaxFrames) + " frames (limit)");
                }
                timeline.frames.emplace_back();
                continue;
            }
            handle(body, tagCode, timeline, nesting);
        }
        // Tags after the last ShowFrame belong to no frame that is ever shown, unless no
        // ShowFrame came at all: then they make the one frame there is.
        if (timeline.frames.size() > 1) {
            timeline.frames.pop_back();
        }
    }

private:
    void handle(BitReader& body, int tagCode, Timeline& timeline, int nesting) {
        switch (tagCode) {
        case code::SetBackgroundColor:
            if (nesting == 0 && !movie_.background) {
                movie_.background = body.rgb();
            }
            return;
        case code::PlaceObject:
        case code::PlaceObject2:
        case code::PlaceObject3:
            timeline.frames.back().tags.emplace_back(readPlaceObject(body, tagCode, movie_.header.version));
            return;
        case code::RemoveObject:
        case code::RemoveObject2:
            timeline.frames.back().tags.emplace_back(readRemoveObject(body, tagCode));
            return;
        case code::DoAction:
            timeline.frames.back().scripts.push_back(readActions(body.rest()));
            return;
        case code::FrameLabel: {
            const auto rest = body.rest();
            const std::string label(rest.begin(), std::find(rest.begin(), rest.end(), 0));
            timeline.labels.emplace(asciiLower(label), static_cast<int>(timeline.frames.size()) - 1);
            return;
        }
        case code::ExportAssets: {
            const std::uint16_t count = body.u16();
            try {
                for (std::uint16_t i = 0; i < count; ++i) {
                    const std::uint16_t id = body.u16();
                    movie_.exports.emplace(body.string(), id);
                }
            } catch (const ParseError&) {
                // names past a cut stay unknown
            }
            return;
        }
        case code::JPEGTables:
            if (jpegTables_.empty()) {
                const auto all = body.rest();
                jpegTables_.assign(all.begin(), all.end());
            }
            return;
        case code::DefineButtonCxform: {
            const std::uint16_t id = body.u16();
            const ColorTransform cx = body.colorTransform(false);
            if (auto found = movie_.characters.find(id); found != movie_.characters.end()) {
                if (auto* button = std::get_if<Button>(&found->second)) {
                    for (auto& record : button->upState) {
                        record.colorTransform = cx;
                    }
                }
            }
            return;
        }
        case code::DefineFontInfo:
        case code::DefineFontInfo2: {
            const std::uint16_t id = body.u16();
            if (auto found = movie_.characters.find(id); found != movie_.characters.end()) {
                if (auto* font = std::get_if<Font>(&found->second)) {
                    try {
                        readFontInfo(body, tagCode, *font);
                    } catch (const ParseError&) {
                        // Codes past a cut tag stay unknown; the outlines still draw.
                    }
                }
            }
            return;
        }
        case code::VideoFrame: {
            const std::uint16_t id = body.u16();
            if (auto found = movie_.characters.find(id); found != movie_.characters.end()) {
                if (auto* stream = std::get_if<VideoStream>(&found->second)) {
                    readVideoFrame(body, *stream);
                }
            }
            return;
        }
        case code::DefineSprite: {
            const std::uint16_t id = body.u16();
            body.u16();  // frame count as stored; ShowFrame tags decide
            Sprite sprite;
            walk(body, sprite.timeline, nesting + 1);
            movie_.characters.insert_or_assign(id, std::move(sprite));
            return;
        }
        default:
            defineCharacter(body, tagCode);
        }
    }

    void defineCharacter(BitReader& body, int tagCode) {
        switch (tagCode) {
        case code::DefineShape:
        case code::DefineShape2:
        case code::DefineShape3:
        case code::DefineShape4:
        case code::DefineMorphShape:
        case code::DefineMorphShape2:
        case code::DefineButton:
        case code::DefineButton2:
        case code::DefineBits:
        case code::DefineBitsJPEG2:
        case code::DefineBitsJPEG3:
        case code::DefineBitsJPEG4:
        case code::DefineBitsLossless:
        case code::DefineBitsLossless2:
        case code::DefineFont:
        case code::DefineFont2:
        case code::DefineFont3:
        case code::DefineText:
        case code::DefineText2:
        case code::DefineEditText:
        case code::DefineVideoStream:
            break;
        default:
            return;  // a tag this reader does not use: skipped by its length
        }
        const std::uint16_t id = body.u16();
        try {
            movie_.characters.insert_or_assign(id, readCharacter(body, tagCode));
        } catch (const ParseError&) {
            // A character that cannot be read is left undefined, as players leave it: the
            // rest of the movie still draws.
        }
    }

    Character readCharacter(BitReader& body, int tagCode) {
        switch (tagCode) {
        case code::DefineMorphShape:
        case code::DefineMorphShape2:
            return readMorphShape(body, tagCode);
        case code::DefineButton:
        case code::DefineButton2:
            return readButton(body, tagCode);
        case code::DefineFont:
        case code::DefineFont2:
        case code::DefineFont3:
            return readFont(body, tagCode);
        case code::DefineText:
        case code::DefineText2:
            return readStaticText(body, tagCode);
        case code::DefineEditText:
            return readEditText(body);
        case code::DefineVideoStream:
            return readVideoStream(body);
        case code::DefineBits:
            return std::make_shared<const Bitmap>(decodeImageData(body.rest(), jpegTables_));
        case code::DefineBitsJPEG2:
            return std::make_shared<const Bitmap>(decodeImageData(body.rest()));
        case code::DefineBitsJPEG3:
        case code::DefineBitsJPEG4: {
            const std::uint32_t imageSize = body.u32();
            if (tagCode == code::DefineBitsJPEG4) {
                body.u16();  // deblocking strength
            }
            const auto image = body.bytes(imageSize);
            return std::make_shared<const Bitmap>(decodeImageData(image, {}, body.rest()));
        }
        case code::DefineBitsLossless:
        case code::DefineBitsLossless2:
            return std::make_shared<const Bitmap>(decodeLossless(tagCode, body.rest()));
        default:
            return readShape(body, tagCode);
        }
    }

    Movie& movie_;
    std::vector<std::uint8_t> jpegTables_;
};

std::uint32_t le32(std::span<const std::uint8_t> d) {
    return d[4] | (d[5] << 8) | (d[6] << 16) | (std::uint32_t{d[7]} << 24);
}

}  // namespace

std::shared_ptr<const Movie> readMovie(std::span<const std::uint8_t> file) {
    if (file.size() < 8) {
        throw ParseError("not a movie: shorter than its 8-byte header");
    }
    const char sig = static_cast<char>(file[0]);
    if ((sig != 'F' && sig != 'C' && sig != 'Z') || file[1] != 'W' || file[2] != 'S') {
        throw ParseError("not a movie: the signature is not FWS, CWS or ZWS");
    }
    auto movie = std::make_shared<Movie>();
    movie->header.signature = sig;
    movie->header.version = file[3];
    movie->header.fileLength = le32(file);
    const auto rest = file.subspan(8);
    std::vector<std::uint8_t> inflated;
    std::span<const std::uint8_t> body = rest;
    if (sig != 'F') {
        if (movie->header.fileLength < 8 || movie->header.fileLength - 8 > kMaxMovieBytes) {
            throw ParseError("compressed movie: length field " + std::to_string(movie->header.fileLength) +
                             " is out of range (limit " + std::to_string(kMaxMovieBytes) + " bytes)");
        }
        const std::size_t expected = movie->header.fileLength - 8;
        inflated = sig == 'C' ? inflateBody(rest, expected) : unlzmaBody(rest, expected);
        body = inflated;
    }
    BitReader in(body, "movie header");
    movie->header.frameRect = in.rect();
    movie->header.frameRate = in.u16() / 256.0;
    movie->header.frameCount = in.u16();
    BitReader tags(in.rest(), "movie");
    TagWalker(*movie).walk(tags, movie->timeline, 0);
    return movie;
}

std::shared_ptr<const Movie> readMovieFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw ParseError("cannot open " + path.string());
    }
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                          std::istreambuf_iterator<char>());
    if (file.bad()) {
        throw ParseError("cannot read " + path.string());
    }
    return readMovie(bytes);
}

const MovieHeader& header(const Movie& movie) { return movie.header; }

Rgba backgroundColor(const Movie& movie) { return movie.background.value_or(Rgba{255, 255, 255, 255}); }

int frameCount(const Movie& movie) { return std::max<int>(1, static_cast<int>(movie.timeline.frames.size())); }

}  // namespace lumigrab::swf
