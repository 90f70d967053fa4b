/*
 * Checks SoundDecoder and decodeForMixing against sound data made in place: literal sample blocks
 * with the 16-bit samples they must give, a generated 22.05 kHz mono tone that must come out as
 * interleaved stereo at 44.1 kHz, and an MP3 tone from libavcodec's encoder fed to the decoder in
 * uneven blocks. Pitch is checked by counting sign changes, two per cycle of the tone.
 */
#include "codecs/av_owners.h"
#include "codecs/decode_error.h"
#include "codecs/sound_decode.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>

namespace lumigrab::codecs {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Each case pairs a stored format with one block and the samples it must decode to. The 8-bit case
// shows unsigned samples moved down by 128 and shifted up by 8: 0 gives -32768, 128 gives 0, 255
// gives 127 << 8.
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
        // The first 100 samples are silence; after them the sine starts at phase zero with
        // amplitude 16000, inside the int16 range, and each sample is pushed low byte first.
        const auto s = static_cast<std::int16_t>(i < 100 ? 0 : 16000 * std::sin(2 * M_PI * 1000 * (i - 100) / 22050.0));
        pcm.push_back(static_cast<std::uint8_t>(s));
        pcm.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(s) >> 8));
    }
    const auto mixed = decodeForMixing({3, 22050, true, false}, pcm, 22050 + 100, 100);
    // With the leading frames left out one second remains, so stereo at 44.1 kHz holds about 2 ×
    // 44100 interleaved samples; 200 leaves room at the ends of the conversion.
    ASSERT_NEAR(static_cast<double>(mixed.size()), 2 * 44100.0, 200);
    int crossings = 0;
    // Steps one frame at a time over the left channel; a 1 kHz tone kept at its pitch crosses zero
    // 2000 times in one second.
    for (std::size_t i = 2; i + 2 < mixed.size(); i += 2) {
        EXPECT_EQ(mixed[i], mixed[i + 1]);  // both channels
        crossings += (mixed[i - 2] < 0) != (mixed[i] < 0) ? 1 : 0;
    }
    EXPECT_NEAR(crossings, 2000, 10);
}

// One second of a 440 Hz tone at 44.1 kHz mono as MP3 frames, or nothing without an encoder.
std::optional<Bytes> mp3Tone() {
    const AVCodec* codec = avcodec_find_encoder_by_name("libmp3lame");
    if (codec == nullptr) return std::nullopt;
    std::unique_ptr<AVCodecContext, AvDestroy> c(avcodec_alloc_context3(codec));
    c->sample_rate = 44100;
    c->sample_fmt = AV_SAMPLE_FMT_S16P;
    c->bit_rate = 128000;
    av_channel_layout_default(&c->ch_layout, 1);
    if (avcodec_open2(c.get(), codec, nullptr) < 0) return std::nullopt;
    std::unique_ptr<AVFrame, AvDestroy> frame(av_frame_alloc());
    std::unique_ptr<AVPacket, AvDestroy> packet(av_packet_alloc());
    Bytes out;
    // Collects every packet the encoder has ready; a nonzero result means it needs more input or
    // has finished.
    const auto drain = [&] {
        while (avcodec_receive_packet(c.get(), packet.get()) == 0) {
            out.insert(out.end(), packet->data, packet->data + packet->size);
            av_packet_unref(packet.get());
        }
    };
    // Whole encoder frames of frame_size samples, so the last may run a little past one second;
    // with one planar channel all samples sit in data[0].
    for (int at = 0; at < 44100; at += c->frame_size) {
        frame->nb_samples = c->frame_size;
        frame->format = c->sample_fmt;
        av_channel_layout_default(&frame->ch_layout, 1);
        av_frame_get_buffer(frame.get(), 0);
        auto* samples = reinterpret_cast<std::int16_t*>(frame->data[0]);
        for (int i = 0; i < c->frame_size; ++i) samples[i] = static_cast<std::int16_t>(10000 * std::sin(2 * M_PI * 440 * (at + i) / 44100.0));
        frame->pts = at;
        avcodec_send_frame(c.get(), frame.get());
        av_frame_unref(frame.get());
        drain();
    }
    // A null frame makes the encoder flush, and the last drain collects what it still held.
    avcodec_send_frame(c.get(), nullptr);
    drain();
    return out;
}

TEST(SoundDecoder, Mp3FramesSplitAcrossBlocksDecodeAsOneStream) {
    const auto mp3 = mp3Tone();
    if (!mp3) GTEST_SKIP() << "this libavcodec has no MP3 encoder";
    SoundDecoder decoder({2, 44100, true, false});
    std::vector<std::int16_t> out;
    // Blocks that cut frames in two, as a stream's blocks do.
    const std::size_t cuts[] = {0, 1000, 1001, mp3->size() / 2, mp3->size()};
    for (std::size_t i = 0; i + 1 < std::size(cuts); ++i) {
        decoder.decode(std::span(*mp3).subspan(cuts[i], cuts[i + 1] - cuts[i]), out);
    }
    decoder.flush(out);
    // The encoder's padding and latency add less than three frames.
    EXPECT_GE(out.size(), 44100u);
    EXPECT_LT(out.size(), 44100u + 3 * 1152);
    int crossings = 0;
    // Samples 5000 to 27050 are half a second past the encoder's start; 220 cycles of 440 Hz give
    // 440 sign changes.
    for (std::size_t i = 5000; i < 27050; ++i) crossings += (out[i - 1] < 0) != (out[i] < 0) ? 1 : 0;
    EXPECT_NEAR(crossings, 440, 4);
    // Garbage between frames loses nothing but itself.
    SoundDecoder lenient({2, 44100, true, false});
    Bytes damaged(500, 0x55);
    damaged.insert(damaged.end(), mp3->begin(), mp3->end());
    std::vector<std::int16_t> kept;
    lenient.decode(damaged, kept);
    lenient.flush(kept);
    EXPECT_GE(kept.size(), 44100u);
}

}  // namespace
}  // namespace lumigrab::codecs
