/*
 * Checks the tag walker against tag streams built by the test writer. The first test walks raw tag
 * bytes with TagWalk and checks where each tag lies and whether the data stopped inside a tag
 * header. The second goes through forEachTag on whole movies and checks that each kind of
 * truncation raises its own ParseError.
 */
#include "swf/movie.h"
#include "swf/tag_walk.h"

#include "swf_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumigrab::swf {
namespace {

using testing::ByteVector;
using testing::Bytes;
using testing::SwfWriter;
namespace tags = testing::tags;

// One reported tag, with default equality so that a whole walk can be compared in one expectation.
struct Seen {
    int code;
    std::size_t offset;
    std::size_t size;
    bool cut;
    bool operator==(const Seen&) const = default;
};

std::vector<Seen> walkAll(const ByteVector& data, bool& endedInHeader) {
    std::vector<Seen> seen;
    // endedInHeader is read only after next() has returned nothing, once the walk has run out of
    // data.
    TagWalk walk(data);
    while (const auto tag = walk.next()) {
        seen.push_back({tag->code, tag->offset, tag->body.size(), tag->cut});
    }
    endedInHeader = walk.endedInHeader();
    return seen;
}

TEST(TagWalk, GivesEachTagsCodeOffsetAndBodyAndSaysHowTheDataEnded) {
    SwfWriter w;
    w.tag(tags::SetBackgroundColor, Bytes().rgb(1, 2, 3)).tag(tags::DefineShape, ByteVector(4, 7), true).showFrame().end();
    const ByteVector whole = w.tagBytes();
    ByteVector longLength = whole;
    longLength.insert(longLength.end(), {0xbf, 0x00, 0x10});  // code 2, long length cut after one byte
    ByteVector cutBody = whole;
    cutBody.insert(cutBody.end(), {0x8a, 0x00, 0xaa, 0xbb});  // code 2, 10 bytes claimed, 2 there
    ByteVector oneByte = whole;
    oneByte.push_back(0x40);
    // Offsets follow from header sizes. SetBackgroundColor has a 2-byte header and a 3-byte body,
    // so DefineShape starts at 5. DefineShape ends at 15, so its header takes 15 - 5 - 4 = 6
    // bytes. ShowFrame and End each take 2 bytes, at 15 and 17, so appended bytes start at 19.
    const std::vector<Seen> complete{{9, 0, 3, false}, {2, 5, 4, false}, {1, 15, 0, false}, {0, 17, 0, false}};
    // A cut body still yields a tag, flagged cut and holding the 2 bytes that are there. Data that
    // ends inside a header yields no tag and sets endedInHeader instead.
    const struct {
        const char* name;
        ByteVector data;
        std::vector<Seen> expected;
        bool endedInHeader;
    } cases[] = {
        {"whole", whole, complete, false},
        {"long length cut", longLength, complete, true},
        {"one byte after the End tag", oneByte, complete, true},
        {"body cut", cutBody, [&] { auto v = complete; v.push_back({2, 19, 2, true}); return v; }(), false},
        {"empty", {}, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool endedInHeader = false;
        EXPECT_EQ(walkAll(c.data, endedInHeader), c.expected);
        EXPECT_EQ(endedInHeader, c.endedInHeader);
    }
}

TEST(TagWalk, ForEachTagStopsAtTheEndTagAndRefusesCutData) {
    SwfWriter w;
    // The ShowFrame written after End must not be reported, and End itself is not reported either.
    w.frameSize(0, 4000, 0, 3000).tag(tags::DoAction, {0}).showFrame().end().tag(tags::ShowFrame, {});
    const ByteVector movie = w.fws();
    std::vector<int> codes;
    forEachTag(movie, [&](std::uint16_t code, std::span<const std::uint8_t> body) {
        codes.push_back(code);
        EXPECT_EQ(body.size(), code == tags::DoAction ? 1u : 0u);
    });
    EXPECT_EQ(codes, (std::vector<int>{tags::DoAction, tags::ShowFrame}));

    SwfWriter open;
    open.frameSize(0, 4000, 0, 3000).showFrame();
    ByteVector cutTag = open.fws();
    cutTag.insert(cutTag.end(), {0x85, 0x00, 0x00});  // a tag of 5 bytes, 1 there
    ByteVector cutHeader = open.fws();
    cutHeader.push_back(0x40);
    // The first case is eight bytes, too few for the movie header.
    const struct {
        const char* name;
        ByteVector data;
        const char* message;
    } bad[] = {
        {"header", {'F', 'W', 'S', 8, 9, 0, 0, 0}, "the movie ends inside its header"},
        {"tag", cutTag, "a tag runs past the end of the movie"},
        {"tag header", cutHeader, "the movie ends inside a tag header"},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.name);
        try {
            forEachTag(c.data, [](std::uint16_t, std::span<const std::uint8_t>) {});
            ADD_FAILURE() << "no error";
        } catch (const ParseError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

}  // namespace
}  // namespace lumigrab::swf
