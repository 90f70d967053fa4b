#include "video_decoder.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/video_enc_params.h>
}

#include <algorithm>
#include <optional>

namespace lumigrab::render {
namespace {

AVCodecID codecOf(std::uint8_t codec) {
    switch (static_cast<swf::VideoCodec>(codec)) {
    case swf::VideoCodec::H263: return AV_CODEC_ID_FLV1;
    case swf::VideoCodec::ScreenVideo: return AV_CODEC_ID_FLASHSV;
    case swf::VideoCodec::Vp6: return AV_CODEC_ID_VP6F;
    case swf::VideoCodec::Vp6Alpha: return AV_CODEC_ID_VP6A;
    case swf::VideoCodec::ScreenVideo2: return AV_CODEC_ID_FLASHSV2;
    case swf::VideoCodec::H264: return AV_CODEC_ID_H264;
    }
    return AV_CODEC_ID_NONE;
}

bool hasAlpha(AVPixelFormat format) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    return d != nullptr && (d->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
}

// The deblocking bit of a Sorenson H.263 picture header: after the start code (17 bits), the
// version (5), the temporal reference (8), the picture size (3) with its own width and height
// for sizes 0 (8 bits each) and 1 (16 bits each), and the picture type (2). Absent when the
// packet ends before it.
std::optional<bool> h263DeblockingBit(const std::vector<std::uint8_t>& packet) {
    const auto bitAt = [&packet](std::size_t n) { return (packet[n / 8] >> (7 - n % 8)) & 1U; };
    std::size_t pos = 17 + 5 + 8;
    if (packet.size() * 8 < pos + 3) {
        return std::nullopt;
    }
    const unsigned size = bitAt(pos) << 2 | bitAt(pos + 1) << 1 | bitAt(pos + 2);
    pos += 3 + (size == 0 ? 16 : size == 1 ? 32 : 0) + 2;
    if (packet.size() * 8 <= pos) {
        return std::nullopt;
    }
    return bitAt(pos) != 0;
}

}  // namespace

bool deblockingAsked(const swf::VideoStream& stream, const std::vector<std::uint8_t>& packet) {
    const auto codec = static_cast<swf::VideoCodec>(stream.codec);
    const bool blockCodec = codec == swf::VideoCodec::H263 || codec == swf::VideoCodec::Vp6 ||
                            codec == swf::VideoCodec::Vp6Alpha;
    if (!blockCodec || stream.deblocking == 1) {
        return false;
    }
    if (stream.deblocking >= 2) {
        return true;
    }
    // VP6 packets carry no such bit: the decoder's own loop filter does what their header asks.
    return codec == swf::VideoCodec::H263 && h263DeblockingBit(packet).value_or(false);
}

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
    codec_->thread_count = 1;
    // The quantizer of each block, which tells the deblocking filter how strong an edge to smooth.
    codec_->export_side_data |= AV_CODEC_EXPORT_DATA_VIDEO_ENC_PARAMS;
    if (stream_->deblocking == 1) {
        codec_->skip_loop_filter = AVDISCARD_ALL;  // the stream asks for no deblocking
    }
    if (!stream_->extradata.empty() && stream_->extradata.size() < (std::size_t{1} << 20)) {
        // libavcodec owns and frees the copy; it reads past the end, hence the zeroed padding.
        const std::size_t size = stream_->extradata.size();
        codec_->extradata = static_cast<std::uint8_t*>(av_mallocz(size + AV_INPUT_BUFFER_PADDING_SIZE));
        if (codec_->extradata == nullptr) {
            return false;
        }
        std::copy(stream_->extradata.begin(), stream_->extradata.end(), codec_->extradata);
        codec_->extradata_size = static_cast<int>(size);
    }
    if (avcodec_open2(codec_.get(), codec, nullptr) < 0) {
        codec_.reset();
        return false;
    }
    return true;
}

bool VideoDecoder::decode(const std::vector<std::uint8_t>& data) {
    av_packet_unref(packet_.get());
    if (data.empty()) {
        // The end of the stream: decoders that reorder pictures give those they hold back.
        if (avcodec_send_packet(codec_.get(), nullptr) < 0) {
            return false;
        }
    } else {
        if (av_new_packet(packet_.get(), static_cast<int>(data.size())) < 0) {
            return false;
        }
        std::copy(data.begin(), data.end(), packet_->data);
        if (avcodec_send_packet(codec_.get(), packet_.get()) < 0) {
            return false;
        }
    }
    const bool deblock = deblockingAsked(*stream_, data);
    bool got = false;
    while (avcodec_receive_frame(codec_.get(), decoded_.get()) == 0) {
        got = true;
        const AVFrame* source = decoded_.get();
        if (deblock) {
            if (const AVFrame* smoothed = deblocked()) {
                source = smoothed;
            }
        }
        const int w = std::min<int>(decoded_->width, stream_->width > 0 ? stream_->width : decoded_->width);
        const int h = std::min<int>(decoded_->height, stream_->height > 0 ? stream_->height : decoded_->height);
        const auto format = static_cast<AVPixelFormat>(decoded_->format);
        if (w <= 0 || h <= 0) {
            continue;
        }
        scaler_.reset(sws_getCachedContext(scaler_.release(), w, h, format, w, h, AV_PIX_FMT_BGRA,
                                           SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr,
                                           nullptr));
        if (!scaler_) {
            return false;
        }
        SurfacePtr picture(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
        if (cairo_surface_status(picture.get()) != CAIRO_STATUS_SUCCESS) {
            return false;
        }
        cairo_surface_flush(picture.get());
        unsigned char* out = cairo_image_surface_get_data(picture.get());
        int stride = cairo_image_surface_get_stride(picture.get());
        sws_scale(scaler_.get(), source->data, source->linesize, 0, h, &out, &stride);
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
                const auto pre = [a](std::uint32_t c) { return std::min(c, a); };
                row[x] = (a << 24) | (pre((p >> 16) & 0xff) << 16) | (pre((p >> 8) & 0xff) << 8) | pre(p & 0xff);
            }
        }
        cairo_surface_mark_dirty(picture.get());
        picture_ = std::move(picture);
    }
    return got;
}

const AVFrame* VideoDecoder::deblocked() {
    const AVFrame* in = decoded_.get();
    const auto format = static_cast<AVPixelFormat>(in->format);
    if (format != AV_PIX_FMT_YUV420P && format != AV_PIX_FMT_YUVA420P) {
        return nullptr;
    }
    if (!deblocked_ || deblocked_->width != in->width || deblocked_->height != in->height ||
        deblocked_->format != in->format) {
        deblocked_.reset(av_frame_alloc());
        postproc_.reset(pp_get_context(in->width, in->height, PP_FORMAT_420 | PP_CPU_CAPS_AUTO));
        if (!deblocked_ || !postproc_) {
            deblocked_.reset();
            return nullptr;
        }
        deblocked_->format = in->format;
        deblocked_->width = in->width;
        deblocked_->height = in->height;
        if (av_frame_get_buffer(deblocked_.get(), 0) < 0) {
            deblocked_.reset();
            return nullptr;
        }
    }
    if (!postprocMode_) {
        // Horizontal and vertical deblocking, each where the picture is flat enough for a
        // block edge to show.
        postprocMode_.reset(pp_get_mode_by_name_and_quality("hb:a,vb:a", PP_QUALITY_MAX));
        if (!postprocMode_) {
            return nullptr;
        }
    }
    const int columns = (in->width + 15) / 16;
    const int rows = (in->height + 15) / 16;
    // Without the blocks' quantizers from the decoder (VP6 gives none), libpostproc takes
    // its own.
    const std::int8_t* quantizers = nullptr;
    if (const AVFrameSideData* side = av_frame_get_side_data(in, AV_FRAME_DATA_VIDEO_ENC_PARAMS)) {
        auto* params = reinterpret_cast<AVVideoEncParams*>(side->data);
        quantizers_.assign(static_cast<std::size_t>(columns) * rows, static_cast<std::int8_t>(std::clamp(params->qp, 1, 31)));
        for (unsigned i = 0; i < params->nb_blocks; ++i) {
            const AVVideoBlockParams* b = av_video_enc_params_block(params, i);
            const int column = b->src_x / 16;
            const int row = b->src_y / 16;
            if (column >= 0 && column < columns && row >= 0 && row < rows) {
                quantizers_[static_cast<std::size_t>(row) * columns + column] =
                    static_cast<std::int8_t>(std::clamp(params->qp + b->delta_qp, 1, 31));
            }
        }
        quantizers = quantizers_.data();
    }
    // libpostproc leaves the rows below the last whole block of an odd-sized picture unwritten:
    // they keep the decoded picture's.
    if (in->height % 8 != 0 && av_frame_copy(deblocked_.get(), in) < 0) {
        return nullptr;
    }
    const std::uint8_t* src[3] = {in->data[0], in->data[1], in->data[2]};
    std::uint8_t* dst[3] = {deblocked_->data[0], deblocked_->data[1], deblocked_->data[2]};
    pp_postprocess(src, in->linesize, dst, deblocked_->linesize, in->width, in->height, quantizers,
                   quantizers != nullptr ? columns : 0, postprocMode_.get(), postproc_.get(), 0);
    if (format == AV_PIX_FMT_YUVA420P) {
        av_image_copy_plane(deblocked_->data[3], deblocked_->linesize[3], in->data[3], in->linesize[3], in->width,
                            in->height);
    }
    return deblocked_.get();
}

cairo_surface_t* VideoDecoder::frame(std::uint16_t number) {
    if (lastDecoded_ > number) {
        codec_.reset();  // going back: decode again from the first frame
        picture_.reset();
        lastDecoded_ = -1;
        drained_ = false;
    }
    if (!codec_ && !open()) {
        return nullptr;
    }
    auto it = lastDecoded_ < 0 ? stream_->frames.begin()
                               : stream_->frames.upper_bound(static_cast<std::uint16_t>(lastDecoded_));
    for (; it != stream_->frames.end() && it->first <= number; ++it) {
        decode(it->second);
        lastDecoded_ = it->first;
    }
    if (it == stream_->frames.end() && !drained_ && codec_->has_b_frames > 0) {
        drained_ = true;
        decode({});
    }
    return picture_.get();
}

cairo_surface_t* VideoDecoders::frame(std::uint16_t id, const swf::VideoStream& stream, std::uint16_t number) {
    auto& decoder = decoders_[id];
    if (!decoder) {
        decoder = std::make_unique<VideoDecoder>(stream);
    }
    return decoder->frame(number);
}

cairo_surface_t* VideoDecoders::frame(const std::shared_ptr<const swf::VideoStream>& stream, std::uint16_t number) {
    // Streams a playback shows at once: beyond this the least recently drawn decodes again.
    constexpr std::size_t kMaxPlayed = 8;
    auto found = std::find_if(played_.begin(), played_.end(), [&](const Played& p) { return p.stream == stream; });
    if (found == played_.end()) {
        if (played_.size() >= kMaxPlayed) {
            played_.erase(played_.begin());
        }
        played_.push_back({stream, std::make_unique<VideoDecoder>(*stream)});
    } else {
        std::rotate(found, found + 1, played_.end());
    }
    return played_.back().decoder->frame(number);
}

}  // namespace lumigrab::render
