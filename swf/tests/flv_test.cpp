/*
 * Builds FLV files byte by byte and checks what readFlv and flvVideoStream make of them. The
 * helpers be, amfString and amfNumber write big-endian fields and script values, tag appends one
 * whole tag with its trailing size, and header gives the file start that every test begins with.
 * readFlv splits a file into video, audio and script tags, metadata and a list of repairs, and
 * flvVideoStream then turns the video tags into one stream and fills the times vector it is
 * handed. Damaged input either throws ParseError, for a bad file start, or keeps the tags before
 * the damage and records one repair.
 */
#include "swf/flv.h"
#include "swf/movie.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace lumigrab::swf {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Appends the low n bytes of v, most significant first: be(out, 0x0102, 2) adds 0x01 0x02, and any
// bytes of v above n are dropped.
void be(Bytes& out, std::uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) {
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
}

// A length-prefixed string with no type byte, the form script keys take; where a string is a
// value, the caller pushes its type byte first.
void amfString(Bytes& out, const std::string& s) {
    be(out, static_cast<std::uint32_t>(s.size()), 2);
    out.insert(out.end(), s.begin(), s.end());
}

// Writes type byte 0, then the double's bit pattern with the high 32 bits first, so the number
// comes out big-endian whatever the host byte order.
void amfNumber(Bytes& out, double d) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &d, sizeof d);
    out.push_back(0);
    be(out, static_cast<std::uint32_t>(bits >> 32), 4);
    be(out, static_cast<std::uint32_t>(bits), 4);
}

// The tag header is 11 bytes: type, 3-byte body size, the low 24 bits of the time, the time's top
// byte and a 3-byte zero field. The trailing size of body + 11 lets a reader step back over the
// whole tag.
void tag(Bytes& flv, std::uint8_t type, std::uint32_t time, const Bytes& body) {
    flv.push_back(type);
    be(flv, static_cast<std::uint32_t>(body.size()), 3);
    be(flv, time & 0xFFFFFF, 3);
    flv.push_back(static_cast<std::uint8_t>(time >> 24));
    be(flv, 0, 3);
    flv.insert(flv.end(), body.begin(), body.end());
    be(flv, static_cast<std::uint32_t>(body.size() + 11), 4);
}

// The signature, version 1, a flags byte, the 4-byte data offset 9 in bytes 5 to 8, and the zero
// size of the tag before the first one.
Bytes header() {
    Bytes flv{'F', 'L', 'V', 1, 5};
    be(flv, 9, 4);
    be(flv, 0, 4);
    return flv;
}

// onMetaData with duration 2.5 and width 320 in an ECMA array, then a nested object and a
// strict array.
Bytes metaData() {
    Bytes b{2};
    amfString(b, "onMetaData");
    b.push_back(8);
    // The count 3 matches the three keys that follow: duration, width and cues.
    be(b, 3, 4);
    amfString(b, "duration");
    amfNumber(b, 2.5);
    amfString(b, "width");
    amfNumber(b, 320);
    amfString(b, "cues");
    b.push_back(10);
    // The array holds two values: the boolean true written by the next two bytes, and the object
    // opened by type 3.
    be(b, 2, 4);
    b.push_back(1);
    b.push_back(1);
    b.push_back(3);
    amfString(b, "name");
    b.push_back(2);
    amfString(b, "x");
    // An empty key followed by end byte 9 closes the object, and the same pair after it closes the
    // ECMA array.
    be(b, 0, 2);
    b.push_back(9);
    be(b, 0, 2);
    b.push_back(9);
    return b;
}

TEST(Flv, ReadsTagsMetaDataAndTheVideoAsAStream) {
    Bytes flv = header();
    tag(flv, 18, 0, metaData());
    tag(flv, 9, 0, {0x12, 0xAA, 0xBB});           // H.263 key frame
    tag(flv, 8, 10, {0x2F, 0x01});                 // MP3 44 kHz 16-bit stereo
    tag(flv, 9, 40, {0x44, 0x00, 0xCC});           // a VP6 inter frame: its adjustment byte goes
    tag(flv, 9, 80, {0x22, 0xDD});
    // 0x01000000 splits into a low 24-bit time of 0 and a top byte of 1, which the reader has to
    // join back together.
    tag(flv, 9, 0x01000000, {0x22, 0xEE});         // the time's high byte
    const Flv read = readFlv(flv);
    EXPECT_TRUE(read.hasAudio);
    EXPECT_TRUE(read.hasVideo);
    EXPECT_TRUE(read.repairs.empty());
    ASSERT_EQ(read.video.size(), 4U);
    // The codec is the low four bits of the first body byte, so 0x44 gives 4.
    EXPECT_EQ(read.video[1].codec, 4);
    EXPECT_EQ(read.video[1].data, (std::vector<std::uint8_t>{0xCC}));
    EXPECT_EQ(read.video[3].time, 0x01000000U);
    ASSERT_EQ(read.audio.size(), 1U);
    // 0x2F gives format 0x2F >> 4 = 2 and rate (0x2F >> 2) & 3 = 3, and its two low bits set both
    // stereo and 16-bit.
    EXPECT_EQ(read.audio[0].format, 2);
    EXPECT_EQ(read.audio[0].rate, 3);
    EXPECT_TRUE(read.audio[0].stereo && read.audio[0].sixteenBit);
    EXPECT_EQ(read.metaNumber("duration"), 2.5);
    EXPECT_EQ(read.metaNumber("width"), 320);
    EXPECT_FALSE(read.metaNumber("height"));
    // The metadata value keeps the ECMA array's three members in file order, so cues comes third.
    const auto& members = std::get<FlvValue::Members>(read.metaData()->value);
    ASSERT_EQ(members.size(), 3U);
    const FlvValue& cues = members[2].second;
    EXPECT_TRUE(cues.isArray);
    ASSERT_EQ(std::get<FlvValue::Members>(cues.value).size(), 2U);

    std::vector<std::uint32_t> times;
    const VideoStream stream = flvVideoStream(read, times);
    EXPECT_EQ(stream.codec, 2);  // the first picture's codec: the VP6 tag is left out
    // Only the three codec-2 tags give times, and the out parameter gets one time for each frame
    // kept.
    EXPECT_EQ(times, (std::vector<std::uint32_t>{0, 80, 0x01000000}));
    ASSERT_EQ(stream.frames.size(), 3U);
    // The stored frame has lost its codec byte: the tag body 0x22 0xDD leaves only 0xDD.
    EXPECT_EQ(stream.frames.at(1), (std::vector<std::uint8_t>{0xDD}));
}

// A first byte of 0x17 or 0x27 carries codec 7 in its low bits. The next byte picks the packet
// kind, and three more bytes come before the payload.
TEST(Flv, H264KeepsItsConfigurationApartFromItsPictures) {
    Bytes flv = header();
    tag(flv, 9, 0, {0x17, 0x00, 0, 0, 0, 0x01, 0x64});  // the AVC decoder configuration
    tag(flv, 9, 0, {0x17, 0x01, 0, 0, 0, 0xAB});
    tag(flv, 9, 33, {0x27, 0x01, 0, 0, 33, 0xCD});
    tag(flv, 9, 66, {0x17, 0x02, 0, 0, 0});
    std::vector<std::uint32_t> times;
    const VideoStream stream = flvVideoStream(readFlv(flv), times);
    EXPECT_EQ(stream.codec, static_cast<std::uint8_t>(VideoCodec::H264));
    EXPECT_EQ(stream.extradata, (std::vector<std::uint8_t>{0x01, 0x64}));
    // The tag at time 66, of kind 2 and with no payload, makes no frame, so no time is kept for
    // it.
    EXPECT_EQ(times, (std::vector<std::uint32_t>{0, 33}));
    EXPECT_EQ(stream.frames.at(1), (std::vector<std::uint8_t>{0xCD}));
}

TEST(Flv, DamagedFilesKeepWhatCameBeforeTheDamage) {
    // A wrong signature throws rather than giving an empty result.
    EXPECT_THROW(readFlv(Bytes{'F', 'L', 'X', 1, 5, 0, 0, 0, 9}), ParseError);
    Bytes wrongOffset = header();
    // Byte 8 is the low byte of the data offset, so the offset becomes 200, past the end of this
    // 13-byte file.
    wrongOffset[8] = 200;
    EXPECT_THROW(readFlv(wrongOffset), ParseError);

    Bytes cut = header();
    tag(cut, 9, 0, {0x12, 0xAA});
    Bytes longer;
    tag(longer, 9, 40, Bytes(100, 0x22));
    // The 50 bytes are the 11-byte header and 39 of the 100 body bytes, so the second tag is
    // incomplete and only the first video tag is kept, with one repair.
    cut.insert(cut.end(), longer.begin(), longer.begin() + 50);  // ends inside the second tag
    const Flv read = readFlv(cut);
    EXPECT_EQ(read.video.size(), 1U);
    EXPECT_EQ(read.repairs.size(), 1U);

    // Script data whose lengths run past their tag, or nest without end, is a damaged tag.
    for (Bytes script : {Bytes{2, 0, 50, 'o', 'n'}, Bytes{2, 0, 1, 'x', 10, 0xFF, 0xFF, 0xFF, 0xFF},
                         Bytes{2, 0, 1, 'x', 3, 0, 1, 'a', 3, 0, 1, 'a', 3, 0, 1, 'a', 3, 0, 1, 'a', 3, 0, 1, 'a', 3,
                               0, 1, 'a', 3, 0, 1, 'a', 3, 0, 1, 'a', 3, 0, 1, 'a', 3, 0, 1, 'a', 3, 0, 1, 'a', 3, 0,
                               1, 'a', 3, 0, 1, 'a', 3, 0, 1, 'a', 3, 0, 1, 'a', 3, 0, 1, 'a', 3, 0, 1, 'a', 3}}) {
        // Each damaged script tag costs one repair and yields no script, yet the video tag after
        // it is still read.
        Bytes flv = header();
        tag(flv, 18, 0, script);
        tag(flv, 9, 0, {0x12, 0xAA});
        const Flv damaged = readFlv(flv);
        EXPECT_EQ(damaged.repairs.size(), 1U);
        EXPECT_TRUE(damaged.scripts.empty());
        EXPECT_EQ(damaged.video.size(), 1U);
    }
}

}  // namespace
}  // namespace lumigrab::swf
