/*
 * Decodes an embedded video stream's frames with libavcodec and keeps the latest picture as a
 * cairo image. frame(number) opens the codec lazily, then feeds every stored frame after the last
 * decoded one, up to `number`, through decode. decode converts each picture the decoder returns
 * into BGRA with swscale and keeps only the last in picture_. Asking for an earlier frame drops
 * the codec and decodes again from the first. VideoDecoders keeps one decoder per character id.
 */
#include "video_decoder.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
}

#include <algorithm>

namespace lumigrab::render {
namespace {

// Any other codec value gives AV_CODEC_ID_NONE.
AVCodecID codecOf(std::uint8_t codec) {
    switch (static_cast<swf::VideoCodec>(codec)) {
    case swf::VideoCodec::H263: return AV_CODEC_ID_FLV1;
    case swf::VideoCodec::ScreenVideo: return AV_CODEC_ID_FLASHSV;
    case swf::VideoCodec::Vp6: return AV_CODEC_ID_VP6F;
    case swf::VideoCodec::Vp6Alpha: return AV_CODEC_ID_VP6A;
    case swf::VideoCodec::ScreenVideo2: return AV_CODEC_ID_FLASHSV2;
    }
    return AV_CODEC_ID_NONE;
}

// decode uses this to choose between forcing pixels opaque and clamping them to premultiplied
// form.
bool hasAlpha(AVPixelFormat format) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    return d != nullptr && (d->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
}

}  // namespace

VideoDecoder::VideoDecoder(const swf::VideoStream& stream) : stream_(&stream) {}

bool VideoDecoder::open() {
    // Damaged frames are expected in old movies; libavcodec's complaints about them would
    // only clutter the output of the programs that draw frames.
    av_log_set_level(AV_LOG_FATAL);
    const AVCodec* codec = avcodec_find_decoder(codecOf(stream_->codec));
    if (codec == nullptr) {
        return false;
    }
    codec_.reset(avcodec_alloc_context3(codec));
    decoded_.reset(av_frame_alloc());
    packet_.reset(av_packet_alloc());
    if (!codec_ || !decoded_ || !packet_) {
        return false;
    }
    codec_->width = stream_->width;
    codec_->height = stream_->height;
    // A single thread keeps frame threading from holding pictures back past the packet that made
    // them.
    codec_->thread_count = 1;
    if (stream_->deblocking == 1) {
        codec_->skip_loop_filter = AVDISCARD_ALL;  // the stream asks for no deblocking
    }
    if (avcodec_open2(codec_.get(), codec, nullptr) < 0) {
        // Dropping the context leaves codec_ null, so the next frame call tries open again.
        codec_.reset();
        return false;
    }
    return true;
}

bool VideoDecoder::decode(const std::vector<std::uint8_t>& data) {
    // Frees the previous call's buffer, because av_new_packet allocates a fresh one without
    // releasing the old.
    av_packet_unref(packet_.get());
    if (av_new_packet(packet_.get(), static_cast<int>(data.size())) < 0) {
        return false;
    }
    std::copy(data.begin(), data.end(), packet_->data);
    if (avcodec_send_packet(codec_.get(), packet_.get()) < 0) {
        return false;
    }
    bool got = false;
    // Drains every picture the packet released; each one replaces picture_, so the last is kept.
    while (avcodec_receive_frame(codec_.get(), decoded_.get()) == 0) {
        got = true;
        // The picture is cut to the stream's size when the stream gives one. For example, a 48 x
        // 32 decode in a 40 x 30 stream keeps the top-left 40 x 30.
        const int w = std::min<int>(decoded_->width, stream_->width > 0 ? stream_->width : decoded_->width);
        const int h = std::min<int>(decoded_->height, stream_->height > 0 ? stream_->height : decoded_->height);
        const auto format = static_cast<AVPixelFormat>(decoded_->format);
        if (w <= 0 || h <= 0) {
            continue;
        }
        // Ownership passes in through release: the cached context is reused when sizes and format
        // match, or replaced.
        scaler_.reset(sws_getCachedContext(scaler_.release(), w, h, format, w, h, AV_PIX_FMT_BGRA,
                                           SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr,
                                           nullptr));
        if (!scaler_) {
            return false;
        }
        SurfacePtr picture(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
        if (cairo_surface_status(picture.get()) != CAIRO_STATUS_SUCCESS) {
            // Returning here leaves the previous picture_ in place.
            return false;
        }
        cairo_surface_flush(picture.get());
        unsigned char* out = cairo_image_surface_get_data(picture.get());
        int stride = cairo_image_surface_get_stride(picture.get());
        // Writes straight into the surface's rows at its stride, between the flush above and
        // mark_dirty below.
        sws_scale(scaler_.get(), decoded_->data, decoded_->linesize, 0, h, &out, &stride);
        for (int y = 0; y < h; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(out + static_cast<std::ptrdiff_t>(y) * stride);
            for (int x = 0; x < w; ++x) {
                const std::uint32_t p = row[x];
                if (!hasAlpha(format)) {
                    row[x] = p | 0xff000000U;
                    continue;
                }
                // Alpha video keeps its colour premultiplied: players take it as it is, held
                // within the alpha.
                const std::uint32_t a = p >> 24;
                // Clamps each channel to alpha to keep cairo's premultiplied rule that a channel
                // never exceeds alpha. For example, alpha 128 with red 200 stores red 128.
                const auto pre = [a](std::uint32_t c) { return std::min(c, a); };
                row[x] = (a << 24) | (pre((p >> 16) & 0xff) << 16) | (pre((p >> 8) & 0xff) << 8) | pre(p & 0xff);
            }
        }
        cairo_surface_mark_dirty(picture.get());
        picture_ = std::move(picture);
    }
    return got;
}

cairo_surface_t* VideoDecoder::frame(std::uint16_t number) {
    if (lastDecoded_ > number) {
        codec_.reset();  // going back: decode again from the first frame
        picture_.reset();
        lastDecoded_ = -1;
    }
    if (!codec_ && !open()) {
        return nullptr;
    }
    // frames is ordered by frame number, so upper_bound resumes after the last decoded one. With
    // frames at 0, 3 and 7, lastDecoded_ 3 and number 8, only frame 7 is decoded.
    auto it = lastDecoded_ < 0 ? stream_->frames.begin()
                               : stream_->frames.upper_bound(static_cast<std::uint16_t>(lastDecoded_));
    for (; it != stream_->frames.end() && it->first <= number; ++it) {
        decode(it->second);
        lastDecoded_ = it->first;
    }
    // Null until some packet has produced a picture.
    return picture_.get();
}

cairo_surface_t* VideoDecoders::frame(std::uint16_t id, const swf::VideoStream& stream, std::uint16_t number) {
    // operator[] inserts an empty entry for a new id. The stream passed first is the one kept;
    // later arguments for that id are not used.
    auto& decoder = decoders_[id];
    if (!decoder) {
        decoder = std::make_unique<VideoDecoder>(stream);
    }
    return decoder->frame(number);
}

}  // namespace lumigrab::render
