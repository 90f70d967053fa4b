/*
 * Turns a movie file's bytes into a Movie. parseMovie checks the 8-byte header and inflates a CWS
 * or ZWS body. It then reads the stage rectangle, frame rate and frame count, and hands the tags
 * to a TagWalker. The walker reads the main timeline and recurses into sprite bodies. Each tag
 * either adds to the current frame, sets a movie-wide value or defines a character, and a tag that
 * fails becomes a repair line instead of stopping the read. The walker keeps the JPEG tables for
 * later DefineBits tags, plus flags on whether the main timeline was cut or held a whole tag,
 * which parseMovie uses to decide whether anything is readable. noteSelfPlacingSprites then
 * records sprites that place themselves.
 */
#include "abc/abc_reader.h"
#include "ascii_case.h"
#include "bitmap_fields.h"
#include "body_decompress.h"
#include "limits.h"
#include "movie_data.h"
#include "tag_codes.h"
#include "tag_readers.h"
#include "tag_walk.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <unordered_map>
#include <vector>

namespace lumigrab::swf {
namespace {

// One walker serves the whole movie, nested sprites included, so characters, repairs and JPEG
// tables are shared by every timeline.
class TagWalker {
public:
    explicit TagWalker(Movie& movie) : movie_(movie) {}

    // Reads the tags of one timeline up to its End tag; tags after it are never played.
    // `data` is the timeline's tags; messages count their offsets from `base`.
    // Returns false when the data ran out before the End tag.
    bool walk(std::span<const std::uint8_t> data, std::size_t base, Timeline& timeline, int nesting) {
        // Tags before the first ShowFrame go into this open frame, and each ShowFrame opens the
        // next one. For example, A, ShowFrame, B, ShowFrame, C gives frames [A], [B], [C], and the
        // final pop drops [C]; with no ShowFrame at all, [A, B, C] stays as the one frame.
        timeline.frames.emplace_back();
        TagWalk tags(data);
        bool complete = false;
        while (const auto tag = tags.next()) {
            const std::string what = tagName(tag->code) + " at byte " + std::to_string(base + tag->offset);
            if (tag->cut) {
                // A cut movie: players read the last tag as far as it goes and show what
                // came before the cut.
                repair(what + " runs past the end of the data; read as far as it goes");
                // Only the main timeline sets cut_ and wholeTagRead_, because parseMovie judges
                // the movie by them.
                cut_ = cut_ || nesting == 0;
            } else if (nesting == 0) {
                wholeTagRead_ = true;
            }
            BitReader body(tag->body, what);
            if (tag->code == code::End) {
                complete = true;
                break;
            }
            if (tag->code == code::ShowFrame) {
                // The count includes the open frame. Stopping at the limit counts as a complete
                // timeline, so a huge movie is not reported as cut.
                if (timeline.frames.size() >= kMaxFrames) {
                    repair("more than " + std::to_string(kMaxFrames) + " frames; the rest left out (limit)");
                    complete = true;
                    break;
                }
                timeline.frames.emplace_back();
                continue;
            }
            // Only ParseError is turned into a repair here; character readers catch wider errors
            // themselves in defineCharacter.
            try {
                handle(body, tag->code, timeline, nesting);
            } catch (const ParseError& e) {
                repair(std::string(e.what()) + "; the tag is left out");
            }
        }
        // Data that ends inside a tag header is treated as cut as well.
        if (tags.endedInHeader()) {
            cut_ = cut_ || nesting == 0;
        }
        // Tags after the last ShowFrame belong to no frame that is ever shown, unless no
        // ShowFrame came at all: then they make the one frame there is.
        if (timeline.frames.size() > 1) {
            timeline.frames.pop_back();
        }
        return complete;
    }

    // Whether the main timeline held one whole tag at least.
    bool wholeTagRead() const { return wholeTagRead_; }
    // Whether the main timeline's data ended inside a tag.
    bool cut() const { return cut_; }

    // Repairs past kMaxRepairs are dropped without notice.
    void repair(std::string what) {
        if (movie_.repairs.size() < kMaxRepairs) {
            movie_.repairs.push_back(std::move(what));
        }
    }

private:
    static std::string tagName(int tagCode) { return "tag " + std::to_string(tagCode); }

    // A character id defined again keeps its first definition, as players keep it.
    template <typename Value>
    void define(std::uint16_t id, Value&& value, int tagCode) {
        if (!movie_.characters.try_emplace(id, std::forward<Value>(value)).second) {
            repair("character " + std::to_string(id) + " defined again by " + tagName(tagCode) +
                   "; the first definition is kept");
        }
    }

    void handle(BitReader& body, int tagCode, Timeline& timeline, int nesting) {
        switch (tagCode) {
        case code::SetBackgroundColor:
            // Only the main timeline's first SetBackgroundColor counts.
            if (nesting == 0 && !movie_.background) {
                movie_.background = body.rgb();
            }
            return;
        case code::PlaceObject:
        case code::PlaceObject2:
        case code::PlaceObject3: {
            bool cutShort = false;
            timeline.frames.back().tags.emplace_back(readPlaceObject(body, tagCode, movie_.header.version, cutShort));
            if (cutShort) {
                repair(body.what() + " ends early; its missing fields take their defaults");
            }
            return;
        }
        case code::RemoveObject:
        case code::RemoveObject2:
            timeline.frames.back().tags.emplace_back(readRemoveObject(body, tagCode));
            return;
        case code::DoAction:
            timeline.frames.back().scripts.push_back(readActions(body.rest()));
            return;
        case code::DoABC:
        case code::DoABC2:
            // The frame index is 0-based and is the frame being filled when the tag appears.
            if (nesting == 0) movie_.abc.push_back(abc::readAbcTag(body, tagCode == code::DoABC2, static_cast<int>(timeline.frames.size()) - 1));
            return;
        case code::SymbolClass:
            std::ranges::move(abc::readSymbolClasses(body), std::back_inserter(movie_.symbolClasses));
            return;
        case code::DoInitAction:
            // Only the main timeline's count; the sprite they name is left to the scripts.
            if (nesting == 0) {
                // Skips the id of the sprite the script belongs to.
                body.u16();
                timeline.frames.back().initScripts.push_back(readActions(body.rest()));
            }
            return;
        case code::FrameLabel: {
            const auto rest = body.rest();
            // The label ends at its first zero byte, or at the end of the tag. emplace keeps the
            // first frame for a repeated label, and case is ignored through asciiLower.
            const std::string label(rest.begin(), std::find(rest.begin(), rest.end(), 0));
            timeline.labels.emplace(asciiLower(label), static_cast<int>(timeline.frames.size()) - 1);
            return;
        }
        case code::ExportAssets: {
            // For a repeated name, emplace keeps the first id. If the list is cut, the names read
            // before the cut stay exported.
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
            // Only the first JPEGTables is kept. A DefineBits tag that comes before it is decoded
            // with empty tables.
            if (jpegTables_.empty()) {
                const auto all = body.rest();
                jpegTables_.assign(all.begin(), all.end());
            }
            return;
        // Sets one colour transform on every up-state record of a button already defined. Ids not
        // yet defined, or ones that are not buttons, are ignored.
        case code::DefineButtonCxform: {
            const std::uint16_t id = body.u16();
            const ColorTransform cx = body.colorTransform(false);
            if (auto found = movie_.characters.find(id); found != movie_.characters.end()) {
                if (auto* button = std::get_if<Button>(&found->second)) {
                    for (auto& record : button->upState) {
                        record.placement.colorTransform = cx;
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
        case code::StartSound:
        case code::StartSound2:
            timeline.frames.back().sounds.push_back(readStartSound(body, tagCode == code::StartSound2));
            return;
        case code::SoundStreamHead:
        case code::SoundStreamHead2:
            // A later head replaces the earlier one for this timeline. Blocks that come before any
            // head are dropped.
            timeline.streamHead = readSoundStreamHead(body);
            return;
        case code::SoundStreamBlock:
            if (timeline.streamHead) {
                addStreamBlock(timeline.frames.back(), readSoundStreamBlock(body, timeline.streamHead->stream));
            }
            return;
        case code::DefineBinaryData: {
            const std::uint16_t id = body.u16();
            body.u32();  // reserved
            const auto bytes = body.rest();
            if (!movie_.binaryData.try_emplace(id, bytes.begin(), bytes.end()).second) {
                repair("binary data " + std::to_string(id) + " defined again; the first definition is kept");
            }
            return;
        }
        case code::DefineSprite: {
            const std::uint16_t id = body.u16();
            // The main timeline is nesting 0, so a sprite at nesting 32 is not read.
            body.u16();  // frame count as stored; ShowFrame tags decide
            if (nesting >= kMaxSpriteNesting) {
                repair("sprite " + std::to_string(id) + " nested deeper than " + std::to_string(kMaxSpriteNesting) +
                       " sprite definitions; left out (limit)");
                return;
            }
            // Many tools leave out a sprite's End tag: its body's length ends it all the same.
            Sprite sprite;
            const std::size_t base = body.position();
            // The result is ignored, so a sprite without an End tag keeps every frame its body
            // holds.
            walk(body.rest(), base, sprite.timeline, nesting + 1);
            define(id, std::move(sprite), tagCode);
            return;
        }
        default:
            defineCharacter(body, tagCode);
        }
    }

    // Only the listed codes define characters. Tags with any other code, such as unknown ones, add
    // nothing.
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
        case code::DefineSound:
            break;
        default:
            return;  // a tag this reader does not use: skipped by its length
        }
        // The id is read outside the try. A tag too short for its id therefore fails in walk, as a
        // tag left out, not as a character left out.
        const std::uint16_t id = body.u16();
        try {
            define(id, readCharacter(body, tagCode), tagCode);
        } catch (const std::runtime_error& e) {  // ParseError, or DecodeError of a picture
            // A character that cannot be read is left undefined, as players leave it: the
            // rest of the movie still draws.
            repair("character " + std::to_string(id) + ": " + e.what() + "; left out");
        }
    }

    // The default case serves the four DefineShape codes, since defineCharacter lets no other code
    // through.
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
        case code::DefineSound:
            return readDefineSound(body);
        case code::DefineBits:
        case code::DefineBitsJPEG2:
        case code::DefineBitsJPEG3:
        case code::DefineBitsJPEG4: {
            const JpegBitmapFields f = readJpegBitmap(body, tagCode);
            // The stored tables are passed only when the tag's fields say it uses them.
            return std::make_shared<const codecs::Bitmap>(codecs::decodeImageData(
                f.image, f.usesJpegTables ? std::span<const std::uint8_t>(jpegTables_) : std::span<const std::uint8_t>(),
                f.alpha));
        }
        case code::DefineBitsLossless:
        case code::DefineBitsLossless2:
            return std::make_shared<const codecs::Bitmap>(codecs::decodeLossless(readLosslessBitmap(body, tagCode)));
        default:
            return readShape(body, tagCode);
        }
    }

    // A second block in one frame plays after the first.
    static void addStreamBlock(Frame& frame, SoundStreamBlock block) {
        if (!frame.streamBlock) {
            frame.streamBlock = std::move(block);
            return;
        }
        frame.streamBlock->mp3SampleCount = static_cast<std::uint16_t>(frame.streamBlock->mp3SampleCount + block.mp3SampleCount);
        frame.streamBlock->data.insert(frame.streamBlock->data.end(), block.data.begin(), block.data.end());
    }

    Movie& movie_;
    // The first JPEGTables body of any timeline.
    std::vector<std::uint8_t> jpegTables_;
    bool wholeTagRead_ = false;
    bool cut_ = false;
};

// A sprite that places itself, directly or through other sprites, nests without end; the
// display list cuts it at its nesting limit. Found here so that the repair is on record.
void noteSelfPlacingSprites(const Movie& movie, TagWalker& walker) {
    // Lists, for each sprite, the character ids its PlaceObject tags name, duplicates included.
    // Tags that place no id are skipped.
    std::unordered_map<std::uint16_t, std::vector<std::uint16_t>> placed;
    for (const auto& [id, character] : movie.characters) {
        if (const auto* sprite = std::get_if<Sprite>(&character)) {
            auto& ids = placed[id];
            for (const auto& frame : sprite->timeline.frames) {
                for (const auto& tag : frame.tags) {
                    if (const auto* p = std::get_if<PlaceObject>(&tag); p != nullptr && p->characterId) {
                        ids.push_back(*p->characterId);
                    }
                }
            }
        }
    }
    // Open marks a sprite on the current depth-first path and Done one fully explored. Reaching an
    // Open sprite closes a cycle, and the sprite reached is recorded. For A → B → A, only A is
    // named.
    enum class Mark : std::uint8_t { Open, Done };
    std::unordered_map<std::uint16_t, Mark> marks;
    std::vector<std::uint16_t> cycles;
    // Depth-first over the sprites, with an explicit stack: a chain of sprites is as long as
    // the movie makes it.
    for (const auto& [root, unused] : placed) {
        if (marks.contains(root)) {
            continue;
        }
        // Each entry holds a sprite id and the index of its next child to visit.
        std::vector<std::pair<std::uint16_t, std::size_t>> stack{{root, 0}};
        marks[root] = Mark::Open;
        while (!stack.empty()) {
            // These references into the stack are used only before the push below, which may
            // reallocate the stack.
            auto& [id, next] = stack.back();
            const auto& children = placed.at(id);
            if (next == children.size()) {
                marks[id] = Mark::Done;
                stack.pop_back();
                continue;
            }
            const std::uint16_t child = children[next++];
            // Characters that are not sprites cannot lead back to a sprite.
            if (!placed.contains(child)) {
                continue;
            }
            const auto mark = marks.find(child);
            if (mark == marks.end()) {
                marks[child] = Mark::Open;
                stack.emplace_back(child, 0);
            } else if (mark->second == Mark::Open) {
                cycles.push_back(child);
            }
        }
    }
    // A sprite found by several paths is named once, in ascending id order.
    std::sort(cycles.begin(), cycles.end());
    cycles.erase(std::unique(cycles.begin(), cycles.end()), cycles.end());
    for (const std::uint16_t id : cycles) {
        walker.repair("sprite " + std::to_string(id) + " places itself; cut at the nesting limit");
    }
}

// Bytes 4 to 7, little-endian; the caller has already checked that 8 bytes exist. For example, 10
// 27 00 00 gives 10000.
std::uint32_t le32(std::span<const std::uint8_t> d) {
    return d[4] | (d[5] << 8) | (d[6] << 16) | (std::uint32_t{d[7]} << 24);
}

}  // namespace

static std::shared_ptr<Movie> parseMovie(std::span<const std::uint8_t> file) {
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
    TagWalker walker(*movie);
    bool lengthKnown = true;
    if (sig != 'F') {
        // The length field includes the 8-byte header. A value below 8 would wrap in the
        // subtraction, which is why it is tested first and replaced.
        std::size_t expected = movie->header.fileLength - 8;
        if (movie->header.fileLength < 8 || expected > kMaxMovieBytes) {
            // Players inflate the body to its end whatever the field says.
            lengthKnown = false;
            expected = kMaxBodyWithoutLength;
            walker.repair("length field " + std::to_string(movie->header.fileLength) +
                          " is out of range; the body is read to its end (limit " +
                          std::to_string(kMaxBodyWithoutLength) + " bytes)");
        }
        // 'C' bodies are zlib and 'Z' bodies are LZMA. expected bounds how much is inflated.
        inflated = sig == 'C' ? inflateBody(rest, expected) : unlzmaBody(rest, expected);
        body = inflated;
    }
    BitReader in(body, "movie header");
    movie->header.frameRect = in.rect();
    // The rate is 8.8 fixed point; for example, 0x1800 gives 24.0 frames per second.
    movie->header.frameRate = in.u16() / 256.0;
    movie->header.frameCount = in.u16();
    // Only a trusted length can show a cut. For example, a field of 1000 with 600 bytes present
    // reports 600 of 1000.
    const bool cutFile = lengthKnown && body.size() + 8 < movie->header.fileLength;
    if (cutFile) {
        walker.repair("the movie is cut short: " + std::to_string(body.size() + 8) + " of " +
                      std::to_string(movie->header.fileLength) + " bytes");
    }
    // A movie without an End tag plays as one with it. One whose data was cut plays what it
    // holds, as players play it, unless not one tag of it is whole: then it has nothing to show.
    if (!walker.walk(body.subspan(in.position()), 0, movie->timeline, 0) && !walker.wholeTagRead() && (cutFile || walker.cut())) {
        throw ParseError("the movie ends before its first tag is complete");
    }
    // Runs after every sprite is defined, so that placements can be followed across sprites.
    noteSelfPlacingSprites(*movie, walker);
    return movie;
}

const std::vector<std::string>& repairs(const Movie& movie) { return movie.repairs; }

std::shared_ptr<const Movie> readMovie(std::span<const std::uint8_t> file, std::filesystem::path folder) {
    auto movie = parseMovie(file);
    // Set after parsing, so the Movie is only shared as const once it is whole.
    movie->folder = std::move(folder);
    return movie;
}

std::shared_ptr<const Movie> readMovieFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw ParseError("cannot open " + path.string());
    }
    // The whole file is read into memory before parsing.
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                          std::istreambuf_iterator<char>());
    if (file.bad()) {
        throw ParseError("cannot read " + path.string());
    }
    // A bare file name gets "." as its folder, because an empty folder marks a movie read from
    // memory.
    return readMovie(bytes, path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path());
}

const MovieHeader& header(const Movie& movie) { return movie.header; }

// Opaque white when no SetBackgroundColor was read.
Rgba backgroundColor(const Movie& movie) { return movie.background.value_or(Rgba{255, 255, 255, 255}); }

// At least 1, even when no frame survived.
int frameCount(const Movie& movie) { return std::max<int>(1, static_cast<int>(movie.timeline.frames.size())); }

}  // namespace lumigrab::swf
