/*
 * Checks that inflateInMemory leaves the movie on disk unchanged, cuts or pads the inflated body
 * to the length field, skips the Adler-32 check, and gives nothing for an uncompressed, damaged,
 * raw-deflate, too short, negative-length or missing movie.
 */
#include "movieinfo/decompressor.h"

#include "testsupport/swf_writer.h"

#include <gtest/gtest.h>

namespace lumigrab::movieinfo {
namespace {

using testing::ByteVector;
using testing::SwfWriter;
using testing::TempDir;

ByteVector fwsMovie()
{
    SwfWriter m;
    m.version(8).frameSize(0, 800, 0, 600).frameRate(12.5);
    m.tag(testing::tags::SetBackgroundColor, testing::Bytes().rgb(10, 20, 30)).showFrame().showFrame().end();
    return m.fws();
}

// "CWS" header with the length field `length` and `body` compressed after it.
ByteVector cwsOf(const ByteVector& fws, std::uint32_t length, std::size_t bodyBytes)
{
    // Keeps the real version byte; the length is written least significant byte first.
    ByteVector out{'C', 'W', 'S', fws[3]};
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
    // Compresses bodyBytes bytes of the uncompressed body, which starts after its 8-byte header.
    const auto body = testing::zlibCompress(std::span(fws).subspan(8, bodyBytes));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

class InflateInMemoryTest : public ::testing::Test {
protected:
    std::optional<Decompressed> inflate(const ByteVector& bytes)
    {
        const auto path = dir_ / "clip.swf";
        testing::writeFile(path, bytes);
        auto result = inflateInMemory()(path);
        EXPECT_EQ(testing::readFile(path), bytes) << "the movie on disk must not change";
        return result;
    }

    TempDir dir_;
};

TEST_F(InflateInMemoryTest, GivesTheUncompressedHeadAndLength)
{
    const ByteVector fws = fwsMovie();
    const auto d = inflate(cwsOf(fws, static_cast<std::uint32_t>(fws.size()), fws.size() - 8));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->movie.fileSize, fws.size());
    EXPECT_EQ(d->inflatedSize, fws.size());
    // The head is the first 29 uncompressed bytes, header included.
    EXPECT_EQ(d->movie.bytes, ByteVector(fws.begin(), fws.begin() + MovieHead::kBytes));
}

TEST_F(InflateInMemoryTest, BodyIsCutOrPaddedToTheLengthField)
{
    const ByteVector fws = fwsMovie();
    const auto length = static_cast<std::uint32_t>(fws.size());

    // A length of 20 cuts the movie to 20 bytes, while inflatedSize still counts the whole
    // inflated body plus 8.
    const auto longer = inflate(cwsOf(fws, 20, fws.size() - 8));
    ASSERT_TRUE(longer);
    EXPECT_EQ(longer->movie.fileSize, 20u);
    EXPECT_EQ(longer->movie.bytes.size(), 20u);
    EXPECT_EQ(longer->inflatedSize, fws.size());

    // A length 1000 bytes past the real one is padded to, and fileSize follows the length field
    // rather than the data.
    const auto truncated = inflate(cwsOf(fws, length + 1000, fws.size() - 8));
    ASSERT_TRUE(truncated);
    EXPECT_EQ(truncated->movie.fileSize, length + 1000u);
    EXPECT_EQ(truncated->inflatedSize, fws.size());

    ByteVector badSum = cwsOf(fws, length + 10, fws.size() - 8);
    // Flipping the last byte damages the stream's trailing Adler-32 sum, yet the body still
    // inflates.
    badSum.back() ^= 0xFF;
    const auto unchecked = inflate(badSum);
    ASSERT_TRUE(unchecked) << "the Adler-32 sum is not checked";
    EXPECT_EQ(unchecked->inflatedSize, fws.size());

    // A stream cut short of its end, stopping inside the rectangle.
    ByteVector cut = cwsOf(fws, length, fws.size() - 8);
    // Only three body bytes are compressed: inflatedSize is 8 + 3 = 11, and the head is still
    // padded to the full 29 bytes.
    const auto cutShort = inflate(cwsOf(fws, length, 3));
    ASSERT_TRUE(cutShort);
    EXPECT_EQ(cutShort->inflatedSize, 11u);
    EXPECT_EQ(cutShort->movie.bytes.size(), MovieHead::kBytes);
}

TEST_F(InflateInMemoryTest, FailsWhereTheConversionFails)
{
    const ByteVector fws = fwsMovie();
    const auto length = static_cast<std::uint32_t>(fws.size());
    ByteVector damaged = cwsOf(fws, length, fws.size() - 8);
    damaged.resize(10);  // the zlib header, then a block of the reserved type
    damaged.insert(damaged.end(), 30, 0xFF);

    const struct {
        const char* what;
        ByteVector bytes;
    } cases[] = {
        {"uncompressed movie", fws},
        {"damaged body", damaged},
        {"raw deflate body", {'C', 'W', 'S', 8, 40, 0, 0, 0, 0x63, 0x60, 0, 0}},
        {"shorter than a header", {'C', 'W', 'S', 8, 40}},
        {"length field negative as a signed value", cwsOf(fws, 0x80000000u, fws.size() - 8)},
    };
    for (const auto& c : cases) {
        const auto d = inflate(c.bytes);
        EXPECT_FALSE(d) << c.what << " inflated to " << (d ? *d->inflatedSize : 0);
    }
    // A missing file gives nothing instead of throwing.
    EXPECT_FALSE(inflateInMemory()(dir_ / "missing.swf"));
}

}  // namespace
}  // namespace lumigrab::movieinfo
