/*
 * Tests the streaming decoders inflateStream and unlzmaStream on a large generated movie body.
 * Each compressed input is fed whole and in 7-byte pieces. The test compares the end state, the
 * produced count and the problem text with what each case expects, and requires every output to be
 * a prefix of the uncompressed body. Separate checks cover corrupt zlib data, corrupt LZMA data
 * and out-of-range LZMA properties.
 */
#include "swf/body_decompress.h"

#include "swf_writer.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace lumigrab::swf {
namespace {

using testing::ByteVector;

// A movie whose body spans several of the decoders' 64 KiB steps and compresses unevenly.
testing::SwfWriter bigMovie() {
    // A fixed seed makes the payload identical on every run, and masking to four bits keeps every
    // byte in 0-15. 150,000 bytes crosses two 64 KiB steps.
    ByteVector payload(150'000);
    std::uint32_t state = 12345;
    for (auto& byte : payload) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<std::uint8_t>((state >> 16) & 0x0f);
    }
    testing::SwfWriter w;
    w.version(10).frameSize(0, 4000, 0, 3000);
    // 77 is not among the listed tag codes, so the tag serves only as a payload carrier.
    w.tag(77, payload).showFrame().end();
    return w;
}

// Gives `data` `size` bytes at a time, so that every piece boundary falls inside the stream.
PieceSource smallPieces(std::span<const std::uint8_t> data, std::size_t size) {
    // The lambda owns its read position. Once the position reaches the end, the lambda returns
    // empty spans.
    return [data, at = std::size_t{0}, size]() mutable {
        const auto piece = data.subspan(at, std::min(size, data.size() - at));
        at += piece.size();
        return piece;
    };
}

// One row of the table gives the compressed input, the output limit, whether the trailer is
// checked, and the expected end state and output count.
struct Case {
    const char* name;
    ByteVector compressed;
    std::uint64_t limit;
    bool checkTrailer;
    StreamEnd end;
    std::uint64_t produced;  // 0: only that something came out, fewer than the whole body
};

TEST(BodyStream, ZlibStreamEndStatesInWholeAndSmallPieces) {
    const ByteVector fws = bigMovie().fws();
    // Both file forms start with an 8-byte header, so the plain body and the zlib stream each
    // begin at offset 8.
    const std::span<const std::uint8_t> plain = std::span(fws).subspan(8);
    const ByteVector cws = bigMovie().cws();
    const ByteVector whole(cws.begin() + 8, cws.end());
    ASSERT_GT(whole.size(), 1000u);
    ByteVector cut = whole;
    cut.resize(whole.size() / 2);
    // Only the last byte changes, so all the data still inflates and only the trailer check can
    // notice.
    ByteVector badSum(whole.begin(), whole.end() - 1);  // the Adler-32 sum's last byte changed
    badSum.push_back(static_cast<std::uint8_t>(whole.back() ^ 0xff));
    ByteVector corrupt = whole;
    // Only the second half is scrambled, so output is produced before the failure.
    for (std::size_t i = whole.size() / 2; i < whole.size(); ++i) corrupt[i] ^= 0x5a;

    const std::uint64_t all = plain.size();
    const Case cases[] = {
        {"whole stream", whole, UINT64_MAX, true, StreamEnd::Complete, all},
        {"stopped at the limit", whole, 100'000, true, StreamEnd::Complete, 100'000},
        {"cut in the middle", cut, UINT64_MAX, true, StreamEnd::Cut, 0},
        {"wrong checksum, checked", badSum, UINT64_MAX, true, StreamEnd::Damaged, all},
        {"wrong checksum, unchecked", badSum, UINT64_MAX, false, StreamEnd::Complete, all},
    };
    for (const auto& c : cases) {
        // Running each case both whole and in 7-byte pieces tests the state each decoder keeps
        // between pieces.
        for (const std::size_t pieceSize : {c.compressed.size(), std::size_t{7}}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(pieceSize));
            ByteVector out;
            const StreamResult r = inflateStream(
                smallPieces(c.compressed, pieceSize),
                [&out](std::span<const std::uint8_t> piece) { out.insert(out.end(), piece.begin(), piece.end()); },
                c.limit, c.checkTrailer);
            EXPECT_EQ(r.end, c.end);
            // A problem text is present exactly when the end is Damaged.
            EXPECT_EQ(r.problem.empty(), c.end != StreamEnd::Damaged);
            EXPECT_EQ(r.produced, out.size());
            // For a cut stream the output size depends on where the cut falls, so only a range is
            // checked.
            if (c.produced != 0) {
                EXPECT_EQ(r.produced, c.produced);
            } else {
                EXPECT_GT(r.produced, 0u);
                EXPECT_LT(r.produced, all);
            }
            // Output can never exceed the uncompressed body, and whatever comes out must match its
            // start.
            ASSERT_LE(out.size(), plain.size());
            EXPECT_TRUE(std::equal(out.begin(), out.end(), plain.begin())) << "what came out is the body's start";
        }
    }

    const StreamResult broken = inflateStream(wholeSource(corrupt), [](std::span<const std::uint8_t>) {});
    EXPECT_EQ(broken.end, StreamEnd::Damaged);
    EXPECT_GT(broken.produced, 0u) << "what came out before the damage is handed on";
    // rfind at position 0 checks that the message begins with this text.
    EXPECT_EQ(broken.problem.rfind("corrupt zlib data (", 0), 0u) << broken.problem;
}

TEST(BodyStream, LzmaStreamEndStatesInWholeAndSmallPieces) {
    const ByteVector fws = bigMovie().fws();
    const std::span<const std::uint8_t> plain = std::span(fws).subspan(8);
    const ByteVector zws = bigMovie().zws();
    // "ZWS", version, length, compressed length, 5 bytes of properties, then the data.
    const std::span<const std::uint8_t, 5> properties = std::span(zws).subspan<12, 5>();
    // The LZMA data starts at 17: the 12 header bytes plus the 5 property bytes.
    const ByteVector whole(zws.begin() + 17, zws.end());
    ByteVector cut = whole;
    cut.resize(whole.size() / 2);
    ByteVector corrupt = whole;
    corrupt[0] = 0xff;  // the range coder's first byte is always 0

    const std::uint64_t all = plain.size();
    // Here the limit is the body size rather than UINT64_MAX, and unlzmaStream takes no trailer
    // flag.
    const Case cases[] = {
        {"whole stream", whole, all, true, StreamEnd::Complete, all},
        {"stopped at the limit", whole, 100'000, true, StreamEnd::Complete, 100'000},
        {"cut in the middle", cut, all, true, StreamEnd::Cut, 0},
    };
    for (const auto& c : cases) {
        for (const std::size_t pieceSize : {c.compressed.size(), std::size_t{7}}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(pieceSize));
            ByteVector out;
            const StreamResult r = unlzmaStream(
                properties, smallPieces(c.compressed, pieceSize),
                [&out](std::span<const std::uint8_t> piece) { out.insert(out.end(), piece.begin(), piece.end()); },
                c.limit);
            EXPECT_EQ(r.end, c.end);
            EXPECT_EQ(r.produced, out.size());
            if (c.produced != 0) {
                EXPECT_EQ(r.produced, c.produced);
            } else {
                EXPECT_GT(r.produced, 0u);
                EXPECT_LT(r.produced, all);
            }
            EXPECT_TRUE(std::equal(out.begin(), out.end(), plain.begin())) << "what came out is the body's start";
        }
    }

    const auto ignore = [](std::span<const std::uint8_t>) {};
    const StreamResult broken = unlzmaStream(properties, wholeSource(corrupt), ignore, all);
    EXPECT_EQ(broken.end, StreamEnd::Damaged);
    // The damage is in the first byte, so nothing is produced before it is detected.
    EXPECT_EQ(broken.produced, 0u);
    const std::uint8_t badProperties[5] = {0xff, 0, 0, 1, 0};  // lc/lp/pb past their ranges
    // The properties are refused before any data is decoded, and the problem text must match
    // exactly.
    const StreamResult refused = unlzmaStream(badProperties, wholeSource(whole), ignore, all);
    EXPECT_EQ(refused.end, StreamEnd::Damaged);
    EXPECT_EQ(refused.problem, "bad LZMA properties");
}

}  // namespace
}  // namespace lumigrab::swf
