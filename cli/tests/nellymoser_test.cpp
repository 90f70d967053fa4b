/*
 * Checks that the sounds command with --wav turns a Nellymoser DefineSound into a playable WAV
 * file. encodedTone makes real Nellymoser data with libavcodec's own encoder, and the test wraps
 * that data in a DefineSound tag inside an uncompressed movie. It then runs the CLI and reads the
 * WAV header fields and samples back to confirm rate, format, length and loudness. The test is
 * skipped when the encoder can't be had.
 */
#include "cli_runner.h"

#include "codecs/av_owners.h"
#include "swf_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace lumigrab::cli {
namespace {

using testing::ByteVector;
using testing::Bytes;

using codecs::AvDestroy;

// A 16 kHz tone as libavcodec's own Nellymoser encoder writes it, or nothing without one.
std::optional<ByteVector> encodedTone(int frames)
{
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_NELLYMOSER);
    if (codec == nullptr) return std::nullopt;
    // The unique_ptrs free the context, frame and packet on every return path, including the early
    // nullopt ones.
    const std::unique_ptr<AVCodecContext, AvDestroy> c(avcodec_alloc_context3(codec));
    // Rate, sample format and mono layout must all be set before avcodec_open2, which reads them.
    c->sample_rate = 16000;
    c->sample_fmt = AV_SAMPLE_FMT_FLT;
    av_channel_layout_default(&c->ch_layout, 1);
    if (avcodec_open2(c.get(), codec, nullptr) < 0) return std::nullopt;
    const std::unique_ptr<AVFrame, AvDestroy> frame(av_frame_alloc());
    const std::unique_ptr<AVPacket, AvDestroy> packet(av_packet_alloc());
    ByteVector out;
    // Moves every packet the encoder has ready into out. It is called after each frame and again
    // after the flush, so no packet stays inside the encoder.
    const auto drain = [&] {
        while (avcodec_receive_packet(c.get(), packet.get()) == 0) {
            out.insert(out.end(), packet->data, packet->data + packet->size);
            av_packet_unref(packet.get());
        }
    };
    for (int f = 0; f < frames; ++f) {
        // av_frame_unref below clears these fields, so they are set again on each pass before
        // av_frame_get_buffer, which needs them to size the buffer.
        frame->nb_samples = c->frame_size;
        frame->format = c->sample_fmt;
        av_channel_layout_copy(&frame->ch_layout, &c->ch_layout);
        if (av_frame_get_buffer(frame.get(), 0) < 0) return std::nullopt;
        auto* samples = reinterpret_cast<float*>(frame->data[0]);
        for (int i = 0; i < c->frame_size; ++i) {
            // The phase runs on from frame to frame (f * frame_size + i), so the 440 Hz tone at
            // amplitude 0.5 stays continuous across packets.
            samples[i] = 0.5f * static_cast<float>(std::sin((f * c->frame_size + i) * 2 * M_PI * 440 / 16000));
        }
        avcodec_send_frame(c.get(), frame.get());
        av_frame_unref(frame.get());
        drain();
    }
    // A null frame flushes the encoder, so its last buffered packets come out in the final drain.
    avcodec_send_frame(c.get(), nullptr);
    drain();
    return out;
}

TEST(SoundsWavNellymoser, DecodesThroughLibavcodecIntoAWaveFile)
{
    const auto tone = encodedTone(40);
    if (!tone) GTEST_SKIP() << "this libavcodec has no Nellymoser encoder";
    // The test expects the encoded data to come in whole 64-byte blocks.
    ASSERT_EQ(tone->size() % 64, 0u);

    testing::SwfWriter m;
    // Sound id 2 and format byte 0x42, which holds codec 4 in the high nibble and the 16-bit mono
    // flags below it. The sample count is 40 × 256 = 10240, matching the 40 encoded frames.
    m.tag(testing::tags::DefineSound, Bytes().u16(2).u8(4 << 4 | 2).u32(40 * 256).raw(*tone)).showFrame().end();
    const testing::TempDir dir;
    std::filesystem::create_directory(dir / "out");
    testing::writeFile(dir / "clip.swf", m.fws());
    const auto run = runCliWith({"sounds", "--wav", (dir / "clip.swf").string(), (dir / "out").string()});
    ASSERT_EQ(run.status, kExitOk) << run.err;

    // The output name is built from the movie name and the sound id.
    const ByteVector wav = testing::readFile(dir / "out/clip_SOUND2_playable.wav");
    ASSERT_GT(wav.size(), 44u);
    // Reads a little-endian field of the given width at a byte offset in the WAV data.
    const auto le = [&](std::size_t at, int bytes) {
        std::uint32_t v = 0;
        for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | wav.at(at + static_cast<std::size_t>(i));
        return v;
    };
    // Offsets follow the 44-byte canonical WAV header: 22 is the channel count, 24 the sample
    // rate, 34 the bits per sample and 40 the data size.
    EXPECT_EQ(le(22, 2), 1u);
    EXPECT_EQ(le(24, 4), 16000u);
    EXPECT_EQ(le(34, 2), 16u);
    // The data is 16-bit mono, so each sample takes 2 bytes; the count may be off from 10240 by up
    // to 512 samples either way.
    const std::size_t samples = le(40, 4) / 2;
    EXPECT_NEAR(static_cast<double>(samples), 40 * 256, 512);

    // A half-scale tone comes back loud: its RMS is near 0.5 / sqrt(2) of full scale.
    double energy = 0;
    // The first and last 1024 samples are left out of the sum, and the divisor is the samples -
    // 2048 that were actually summed.
    for (std::size_t i = 1024; i < samples - 1024; ++i) {
        const double s = static_cast<std::int16_t>(le(44 + 2 * i, 2)) / 32768.0;
        energy += s * s;
    }
    EXPECT_NEAR(std::sqrt(energy / static_cast<double>(samples - 2048)), 0.354, 0.1);
}

}  // namespace
}  // namespace lumigrab::cli
