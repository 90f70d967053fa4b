/*
 * End-to-end tests of the video command. clickMovie builds a three-second 25 fps movie whose
 * stream sound is a 440 Hz tone broken by a loud 10 ms burst at each whole second, with the stage
 * white on exactly those frames. decode reads a written file back through libavformat and
 * libavcodec into stream durations, the first audio channel and one brightness flag per picture.
 * The tests check duration and pitch, match each burst to a white picture within one frame, and
 * cover the other formats, frame and tick ranges, option errors, and a failed run leaving neither
 * output nor temporary file.
 */
#include "cli_runner.h"

#include "codecs/av_owners.h"

#include "swf_shapes.h"
#include "swf_writer.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace lumigrab::cli {
namespace {

using testing::ByteVector;
using testing::Bytes;
using testing::SwfWriter;
namespace tags = testing::tags;

constexpr int kFps = 25;
constexpr int kFrames = 75;         // three seconds
constexpr int kRate = 22050;        // the stream's rate, mono 16-bit
// 22050 / 25 = 882 samples per frame. One such block per frame makes the sound exactly as long as
// the 75 frames.
constexpr int kBlock = kRate / kFps;
constexpr double kTone = 440.0;

// A tone broken by a loud click at the start of every second, and a white stage on the frame
// of each click over a black one.
ByteVector clickMovie() {
    SwfWriter m;
    m.frameSize(0, 3200, 0, 2400).frameRate(kFps).version(8);
    m.tag(tags::SetBackgroundColor, Bytes().rgb(0, 0, 0));
    testing::ShapeBody white;
    white.fill1(white.fill(Bytes().u8(0x00).rgb(255, 255, 255))).rect(0, 0, 3200, 2400);
    m.tag(tags::DefineShape, white.body(1, 0, 3200, 0, 2400));
    m.tag(tags::SoundStreamHead, Bytes().u8(2 << 2 | 2).u8(3 << 4 | 2 << 2 | 2).u16(kBlock));
    for (int f = 0; f < kFrames; ++f) {
        const bool click = f % kFps == 0;
        Bytes block;
        for (int i = 0; i < kBlock; ++i) {
            const int n = f * kBlock + i;
            // 220 samples at 22050 Hz is about 10 ms. The burst flips between ±30000 every 4
            // samples, while the tone peaks at 4000, well under the 16000 detection threshold used
            // later. n counts samples from the start, so the tone runs on unbroken across blocks.
            const bool burst = click && i < 220;  // 10 ms
            const double v = burst ? ((i / 4) % 2 == 0 ? 30000 : -30000) : 4000 * std::sin(2 * M_PI * kTone * n / kRate);
            block.s16(static_cast<std::int16_t>(v));
        }
        m.tag(tags::SoundStreamBlock, block);
        // The shape is placed on frames 0, 25 and 50 and removed on the frame after each, so only
        // those three pictures are white.
        if (click) m.tag(tags::PlaceObject2, Bytes().u8(0x02).u16(1).u16(1));
        if (f % kFps == 1) m.tag(tags::RemoveObject2, Bytes().u16(1));
        m.showFrame();
    }
    m.end();
    return m.fws();
}

struct Decoded {
    double videoSeconds = 0;
    double audioSeconds = 0;
    int sampleRate = 0;
    std::vector<std::int16_t> left;   // the audio's first channel
    std::vector<bool> bright;         // per picture: brighter than mid-grey
};

// avformat_close_input needs the address of the pointer, so a plain delete-style deleter cannot be
// used.
struct FormatClose {
    void operator()(AVFormatContext* p) const { avformat_close_input(&p); }
};

Decoded decode(const std::filesystem::path& file) {
    AVFormatContext* opened = nullptr;
    if (avformat_open_input(&opened, file.c_str(), nullptr, nullptr) < 0) throw std::runtime_error("cannot open the video");
    const std::unique_ptr<AVFormatContext, FormatClose> format(opened);
    avformat_find_stream_info(format.get(), nullptr);
    std::vector<std::unique_ptr<AVCodecContext, codecs::AvDestroy>> decoders;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVCodecParameters* p = format->streams[i]->codecpar;
        // One decoder per stream, in stream order, so packet->stream_index selects its decoder
        // below. A stream without a decoder makes avcodec_open2 fail and throw.
        std::unique_ptr<AVCodecContext, codecs::AvDestroy> c(avcodec_alloc_context3(avcodec_find_decoder(p->codec_id)));
        avcodec_parameters_to_context(c.get(), p);
        c->pkt_timebase = format->streams[i]->time_base;
        if (avcodec_open2(c.get(), nullptr, nullptr) < 0) throw std::runtime_error("cannot decode the video");
        decoders.push_back(std::move(c));
    }
    Decoded d;
    const std::unique_ptr<AVPacket, codecs::AvDestroy> packet(av_packet_alloc());
    const std::unique_ptr<AVFrame, codecs::AvDestroy> frame(av_frame_alloc());
    // Takes every frame the decoder has ready. A picture is marked bright when the bytes of its
    // first plane, walked row by row through linesize, average above 128. For audio it keeps the
    // frame's sample rate and converts the first plane's floats to 16-bit.
    const auto drain = [&](AVCodecContext& c) {
        while (avcodec_receive_frame(&c, frame.get()) == 0) {
            if (c.codec_type == AVMEDIA_TYPE_VIDEO) {
                double sum = 0;
                for (int y = 0; y < frame->height; ++y) {
                    for (int x = 0; x < frame->width; ++x) sum += frame->data[0][y * frame->linesize[0] + x];
                }
                d.bright.push_back(sum / (frame->width * frame->height) > 128);
            } else {
                d.sampleRate = frame->sample_rate;
                const auto* samples = reinterpret_cast<const float*>(frame->data[0]);  // AAC decodes to planar float
                for (int i = 0; i < frame->nb_samples; ++i) d.left.push_back(static_cast<std::int16_t>(samples[i] * 32767));
            }
            av_frame_unref(frame.get());
        }
    };
    while (av_read_frame(format.get(), packet.get()) >= 0) {
        AVCodecContext& c = *decoders.at(static_cast<std::size_t>(packet->stream_index));
        avcodec_send_packet(&c, packet.get());
        av_packet_unref(packet.get());
        drain(c);
    }
    // A null packet puts each decoder into drain mode, so frames it still holds back reach the
    // results.
    for (auto& c : decoders) {
        avcodec_send_packet(c.get(), nullptr);
        drain(*c);
    }
    // Durations come from the stream headers in each stream's time base, not from the decoded
    // samples.
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* s = format->streams[i];
        (s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO ? d.videoSeconds : d.audioSeconds) = s->duration * av_q2d(s->time_base);
    }
    return d;
}

TEST(VideoCommand, AnMp4HasTheMovieDurationToneAndFlashesOnItsClicks) {
    const testing::TempDir dir;
    testing::writeFile(dir / "clicks.swf", clickMovie());
    const auto run = runCliWith({"video", (dir / "clicks.swf").string(), "--out", (dir / "out").string()});
    ASSERT_EQ(run.status, kExitOk) << run.err;
    EXPECT_EQ(run.out, (dir / "out" / "clicks.mp4").string() + "\n");
    const Decoded d = decode(dir / "out" / "clicks.mp4");

    // 75 / 25 = 3 seconds, with one frame (0.04 s) of tolerance.
    const double seconds = static_cast<double>(kFrames) / kFps;
    const double frame = 1.0 / kFps;
    EXPECT_NEAR(d.videoSeconds, seconds, frame);
    EXPECT_NEAR(d.audioSeconds, seconds, frame);
    ASSERT_EQ(d.bright.size(), static_cast<std::size_t>(kFrames));
    ASSERT_GT(d.sampleRate, 0);
    EXPECT_NEAR(static_cast<double>(d.left.size()) / d.sampleRate, seconds, frame);

    // The tone between the clicks: zero crossings over half a second.
    const auto from = static_cast<std::size_t>(0.25 * d.sampleRate);
    const auto to = static_cast<std::size_t>(0.75 * d.sampleRate);
    int crossings = 0;
    for (std::size_t i = from + 1; i < to; ++i) crossings += (d.left[i - 1] < 0) != (d.left[i] < 0) ? 1 : 0;
    EXPECT_NEAR(crossings / 2.0 / 0.5, kTone, 4.0);

    // Clicks are the samples far louder than the tone; each begins a run of them.
    std::vector<int> clickFrames;
    // A sample above 16000 can only be a burst, since the tone peaks at 4000. Its index converts
    // to a frame, for example sample 44100 at 44100 Hz gives frame 25. Half a second is then
    // skipped, so each burst counts once.
    for (std::size_t i = 0; i < d.left.size(); ++i) {
        if (std::abs(d.left[i]) > 16000) {
            clickFrames.push_back(static_cast<int>(static_cast<double>(i) / d.sampleRate * kFps));
            i += static_cast<std::size_t>(d.sampleRate / 2);
        }
    }
    std::vector<int> flashFrames;
    for (std::size_t f = 0; f < d.bright.size(); ++f) {
        if (d.bright[f]) flashFrames.push_back(static_cast<int>(f));
    }
    EXPECT_EQ(flashFrames, (std::vector<int>{0, 25, 50}));
    ASSERT_EQ(clickFrames.size(), flashFrames.size());
    for (std::size_t i = 0; i < clickFrames.size(); ++i) EXPECT_NEAR(clickFrames[i], flashFrames[i], 1) << "click " << i;
}

TEST(VideoCommand, EveryFormatIsWrittenAndAFailureLeavesNothing) {
    const testing::TempDir dir;
    testing::writeFile(dir / "clicks.swf", clickMovie());
    testing::writeFile(dir / "broken.swf", ByteVector{'F', 'W', 'S', 8});
    // With --duration 1 each format must hold 25 pictures.
    for (const char* format : {"webm", "gif", "apng"}) {
        const auto run = runCliWith({"video", (dir / "clicks.swf").string(), "--format", format, "--duration", "1",
                                     "--zoom", "0.5", "--out", (dir / "out").string()});
        ASSERT_EQ(run.status, kExitOk) << format << ": " << run.err;
        const Decoded d = decode(dir / "out" / (std::string("clicks.") + format));
        EXPECT_EQ(d.bright.size(), static_cast<std::size_t>(kFps)) << format;
    }
    // Frames 24 to 50: the flashes of frames 25 and 50 are its second and last pictures.
    const auto range = runCliWith({"video", (dir / "clicks.swf").string(), "--frames", "24-50", "--no-audio", "-o",
                                   (dir / "range.mp4").string()});
    ASSERT_EQ(range.status, kExitOk) << range.err;
    const Decoded ranged = decode(dir / "range.mp4");
    EXPECT_TRUE(ranged.left.empty());
    ASSERT_EQ(ranged.bright.size(), 27u);
    EXPECT_TRUE(ranged.bright[1] && ranged.bright[26] && !ranged.bright[0] && !ranged.bright[2]);

    // --transparent with an .mp4 output is refused as a usage error.
    const auto transparent = runCliWith({"video", (dir / "clicks.swf").string(), "--transparent", "-o", (dir / "t.mp4").string()});
    EXPECT_EQ(transparent.status, kExitUsage);
    // A reversed range, a non-numeric start, and a single number without a dash are all usage
    // errors.
    for (const char* frames : {"9-3", "x-", "4"}) {
        EXPECT_EQ(runCliWith({"video", (dir / "clicks.swf").string(), "--frames", frames}).status, kExitUsage) << frames;
    }
    const auto broken = runCliWith({"video", (dir / "broken.swf").string(), "-o", (dir / "broken.mp4").string()});
    EXPECT_EQ(broken.status, kExitFailed);
    // The failed run leaves no output. No name in the folder may contain ".tmp"; only the top
    // level is listed.
    EXPECT_FALSE(std::filesystem::exists(dir / "broken.mp4"));
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
    }
}

// A movie whose first frame stops it: white on frame 0, black on frame 1.
ByteVector stoppingMovie() {
    SwfWriter m;
    m.frameSize(0, 3200, 0, 2400).frameRate(kFps).version(8);
    m.tag(tags::SetBackgroundColor, Bytes().rgb(0, 0, 0));
    testing::ShapeBody white;
    white.fill1(white.fill(Bytes().u8(0x00).rgb(255, 255, 255))).rect(0, 0, 3200, 2400);
    m.tag(tags::DefineShape, white.body(1, 0, 3200, 0, 2400));
    // The DoAction runs on the first frame, right after the white shape is placed; frame 1 removes
    // the shape again.
    m.tag(tags::PlaceObject2, Bytes().u8(0x02).u16(1).u16(1)).tag(tags::DoAction, Bytes().u8(0x07).u8(0x00)).showFrame();
    m.tag(tags::RemoveObject2, Bytes().u16(1)).showFrame().end();
    return m.fws();
}

TEST(VideoCommand, PlaysAsAPlayerPlaysUnlessFramesAreAskedFor) {
    const testing::TempDir dir;
    testing::writeFile(dir / "stops.swf", stoppingMovie());
    // By default the movie plays as a player would and holds on its white first frame. The tick
    // ranges show that too: 1-4 gives four white pictures, and the open range from tick 3 gives
    // one. --frames ignores the stop, so 0-3 alternates white and black over the two frames.
    const struct {
        std::vector<std::string> range;
        std::vector<bool> bright;
    } cases[] = {
        {{}, {true, true}},                        // one pass of two ticks, held by its stop()
        {{"--ticks", "1-4"}, {true, true, true, true}},
        {{"--ticks", "3-"}, {true}},
        {{"--frames", "0-3"}, {true, false, true, false}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"video", (dir / "stops.swf").string(), "-o", (dir / "v.mp4").string()};
        args.insert(args.end(), c.range.begin(), c.range.end());
        const auto run = runCliWith(args);
        ASSERT_EQ(run.status, kExitOk) << run.err;
        EXPECT_EQ(decode(dir / "v.mp4").bright, c.bright) << (c.range.empty() ? "" : c.range[0] + " " + c.range[1]);
    }
    // The refused forms are: ticks starting at 0, a bare tick number without a dash, --ticks
    // together with --frames, and an open tick range together with --duration.
    for (const std::vector<std::string>& bad : {std::vector<std::string>{"--ticks", "0-3"}, {"--ticks", "2"},
                                               {"--ticks", "1-2", "--frames", "0-1"}, {"--ticks", "1-", "--duration", "1"}}) {
        std::vector<std::string> args{"video", (dir / "stops.swf").string(), "-o", (dir / "bad.mp4").string()};
        args.insert(args.end(), bad.begin(), bad.end());
        EXPECT_EQ(runCliWith(args).status, kExitUsage) << bad[0] << " " << bad[1];
    }
}

}  // namespace
}  // namespace lumigrab::cli
