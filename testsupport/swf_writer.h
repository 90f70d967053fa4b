// Writes SWF movies tag by tag so that test fixtures are built in code.
//
//   SwfWriter movie;
//   movie.frameSize(0, 11000, 0, 8000).frameRate(24.0)
//        .tag(tags::SetBackgroundColor, Bytes().rgb(0xff, 0, 0))
//        .showFrame().end();
//   writeFile(dir / "clip.swf", movie.fws());
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

namespace lumigrab::testing {

using ByteVector = std::vector<std::uint8_t>;

// Tag codes the fixtures use most.
namespace tags {
inline constexpr std::uint16_t End = 0;
inline constexpr std::uint16_t ShowFrame = 1;
inline constexpr std::uint16_t DefineShape = 2;
inline constexpr std::uint16_t PlaceObject = 4;
inline constexpr std::uint16_t RemoveObject = 5;
inline constexpr std::uint16_t DefineBits = 6;
inline constexpr std::uint16_t DefineButton = 7;
inline constexpr std::uint16_t JPEGTables = 8;
inline constexpr std::uint16_t SetBackgroundColor = 9;
inline constexpr std::uint16_t DefineFont = 10;
inline constexpr std::uint16_t DefineText = 11;
inline constexpr std::uint16_t DoAction = 12;
inline constexpr std::uint16_t DefineSound = 14;
inline constexpr std::uint16_t SoundStreamHead = 18;
inline constexpr std::uint16_t SoundStreamBlock = 19;
inline constexpr std::uint16_t DefineBitsLossless = 20;
inline constexpr std::uint16_t DefineBitsJPEG2 = 21;
inline constexpr std::uint16_t DefineShape2 = 22;
inline constexpr std::uint16_t PlaceObject2 = 26;
inline constexpr std::uint16_t RemoveObject2 = 28;
inline constexpr std::uint16_t DefineShape3 = 32;
inline constexpr std::uint16_t DefineText2 = 33;
inline constexpr std::uint16_t DefineButton2 = 34;
inline constexpr std::uint16_t DefineBitsJPEG3 = 35;
inline constexpr std::uint16_t DefineBitsLossless2 = 36;
inline constexpr std::uint16_t DefineEditText = 37;
inline constexpr std::uint16_t DefineSprite = 39;
inline constexpr std::uint16_t FrameLabel = 43;
inline constexpr std::uint16_t SoundStreamHead2 = 45;
inline constexpr std::uint16_t DefineMorphShape = 46;
inline constexpr std::uint16_t DefineFont2 = 48;
inline constexpr std::uint16_t ExportAssets = 56;
inline constexpr std::uint16_t DoInitAction = 59;
inline constexpr std::uint16_t PlaceObject3 = 70;
inline constexpr std::uint16_t DefineFont3 = 75;
inline constexpr std::uint16_t DefineShape4 = 83;
inline constexpr std::uint16_t DefineMorphShape2 = 84;
inline constexpr std::uint16_t DefineBitsJPEG4 = 90;
}  // namespace tags

// Packs SWF bit fields, most significant bit first.
class BitWriter {
public:
    BitWriter& ub(unsigned bits, std::uint32_t value);
    BitWriter& sb(unsigned bits, std::int32_t value);
    // 16.16 fixed point stored in `bits` bits.
    BitWriter& fb(unsigned bits, double value);
    // Pads to the next whole byte and returns everything written.
    ByteVector bytes() const;

    // Smallest field width that holds `value` as a signed bit field.
    static unsigned signedBits(std::int32_t value);
    static unsigned unsignedBits(std::uint32_t value);

private:
    ByteVector bytes_;
    unsigned used_ = 0;  // bits used in the last byte, 0 when it is full
};

// Builds a tag body (or any little-endian byte run) field by field.
class Bytes {
public:
    Bytes& u8(std::uint8_t v);
    Bytes& u16(std::uint16_t v);
    Bytes& u32(std::uint32_t v);
    Bytes& s16(std::int16_t v) { return u16(static_cast<std::uint16_t>(v)); }
    Bytes& s32(std::int32_t v) { return u32(static_cast<std::uint32_t>(v)); }
    Bytes& fixed8(double v);  // 8.8 fixed point
    Bytes& rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b);
    Bytes& rgba(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a);
    Bytes& raw(std::span<const std::uint8_t> data);
    Bytes& raw(std::initializer_list<std::uint8_t> data);
    Bytes& str(std::string_view s, bool terminate = true);
    Bytes& bits(const BitWriter& w) { return raw(w.bytes()); }
    // SWF RECT with the smallest field width that holds all four edges.
    Bytes& rect(std::int32_t xmin, std::int32_t xmax, std::int32_t ymin, std::int32_t ymax);
    // SWF MATRIX; identity when nothing but the translation is given.
    Bytes& matrix(std::int32_t tx, std::int32_t ty, double sx = 1.0, double sy = 1.0,
                  double r0 = 0.0, double r1 = 0.0);

    const ByteVector& data() const { return data_; }
    operator const ByteVector&() const { return data_; }  // NOLINT: reads naturally at call sites

private:
    ByteVector data_;
};

// zlib stream (RFC 1950) of `data` at zlib's default level.
ByteVector zlibCompress(std::span<const std::uint8_t> data);

// A movie: header fields and a list of tags.
class SwfWriter {
public:
    SwfWriter();

    SwfWriter& version(std::uint8_t v);
    SwfWriter& frameSize(std::int32_t xmin, std::int32_t xmax, std::int32_t ymin, std::int32_t ymax);
    // The rectangle's bytes as given, for malformed headers.
    SwfWriter& rawFrameSize(ByteVector bytes);
    SwfWriter& frameRate(double fps);
    SwfWriter& frameCount(std::uint16_t n);
    // Overrides the header's file length field (normally the real length).
    SwfWriter& lengthField(std::uint32_t length);

    // Appends a tag; the long header is used when the body needs it or `forceLong` is set.
    SwfWriter& tag(std::uint16_t code, const ByteVector& body, bool forceLong = false);
    SwfWriter& showFrame() { return tag(tags::ShowFrame, {}); }
    SwfWriter& end() { return tag(tags::End, {}); }
    // Appends bytes after the last tag as they stand.
    SwfWriter& raw(const ByteVector& bytes);

    // The tags alone (for DefineSprite bodies).
    const ByteVector& tagBytes() const { return tags_; }
    // ShowFrame tags appended with tag().
    std::uint16_t framesWritten() const { return frames_; }

    ByteVector fws() const;  // "FWS" movie
    ByteVector cws() const;  // "CWS": bytes after 8 as one zlib stream
    ByteVector zws() const;  // "ZWS": LZMA body as the format stores it

private:
    ByteVector body() const;  // rectangle, rate, count and tags
    std::uint32_t length() const;

    std::uint8_t version_ = 10;
    ByteVector rect_;
    std::uint16_t rate_ = 24 << 8;
    std::uint16_t count_ = 1;
    bool countSet_ = false;
    std::uint16_t frames_ = 0;
    std::int64_t lengthField_ = -1;
    ByteVector tags_;
};

// Header bytes of a tag: short form, or long form when forced or needed.
ByteVector tagHeader(std::uint16_t code, std::uint32_t length, bool forceLong = false);

// DefineSprite body: id, frame count and the nested tags.
ByteVector spriteBody(std::uint16_t id, const SwfWriter& tagsOnly);

void writeFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
ByteVector readFile(const std::filesystem::path& path);

// A fresh, empty folder below the system's temporary folder, removed when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

}  // namespace lumigrab::testing
