// Pictures of embedded video streams decoded with libavcodec: Sorenson H.263, VP6, VP6 with
// alpha and screen video, each frame turned into a premultiplied cairo image.
#pragma once

#include "codecs/av_owners.h"
#include "render/cairo_owners.h"
#include "swf/video.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libpostproc/postprocess.h>
#include <libswscale/swscale.h>
}

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace lumigrab::render {

struct SwsContextDestroy {
    void operator()(SwsContext* p) const { sws_freeContext(p); }
};

struct PostprocContextDestroy {
    void operator()(pp_context* p) const { pp_free_context(p); }
};
struct PostprocModeDestroy {
    void operator()(pp_mode* p) const { pp_free_mode(p); }
};

// Whether a frame of `stream` is to be deblocked: the stream's deblocking field says so (2 and
// up), or leaves it (0) to a Sorenson H.263 picture header whose deblocking bit is set.
bool deblockingAsked(const swf::VideoStream& stream, const std::vector<std::uint8_t>& packet);

class VideoDecoder {
public:
    explicit VideoDecoder(const swf::VideoStream& stream);

    // The picture shown at frame `number`: the last stored frame up to it, decoded in order
    // from the start. Null when the stream has no such frame or its codec is unknown.
    cairo_surface_t* frame(std::uint16_t number);

private:
    bool open();
    bool decode(const std::vector<std::uint8_t>& data);
    // `decoded_` with the block edges smoothed, or null when it cannot be done.
    const AVFrame* deblocked();

    const swf::VideoStream* stream_;
    std::unique_ptr<AVCodecContext, codecs::AvDestroy> codec_;
    std::unique_ptr<AVFrame, codecs::AvDestroy> decoded_;
    std::unique_ptr<AVPacket, codecs::AvDestroy> packet_;
    std::unique_ptr<SwsContext, SwsContextDestroy> scaler_;
    std::unique_ptr<AVFrame, codecs::AvDestroy> deblocked_;
    std::unique_ptr<pp_context, PostprocContextDestroy> postproc_;
    std::unique_ptr<pp_mode, PostprocModeDestroy> postprocMode_;
    std::vector<std::int8_t> quantizers_;  // one per 16 x 16 block, for the deblocking filter
    int lastDecoded_ = -1;  // frame number of the picture held
    bool drained_ = false;  // the decoder gave the pictures it held back at the stream's end
    SurfacePtr picture_;
};

// One decoder per video character of a movie.
class VideoDecoders {
public:
    cairo_surface_t* frame(std::uint16_t id, const swf::VideoStream& stream, std::uint16_t number);
    // A stream a script plays from a file, kept with its decoder while it is among the last used.
    cairo_surface_t* frame(const std::shared_ptr<const swf::VideoStream>& stream, std::uint16_t number);

private:
    struct Played {
        std::shared_ptr<const swf::VideoStream> stream;  // keeps the address the entry is found by
        std::unique_ptr<VideoDecoder> decoder;
    };
    std::unordered_map<std::uint16_t, std::unique_ptr<VideoDecoder>> decoders_;
    std::vector<Played> played_;  // most recently used last
};

}  // namespace lumigrab::render
