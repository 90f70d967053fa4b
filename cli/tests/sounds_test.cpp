#include "cli_runner.h"
#include "swf_adpcm.h"

#include "swf_writer.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace lumigrab::cli {
namespace {

using testing::BitWriter;
using testing::ByteVector;
using testing::Bytes;
using testing::SwfWriter;
namespace tags = testing::tags;

// The IMA ADPCM step sizes.
constexpr std::array<int, 89> kSteps{
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,    31,
    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,   130,   143,
    157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,   544,   598,   658,
    724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749,  3024,
    3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493,  10442, 11487, 12635, 13899,
    15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

int indexChange(unsigned bits, unsigned magnitude)
{
    const unsigned top = 1u << (bits - 2);  // magnitudes below this shrink the step
    if (magnitude < top) return -1;
    static const std::array<std::array<int, 8>, 4> grow{{{2}, {2, 4}, {2, 4, 6, 8}, {1, 2, 4, 6, 8, 10, 13, 16}}};
    return grow[bits - 2][magnitude - top];
}

// The test's own decoder state: each magnitude bit k (from the top) adds step / 2^k, and half
// the smallest of those is always added.
struct Reference {
    int sample = 0;
    int index = 0;

    void apply(unsigned code, unsigned bits)
    {
        const int step = kSteps[static_cast<std::size_t>(index)];
        const unsigned magnitude = code & ((1u << (bits - 1)) - 1);
        int delta = step >> (bits - 1);
        for (unsigned k = 0; k + 1 < bits; ++k) {
            if (magnitude & (1u << (bits - 2 - k))) delta += step >> k;
        }
        sample += (code >> (bits - 1)) ? -delta : delta;
        sample = std::max(-32768, std::min(32767, sample));
        index = std::max(0, std::min(88, index + indexChange(bits, magnitude)));
    }

    unsigned encode(int target, unsigned bits)
    {
        int diff = target - sample;
        unsigned code = diff < 0 ? 1u << (bits - 1) : 0;
        diff = std::abs(diff);
        int step = kSteps[static_cast<std::size_t>(index)];
        for (unsigned mask = 1u << (bits - 2); mask != 0; mask >>= 1, step >>= 1) {
            if (diff >= step) {
                code |= mask;
                diff -= step;
            }
        }
        apply(code, bits);
        return code;
    }
};

struct Encoded {
    ByteVector data;
    std::vector<std::int16_t> expected;  // what the reference decodes from `data`
};

// `input` (channels interleaved) as SWF ADPCM with `bits`-bit codes, packets of 4096 frames.
Encoded encodeAdpcm(const std::vector<int>& input, unsigned bits, unsigned channels)
{
    BitWriter w;
    w.ub(2, bits - 2);
    std::array<Reference, 2> state{};
    Encoded e;
    const std::size_t frames = input.size() / channels;
    for (std::size_t f = 0; f < frames; ++f) {
        for (unsigned c = 0; c < channels; ++c) {
            const int target = input[f * channels + c];
            if (f % 4096 == 0) {
                state[c].sample = target;
                state[c].index = f == 0 ? 20 : state[c].index;
                w.ub(16, static_cast<std::uint16_t>(target)).ub(6, static_cast<unsigned>(state[c].index));
            } else {
                w.ub(bits, state[c].encode(target, bits));
            }
            e.expected.push_back(static_cast<std::int16_t>(state[c].sample));
        }
    }
    e.data = w.bytes();
    return e;
}

std::vector<int> sine(std::size_t frames, unsigned channels)
{
    std::vector<int> v;
    for (std::size_t i = 0; i < frames; ++i) {
        for (unsigned c = 0; c < channels; ++c) {
            v.push_back(static_cast<int>(12000 * std::sin(static_cast<double>(i) * (0.05 + 0.03 * c))));
        }
    }
    return v;
}

TEST(SwfAdpcm, DecodesGeneratedSoundsSampleBySample)
{
    for (const unsigned bits : {2u, 3u, 4u, 5u}) {
        for (const unsigned channels : {1u, 2u}) {
            const std::vector<int> input = sine(5000, channels);  // crosses a packet boundary
            const Encoded e = encodeAdpcm(input, bits, channels);
            const auto decoded = decodeSwfAdpcm(e.data, channels == 2, 5000);
            ASSERT_EQ(decoded, e.expected) << bits << " bits, " << channels << " channels";
            if (bits >= 4) {
                for (std::size_t i = 0; i < input.size(); i += 97) {
                    EXPECT_NEAR(decoded[i], input[i], 1500) << bits << " bits, sample " << i;
                }
            }
        }
    }
    EXPECT_EQ(decodeSwfAdpcm(encodeAdpcm(sine(5000, 1), 3, 1).data, false, 10).size(), 10u);
    EXPECT_TRUE(decodeSwfAdpcm({}, false, 100).empty());
    EXPECT_TRUE(decodeSwfAdpcm(ByteVector{0x40, 0x12}, false, 100).empty()) << "no room for a packet header";
}

std::uint32_t le(const ByteVector& b, std::size_t at, int bytes)
{
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | b.at(at + static_cast<std::size_t>(i));
    return v;
}

class SoundsWavTest : public ::testing::Test {
protected:
    SoundsWavTest() { std::filesystem::create_directory(dir_ / "out"); }

    CliRun extract(const SwfWriter& m)
    {
        testing::writeFile(dir_ / "clip.swf", m.fws());
        return runCliWith({"sounds", "--wav", (dir_ / "clip.swf").string(), (dir_ / "out").string()});
    }
    ByteVector file(const std::string& name) const { return testing::readFile(dir_ / "out" / name); }

    testing::TempDir dir_;
};

TEST_F(SoundsWavTest, PcmAndAdpcmBecomeWaveFiles)
{
    const ByteVector pcm{1, 0, 2, 0, 3, 0, 4, 0, 0xFF, 0x7F, 0, 0x80};  // 16-bit stereo, 3 frames
    const Encoded adpcm = encodeAdpcm(sine(300, 1), 4, 1);
    SwfWriter m;
    m.tag(tags::DefineSound, Bytes().u16(1).u8(3 << 4 | 2 << 2 | 2 | 1).u32(3).raw(pcm))
        .tag(tags::DefineSound, Bytes().u16(2).u8(1 << 4 | 1 << 2 | 2).u32(300).raw(adpcm.data))
        .showFrame()
        .end();
    const auto run = extract(m);
    ASSERT_EQ(run.status, kExitOk) << run.err;

    const ByteVector wav = file("clip_SOUND1_playable.wav");
    EXPECT_EQ(ByteVector(wav.begin(), wav.begin() + 4), (ByteVector{'R', 'I', 'F', 'F'}));
    EXPECT_EQ(le(wav, 4, 4), wav.size() - 8);
    EXPECT_EQ(ByteVector(wav.begin() + 8, wav.begin() + 16), (ByteVector{'W', 'A', 'V', 'E', 'f', 'm', 't', ' '}));
    EXPECT_EQ(le(wav, 20, 2), 1u);       // PCM
    EXPECT_EQ(le(wav, 22, 2), 2u);       // channels
    EXPECT_EQ(le(wav, 24, 4), 22050u);   // rate
    EXPECT_EQ(le(wav, 28, 4), 88200u);   // bytes per second
    EXPECT_EQ(le(wav, 32, 2), 4u);       // block align
    EXPECT_EQ(le(wav, 34, 2), 16u);      // bits
    EXPECT_EQ(le(wav, 40, 4), pcm.size());
    EXPECT_EQ(ByteVector(wav.begin() + 44, wav.end()), pcm);

    const ByteVector decoded = file("clip_SOUND2_playable.wav");
    EXPECT_EQ(le(decoded, 24, 4), 11025u);
    ASSERT_EQ(le(decoded, 40, 4), adpcm.expected.size() * 2);
    for (std::size_t i = 0; i < adpcm.expected.size(); ++i) {
        ASSERT_EQ(static_cast<std::int16_t>(le(decoded, 44 + 2 * i, 2)), adpcm.expected[i]) << "sample " << i;
    }
    EXPECT_NE(run.out.find("clip_SOUND2_playable.wav\n"), std::string::npos) << run.out;
}

TEST_F(SoundsWavTest, Mp3LosesItsSeekFieldsAndOtherCodecsSaySo)
{
    const ByteVector frames{0xFF, 0xFB, 0x90, 0x64, 1, 2, 3};
    SwfWriter m;
    m.tag(tags::DefineSound, Bytes().u16(7).u8(2 << 4 | 3 << 2 | 2).u32(1152).s16(0).raw(frames))
        .tag(tags::DefineSound, Bytes().u16(8).u8(7 << 4 | 2 << 2 | 2).u32(320).raw({1, 2, 3, 4}))
        .tag(tags::SoundStreamHead, Bytes().u8(0).u8(2 << 4 | 3 << 2 | 2).u16(1152).s16(0))
        .tag(tags::SoundStreamBlock, Bytes().u16(1152).s16(0).raw(frames))
        .showFrame()
        .tag(tags::SoundStreamBlock, Bytes().u16(1152).s16(0).raw({0xFF, 0xFB}))
        .showFrame()
        .end();
    const auto run = extract(m);
    ASSERT_EQ(run.status, kExitOk) << run.err;
    EXPECT_EQ(file("clip_SOUND7_playable.mp3"), frames);
    ByteVector stream = frames;
    stream.insert(stream.end(), {0xFF, 0xFB});
    EXPECT_EQ(file("clip_StreamSound1_playable.mp3"), stream);
    EXPECT_NE(run.err.find("clip_SOUND8_playable.wav not converted: codec 7"), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir_ / "out/clip_SOUND8_playable.wav"));
}

}  // namespace
}  // namespace lumigrab::cli
