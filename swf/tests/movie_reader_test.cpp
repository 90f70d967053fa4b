/*
 * Checks readMovie on SWF files built by SwfWriter in plain, zlib and LZMA form. The tests cover
 * the header fields, the frame count and background colour, how placement and removal tags fall
 * into frames, and nested sprites. They also cover the lenient path, in which damaged tags or cut
 * files are kept as far as they read and each problem is listed by repairs(). Input that gives
 * nothing usable, such as a bad signature, a cut or corrupt compressed body, or a file whose first
 * tag is not whole, throws ParseError instead.
 */
#include "swf/movie_data.h"

#include "swf_writer.h"

#include <gtest/gtest.h>

#include <tuple>
#include <variant>

namespace lumigrab::swf {
namespace {

using testing::Bytes;
using testing::SwfWriter;
namespace tags = testing::tags;

// A version 8 movie, 4000 by 3000 units at 12.5 frames per second, with a red background and two
// frames. end() is already written, so anything a test appends lands after the end tag.
SwfWriter redMovie() {
    SwfWriter w;
    w.version(8).frameSize(0, 4000, 0, 3000).frameRate(12.5);
    w.tag(tags::SetBackgroundColor, Bytes().rgb(0xff, 0, 0)).showFrame().showFrame().end();
    return w;
}

TEST(MovieReader, ReadsTheHeaderInEveryCompressionForm) {
    const SwfWriter w = redMovie();
    // fws, cws and zws give the same movie with the signature letters F, C and Z, and each must
    // read back to the same fields.
    for (const auto& [bytes, sig] : {std::pair{w.fws(), 'F'}, std::pair{w.cws(), 'C'}, std::pair{w.zws(), 'Z'}}) {
        SCOPED_TRACE(sig);
        const auto movie = readMovie(bytes);
        EXPECT_EQ(header(*movie).signature, sig);
        EXPECT_EQ(header(*movie).version, 8);
        EXPECT_EQ(header(*movie).frameRect.xMax, 4000);
        EXPECT_EQ(header(*movie).frameRect.yMax, 3000);
        EXPECT_DOUBLE_EQ(header(*movie).frameRate, 12.5);
        EXPECT_EQ(backgroundColor(*movie), (Rgba{0xff, 0, 0, 0xff}));
        EXPECT_EQ(frameCount(*movie), 2);
    }
}

TEST(MovieReader, LzmaDictionaryFieldLargerThanTheBodyAllocatesOnlyWhatTheBodyNeeds) {
    // Found by fuzzing: a few bytes asking for a 4 GiB dictionary. The dictionary size follows
    // "ZWS", the version, the length, the compressed length and the lc/lp/pb byte.
    auto movie = redMovie().zws();
    // Counting 3 + 1 + 4 + 4 + 1 bytes puts the dictionary size at offsets 13 to 16, here set to
    // 0xFFFFFFFF.
    movie[13] = movie[14] = movie[15] = movie[16] = 0xff;
    EXPECT_EQ(frameCount(*readMovie(movie)), 2);
}

TEST(MovieReader, BadInputFailsWithAMessage) {
    const SwfWriter good = redMovie();
    auto cut = good.cws();
    // Keeps the 8-byte header and only 4 bytes of the compressed body.
    cut.resize(12);
    auto corrupt = good.cws();
    // Flipping bits from offset 8 on leaves the header intact and scrambles only the zlib stream.
    for (std::size_t i = 8; i < corrupt.size(); ++i) corrupt[i] ^= 0x5a;
    // The "no frame rectangle" case states a length of 8, so the file is the header and nothing
    // more.
    const std::vector<std::pair<const char*, testing::ByteVector>> cases{
        {"too short", {'F', 'W', 'S'}},
        {"bad signature", {'G', 'W', 'S', 8, 20, 0, 0, 0, 0, 0, 0, 0}},
        {"no frame rectangle", {'F', 'W', 'S', 8, 8, 0, 0, 0}},
        {"compressed body cut", cut},
        {"corrupt zlib", corrupt},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        EXPECT_THROW(readMovie(bytes), ParseError);
    }
}

TEST(MovieReader, WhiteBackgroundAndOneFrameWithoutTags) {
    SwfWriter w;
    // With no SetBackgroundColor and no ShowFrame, the reader falls back to opaque white and still
    // counts one frame.
    w.frameSize(0, 100, 0, 100).end();
    const auto movie = readMovie(w.fws());
    EXPECT_EQ(backgroundColor(*movie), (Rgba{255, 255, 255, 255}));
    EXPECT_EQ(frameCount(*movie), 1);
}

TEST(MovieReader, TagsAfterTheLastShowFrameMakeNoFrameUnlessNoneCame) {
    const auto placeBody = Bytes().u8(0x06).u16(1).u16(1).matrix(0, 0);
    SwfWriter trailing;
    trailing.frameSize(0, 100, 0, 100).tag(tags::PlaceObject2, placeBody).showFrame();
    trailing.tag(tags::RemoveObject2, Bytes().u16(1)).end();
    // The RemoveObject2 after the last ShowFrame adds no second frame.
    EXPECT_EQ(frameCount(*readMovie(trailing.fws())), 1);
    SwfWriter unterminated;
    unterminated.frameSize(0, 100, 0, 100).tag(tags::PlaceObject2, placeBody).end();
    const auto movie = readMovie(unterminated.fws());
    // With no ShowFrame at all, the tags read so far form the one frame.
    ASSERT_EQ(movie->timeline.frames.size(), 1U);
    EXPECT_EQ(movie->timeline.frames[0].tags.size(), 1U);
}

TEST(MovieReader, ACutTagStreamKeepsWhatCameBefore) {
    SwfWriter w = redMovie();
    w.raw({0x3f, 0x03, 0xff, 0xff, 0, 0});  // long tag header announcing more than follows
    const auto movie = readMovie(w.fws());
    // The cut tag costs no frame: both ShowFrames written before it still count.
    EXPECT_EQ(frameCount(*movie), 2);
}

TEST(MovieReader, PlaceAndRemoveTagsLandInTheirFramesAndSpritesNest) {
    SwfWriter inner;
    // The sprite's own timeline holds one placement and two frames.
    inner.tag(tags::PlaceObject2, Bytes().u8(0x06).u16(1).u16(5).matrix(0, 0)).showFrame().showFrame().end();
    SwfWriter w;
    w.frameSize(0, 100, 0, 100);
    w.tag(tags::DefineSprite, testing::spriteBody(7, inner));
    w.tag(tags::PlaceObject2, Bytes().u8(0x06).u16(3).u16(7).matrix(20, 40)).showFrame();
    w.tag(tags::RemoveObject2, Bytes().u16(3)).showFrame().end();
    const auto movie = readMovie(w.fws());
    ASSERT_EQ(movie->timeline.frames.size(), 2U);
    // The placement is the first tag of frame 0 and the removal the first of frame 1, each in the
    // frame whose ShowFrame follows it.
    const auto& place = std::get<PlaceObject>(movie->timeline.frames[0].tags.at(0));
    EXPECT_EQ(place.depth, 3);
    EXPECT_EQ(place.characterId, 7);
    EXPECT_EQ(place.matrix->tx, 20);
    EXPECT_EQ(std::get<RemoveObject>(movie->timeline.frames[1].tags.at(0)).depth, 3);
    const auto* sprite = std::get_if<Sprite>(movie->find(7));
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->timeline.frames.size(), 2U);
}

TEST(MovieReader, SpritesNestedPastTheLimitAreLeftOutAndTheMovieReads) {
    SwfWriter body;
    body.end();
    testing::ByteVector sprite = testing::spriteBody(1, body);
    // Each pass wraps the previous sprite in one more, so after 40 passes the outermost id is 41
    // and the innermost, id 1, sits 40 levels down.
    for (int i = 0; i < 40; ++i) {
        SwfWriter wrap;
        wrap.tag(tags::DefineSprite, sprite).end();
        sprite = testing::spriteBody(static_cast<std::uint16_t>(i + 2), wrap);
    }
    SwfWriter w;
    w.frameSize(0, 100, 0, 100).tag(tags::DefineSprite, sprite).showFrame().end();
    const auto movie = readMovie(w.fws());
    // The outer sprites stay defined and the too-deep inner one is dropped, with a single repair
    // naming the limit rather than a thrown error.
    EXPECT_NE(movie->find(41), nullptr);
    EXPECT_EQ(movie->find(1), nullptr);
    ASSERT_EQ(repairs(*movie).size(), 1U);
    EXPECT_NE(repairs(*movie)[0].find("limit"), std::string::npos);
}

// The placement of character 1 at depth 2 with an identity matrix, as PlaceObject2.
Bytes placeBody() { return Bytes().u8(0x06).u16(2).u16(1).matrix(0, 0); }

TEST(LenientReading, ATagCutShortKeepsTheFieldsBeforeTheCutAndDefaultsTheRest) {
    // PlaceObject3 announcing a blend mode and a visibility byte it does not hold.
    Bytes cut;
    // Depth 2, character 1 and a matrix with x 100 are whole; the blend mode and visibility that
    // the flags announce are not.
    cut.u8(0x06).u8(0x22).u16(2).u16(1).matrix(100, 0);
    // A filter list whose second filter has a type no player knows: the first stays.
    Bytes unknownFilter;
    // Filter count 2: a first filter of type 1 with nine zero bytes, which reads as a BlurFilter,
    // then one of type 9.
    unknownFilter.u8(0x06).u8(0x03).u16(3).u16(1).matrix(0, 0).u8(2).u8(1).raw(std::vector<std::uint8_t>(9, 0)).u8(9);
    SwfWriter w;
    w.frameSize(0, 100, 0, 100).tag(tags::PlaceObject3, cut).tag(tags::PlaceObject3, unknownFilter);
    w.tag(tags::PlaceObject2, Bytes().u8(0x06).u8(0)).showFrame().end();  // ends before its depth
    const auto movie = readMovie(w.fws());
    const auto& frameTags = movie->timeline.frames.at(0).tags;
    // The PlaceObject2 cut before its depth is dropped, so only the two PlaceObject3 tags remain
    // in the frame.
    ASSERT_EQ(frameTags.size(), 2U);
    const auto& place = std::get<PlaceObject>(frameTags[0]);
    EXPECT_EQ(place.depth, 2);
    EXPECT_EQ(place.characterId, 1);
    ASSERT_TRUE(place.matrix);
    EXPECT_EQ(place.matrix->tx, 100);
    EXPECT_FALSE(place.blendMode);
    EXPECT_FALSE(place.visible);
    const auto& filtered = std::get<PlaceObject>(frameTags[1]);
    ASSERT_TRUE(filtered.filters);
    ASSERT_EQ(filtered.filters->size(), 1U);
    EXPECT_TRUE(std::holds_alternative<BlurFilter>(filtered.filters->at(0)));
    // Three repairs for the three damaged tags, while the movie itself still reads.
    EXPECT_EQ(repairs(*movie).size(), 3U);
}

TEST(LenientReading, ARedefinedIdKeepsItsFirstDefinitionAndADamagedCharacterIsLeftOut) {
    SwfWriter one;
    one.showFrame().end();
    SwfWriter three;
    three.showFrame().showFrame().showFrame().end();
    SwfWriter w;
    w.frameSize(0, 100, 0, 100);
    // Both sprites claim id 7, and the first one, with one frame, is the one kept.
    w.tag(tags::DefineSprite, testing::spriteBody(7, one)).tag(tags::DefineSprite, testing::spriteBody(7, three));
    w.tag(tags::DefineShape, Bytes().u16(8).u8(0x50));  // a rectangle field that ends early
    w.tag(tags::PlaceObject2, placeBody()).showFrame().end();
    const auto movie = readMovie(w.fws());
    const auto* sprite = std::get_if<Sprite>(movie->find(7));
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->timeline.frames.size(), 1U);
    EXPECT_EQ(movie->find(8), nullptr);
    // The broken shape is gone, so the frame holds only the placement; the two repairs match the
    // duplicate id and the shape.
    EXPECT_EQ(movie->timeline.frames.at(0).tags.size(), 1U);
    EXPECT_EQ(repairs(*movie).size(), 2U);
}

TEST(LenientReading, ACompressedMovieWithALengthFieldOutOfRangeIsInflatedToItsEnd) {
    const SwfWriter good = redMovie();
    for (auto bytes : {good.cws(), good.zws()}) {
        SCOPED_TRACE(bytes[0]);
        for (const std::uint8_t length : {0xff, 0x01}) {
            // With the bytes after it, the length field becomes 0xFFFFFFFF or 1, the latter
            // smaller than the header itself. Either way the movie reads both frames with one
            // repair.
            bytes[4] = length;
            bytes[5] = bytes[6] = bytes[7] = length == 0xff ? 0xff : 0;
            const auto movie = readMovie(bytes);
            EXPECT_EQ(frameCount(*movie), 2);
            EXPECT_EQ(repairs(*movie).size(), 1U);
        }
    }
}

TEST(LenientReading, TagsAfterTheEndTagAreNotPlayedAndNeedNoRepair) {
    // redMovie has already written its end tag, so this placement, the two ShowFrames and the
    // stray bytes all follow it and are ignored with no repair.
    SwfWriter w = redMovie();
    w.tag(tags::PlaceObject2, placeBody()).showFrame().showFrame().raw({0xff, 0xff, 0x01});
    const auto movie = readMovie(w.fws());
    EXPECT_EQ(frameCount(*movie), 2);
    EXPECT_TRUE(repairs(*movie).empty());
}

TEST(LenientReading, AMovieCutShortPlaysWhatItHoldsUnlessNotOneTagIsWhole) {
    SwfWriter w;
    w.frameSize(0, 100, 0, 100).tag(tags::PlaceObject2, placeBody()).showFrame();
    // 200 frames make the file long enough that half of it still holds more than the first frames.
    for (int i = 0; i < 200; ++i) {
        // Colours that change from frame to frame keep the compressed form long enough to cut.
        const auto c = static_cast<std::uint8_t>(i * 37);
        w.tag(tags::SetBackgroundColor, Bytes().rgb(c, static_cast<std::uint8_t>(c ^ 0x5a), static_cast<std::uint8_t>(i))).showFrame();
    }
    w.end();
    for (const auto& whole : {w.fws(), w.cws()}) {
        SCOPED_TRACE(whole[0]);
        auto half = whole;
        // Halving cuts the plain file inside its tags and the zlib file inside its compressed
        // stream. Both must still read with at least two frames, and the first repair must say the
        // file was cut short.
        half.resize(whole.size() / 2);
        std::shared_ptr<const Movie> movie;
        ASSERT_NO_THROW(movie = readMovie(half));
        EXPECT_GE(frameCount(*movie), 2);
        ASSERT_FALSE(repairs(*movie).empty());
        EXPECT_NE(repairs(*movie)[0].find("cut short"), std::string::npos) << repairs(*movie)[0];
    }
    auto firstTagCut = w.fws();
    // 8 + 5 + 4 + 4 = 21 bytes hold no whole tag, so there is nothing to play and the read throws.
    firstTagCut.resize(8 + 5 + 4 + 4);  // header, then the placement's first bytes
    EXPECT_THROW(readMovie(firstTagCut), ParseError);
    // A tag claiming more than the file holds swallows what follows it, as players read it;
    // the frame still shows with what came before.
    SwfWriter swallowing;
    swallowing.frameSize(0, 100, 0, 100).tag(tags::SetBackgroundColor, Bytes().rgb(0, 0, 255));
    // The oversized raw tag hides the placement, the ShowFrame and the end tag. The blue
    // background set before it stays, and the frame counts as one, as with any tag list that lacks
    // a ShowFrame.
    swallowing.raw({0xbf, 0x00, 0xff, 0xff, 0, 0}).tag(tags::PlaceObject2, placeBody()).showFrame().end();
    const auto movie = readMovie(swallowing.fws());
    EXPECT_EQ(backgroundColor(*movie), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(frameCount(*movie), 1);
    EXPECT_FALSE(repairs(*movie).empty());
}

TEST(MovieReader, PlaceObject3ReadsAClassNameOnlyWhenItsFlagSaysSo) {
    // The image flag with a character: id and matrix follow the depth directly.
    Bytes image;
    image.u8(0x06).u8(0x10).u16(1).u16(7).matrix(40, 0);
    Bytes named;
    // Flag 0x08 puts the class name "Pic" between the depth and the character id.
    named.u8(0x06).u8(0x08).u16(2).str("Pic").u16(8).matrix(60, 0);
    SwfWriter w;
    w.frameSize(0, 100, 0, 100).tag(tags::PlaceObject3, image).tag(tags::PlaceObject3, named).showFrame().end();
    const auto movie = readMovie(w.fws());
    const auto& tags = movie->timeline.frames.at(0).tags;
    ASSERT_EQ(tags.size(), 2U);
    for (const auto& [index, id, tx] : {std::tuple{0, 7, 40}, std::tuple{1, 8, 60}}) {
        const auto& place = std::get<PlaceObject>(tags.at(index));
        EXPECT_EQ(place.characterId, id);
        ASSERT_TRUE(place.matrix);
        EXPECT_EQ(place.matrix->tx, tx);
    }
    EXPECT_TRUE(repairs(*movie).empty());
}

TEST(MovieReader, PlaceObject3KeepsBlendModeFiltersAndCacheAsBitmap) {
    Bytes body;
    body.u8(0x06).u8(0x07).u16(1).u16(2).matrix(0, 0);
    // Filter count 2: a type-1 filter with 9 bytes, then a type-6 filter with 80 zero bytes, which
    // reads back as a default ColorMatrixFilter.
    body.u8(2).u8(1).raw(std::vector<std::uint8_t>(9, 0)).u8(6).raw(std::vector<std::uint8_t>(80, 0));
    // After the filters come the blend byte 3, expected as Multiply, and then a cache-as-bitmap
    // byte of 1.
    body.u8(3).u8(1);
    SwfWriter w;
    w.frameSize(0, 100, 0, 100).tag(tags::PlaceObject3, body).showFrame().end();
    const auto movie = readMovie(w.fws());
    const auto& place = std::get<PlaceObject>(movie->timeline.frames[0].tags.at(0));
    EXPECT_EQ(place.blendMode, BlendMode::Multiply);
    ASSERT_TRUE(place.filters);
    ASSERT_EQ(place.filters->size(), 2U);
    EXPECT_TRUE(std::holds_alternative<BlurFilter>(place.filters->at(0)));
    EXPECT_EQ(place.filters->at(1), Filter{ColorMatrixFilter{}});
    EXPECT_EQ(place.cacheAsBitmap, true);
}

}  // namespace
}  // namespace lumigrab::swf
