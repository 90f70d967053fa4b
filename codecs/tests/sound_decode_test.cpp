#include "codecs/decode_error.h"
#include "codecs/sound_decode.h"

#include <gtest/gtest.h>

#include <cmath>

namespace lumigrab::codecs {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(SoundDecoder, UncompressedSamplesInBothCodesAndWidths) {
    const struct {
        StoredSoundFormat format;
        Bytes block;
        std::vector<std::int16_t> samples;
    } cases[] = {
        {{0, 22050, true, true}, {1, 0, 0xFF, 0x7F, 0, 0x80, 9}, {1, 32767}},  // the half frame left out
        {{3, 11025, true, false}, {0x34, 0x12, 0xFF, 0xFF}, {0x1234, -1}},
        {{3, 5512, false, false}, {0, 128, 255}, {-32768, 0, 127 << 8}},
    };
    for (const auto& c : cases) {
        SoundDecoder decoder(c.format);
        EXPECT_EQ(decoder.rate(), static_cast<int>(c.format.rate));
        EXPECT_EQ(decoder.channels(), c.format.stereo ? 2 : 1);
        std::vector<std::int16_t> out;
        decoder.decode(c.block, out);
        EXPECT_EQ(out, c.samples);
    }
    EXPECT_FALSE(canDecode(7));
    EXPECT_THROW(SoundDecoder({7, 44100, true, false}), DecodeError);
}

TEST(SoundDecoder, ASoundForMixingIsStereoAt44100WithItsPitchKept) {
    // 22.05 kHz mono, 16-bit: one second of a 1 kHz tone, with 100 leading frames to leave out.
    Bytes pcm;
    for (int i = 0; i < 22050 + 100; ++i) {
        const auto s = static_cast<std::int16_t>(i < 100 ? 0 : 16000 * std::sin(2 * M_PI * 1000 * (i - 100) / 22050.0));
        pcm.push_back(static_cast<std::uint8_t>(s));
        pcm.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(s) >> 8));
    }
    const auto mixed = decodeForMixing({3, 22050, true, false}, pcm, 22050 + 100, 100);
    ASSERT_NEAR(static_cast<double>(mixed.size()), 2 * 44100.0, 200);
    int crossings = 0;
    for (std::size_t i = 2; i + 2 < mixed.size(); i += 2) {
        EXPECT_EQ(mixed[i], mixed[i + 1]);  // both channels
        crossings += (mixed[i - 2] < 0) != (mixed[i] < 0) ? 1 : 0;
    }
    EXPECT_NEAR(crossings, 2000, 10);
}

}  // namespace
}  // namespace lumigrab::codecs
