/*
 * Renders one-frame movies that hold a 32 x 32 embedded video and checks pixels of the result.
 * encodeH263 makes a fixture packet with libavcodec's own encoder, and h263Frame fills that
 * picture with one colour. renderVideo wraps a packet in a movie with a green background, a stream
 * definition carrying the deblocking field and codec, one video frame, and a placement at (10,
 * 10), then draws it at 100 x 100. Tests that need the encoder skip when this libavcodec has none.
 */
#include "render/frame_renderer.h"
#include "render/video/video_decoder.h"
#include "swf/movie_data.h"

#include "testsupport/swf_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace lumigrab::render {
namespace {

using testing::Bytes;
using testing::SwfWriter;
namespace tags = testing::tags;

// Tag codes written by number for the stream definition and its frames.
constexpr std::uint16_t kDefineVideoStream = 60;
constexpr std::uint16_t kVideoFrame = 61;

// One 32 x 32 Sorenson H.263 frame painted by `paint` in video-range YUV, encoded with
// libavcodec's own encoder, at `quantizer` when one is given; empty when this libavcodec has no
// such encoder.
std::vector<std::uint8_t> encodeH263(const std::function<void(AVFrame&)>& paint, int quantizer = 0) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_FLV1);
    if (codec == nullptr) {
        return {};
    }
    std::unique_ptr<AVCodecContext, codecs::AvDestroy> ctx(avcodec_alloc_context3(codec));
    ctx->width = 32;
    ctx->height = 32;
    ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    ctx->time_base = {1, 25};
    // With this flag the encoder takes each frame's quality as a fixed quantizer. Without it the
    // quality of 0 set below leaves the encoder to choose its own.
    if (quantizer > 0) {
        ctx->flags |= AV_CODEC_FLAG_QSCALE;
    }
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0) {
        return {};
    }
    std::unique_ptr<AVFrame, codecs::AvDestroy> frame(av_frame_alloc());
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = 32;
    frame->height = 32;
    if (av_frame_get_buffer(frame.get(), 0) < 0) {
        return {};
    }
    paint(*frame);
    // Quality is in lambda units, so quantizer 31 becomes 31 * FF_QP2LAMBDA.
    frame->quality = quantizer * FF_QP2LAMBDA;
    std::unique_ptr<AVPacket, codecs::AvDestroy> packet(av_packet_alloc());
    // Sending null after the one frame flushes the encoder, so the single packet can be received
    // at once.
    if (avcodec_send_frame(ctx.get(), frame.get()) < 0 || avcodec_send_frame(ctx.get(), nullptr) < 0 ||
        avcodec_receive_packet(ctx.get(), packet.get()) < 0) {
        return {};
    }
    // Copies the bytes out before the packet's owner frees it.
    return {packet->data, packet->data + packet->size};
}

std::vector<std::uint8_t> h263Frame(std::uint8_t y, std::uint8_t u, std::uint8_t v) {
    return encodeH263([&](AVFrame& frame) {
        for (int row = 0; row < 32; ++row) {
            std::fill_n(frame.data[0] + row * frame.linesize[0], 32, y);
            // The 4:2:0 chroma planes are half size: 16 rows of 16 samples.
            if (row < 16) {
                std::fill_n(frame.data[1] + row * frame.linesize[1], 16, u);
                std::fill_n(frame.data[2] + row * frame.linesize[2], 16, v);
            }
        }
    });
}

codecs::Image renderVideo(std::uint8_t codec, const std::vector<std::uint8_t>& frame, std::uint8_t deblocking = 0) {
    SwfWriter w;
    w.frameSize(0, 2000, 0, 2000).tag(tags::SetBackgroundColor, Bytes().rgb(0, 255, 0));
    // Stream id 1, one frame, 32 x 32. The deblocking value is shifted one bit up, past the flag
    // in the lowest bit, followed by the codec byte.
    w.tag(kDefineVideoStream,
          Bytes().u16(1).u16(1).u16(32).u16(32).u8(static_cast<std::uint8_t>(deblocking << 1)).u8(codec));
    w.tag(kVideoFrame, Bytes().u16(1).u16(0).raw(frame));
    // Flags 0x16 give a character, a matrix and a ratio. Depth 1 shows character 1, moved by 200
    // twips, at ratio 0, which selects video frame 0.
    w.tag(tags::PlaceObject2, Bytes().u8(0x16).u16(1).u16(1).matrix(200, 200).u16(0)).showFrame().end();
    // A 2000-twip stage drawn at 100 pixels makes 20 twips a pixel, so the video covers pixels 10
    // through 41.
    return renderFrame(swf::readMovie(w.fws()), 0, 100, 100);
}

TEST(VideoRender, SorensonFramesShowDecodedInPlaceOfTheStream) {
    const auto frame = h263Frame(81, 90, 240);  // red
    if (frame.empty()) {
        GTEST_SKIP() << "libavcodec has no Sorenson H.263 encoder to make the fixture";
    }
    const codecs::Image image = renderVideo(2, frame);
    const std::uint32_t p = image.at(20, 20);
    EXPECT_GT(p >> 16 & 0xff, 220U);
    EXPECT_LT(p >> 8 & 0xff, 40U);
    EXPECT_LT(p & 0xff, 40U);
    // Column 5 lies left of pixel 10, and column 45 lies past pixel 41.
    EXPECT_EQ(image.at(5, 20), 0xff00ff00) << "left of the video";
    EXPECT_EQ(image.at(45, 20), 0xff00ff00) << "right of its 32 pixels";
}

TEST(VideoRender, DeblockingSmoothsTheEdgesOfBlocksWhereTheStreamOrThePictureAsksForIt) {
    // A grey ramp coded at the coarsest quantizer turns into flat 8-pixel steps. Deblocked, the
    // jumps at the block edges shrink. The stream's field decides (1 off, 2 on); at 0 the
    // deblocking bit of the picture header does, which the encoder sets.
    auto ramp = encodeH263(
        [](AVFrame& frame) {
            for (int row = 0; row < 32; ++row) {
                for (int x = 0; x < 32; ++x) {
                    // Luma climbs 3 per column, from 60 to 153.
                    frame.data[0][row * frame.linesize[0] + x] = static_cast<std::uint8_t>(60 + 3 * x);
                }
                if (row < 16) {
                    std::fill_n(frame.data[1] + row * frame.linesize[1], 16, 128);
                    std::fill_n(frame.data[2] + row * frame.linesize[2], 16, 128);
                }
            }
        },
        31);
    if (ramp.empty()) {
        GTEST_SKIP() << "libavcodec has no Sorenson H.263 encoder to make the fixture";
    }
    // The video sits at (10, 10); block edges fall between its columns 7|8, 15|16 and 23|24.
    const auto edgeJumps = [](const codecs::Image& image) {
        int sum = 0;
        // Rows 12 to 39 stay inside the video's rows 10 to 41.
        for (int row = 12; row < 40; ++row) {
            // Canvas column 17 against 18 is video column 7 against 8, and so on for the other
            // block edges.
            for (const int x : {17, 25, 33}) {
                sum += std::abs(static_cast<int>(image.at(x + 1, row) >> 8 & 0xff) -
                                static_cast<int>(image.at(x, row) >> 8 & 0xff));
            }
        }
        return sum;
    };
    const int off = edgeJumps(renderVideo(2, ramp, 1));
    const int on = edgeJumps(renderVideo(2, ramp, 2));
    EXPECT_LT(on, off / 2);
    EXPECT_EQ(edgeJumps(renderVideo(2, ramp, 0)), on);
    ramp[6] &= 0xef;  // the picture header's deblocking bit, after a custom 8-bit size
    // Byte 6 holds bits 48 to 55. With size code 0, the bit sits at 30 + 3 + 16 + 2 = 51, which is
    // bit 4 of that byte, and 0xef clears it.
    EXPECT_EQ(edgeJumps(renderVideo(2, ramp, 0)), off);
}

TEST(VideoRender, UnknownCodecsAndDamagedFramesDrawNothing) {
    // An unknown codec, an H.263 packet of junk bytes, and codec 4 with an empty frame.
    for (const auto& [codec, frame] : {std::pair<std::uint8_t, std::vector<std::uint8_t>>{9, {1, 2, 3}},
                                       {2, {0xde, 0xad, 0xbe, 0xef}},
                                       {4, {}}}) {
        SCOPED_TRACE(int(codec));
        // The background must show through where the video would be.
        EXPECT_EQ(renderVideo(codec, frame).at(20, 20), 0xff00ff00);
    }
}

}  // namespace
}  // namespace lumigrab::render
